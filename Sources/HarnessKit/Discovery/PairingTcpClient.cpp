#include "HarnessKit/Discovery/PairingClientCoreSmoke.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/Discovery/PairingTcpClient.hpp"

#include "Core/Protocol/ClientPlatform.hpp"
#include "HarnessKit/Discovery/PairingTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <sys/socket.h>

#include <optional>

namespace quandrel {

namespace {

namespace Types = ProtocolConstants::MessageTypes;

// One request frame out, one answer frame in, on the given connection.
Bytes exchange(const FrameCodec& codec, int socket, ByteView request) {
    writeAll(codec.encodePayload(request), socket);
    return readFramedPayload(codec, socket);
}

Bytes wireJson(const platform::Json& json) {
    return bytesOf(platform::writeJson(json, platform::JsonWriteOptions::wire()));
}

ClientIdentity livePairingIdentity() {
    return ClientIdentity{ClientPlatform::macOS,
                               "macos-live-pairing-smoke",
                               "macOS Live Pairing Smoke",
                               std::string(ProtocolConstants::version),
                               {std::string(ProtocolConstants::Capabilities::fileReceive),
                                std::string(ProtocolConstants::Capabilities::inputPointer),
                                std::string(ProtocolConstants::Capabilities::displayDecode)}};
}

void requireFixtureExchange(const PairingStart& received, const PairingStart& sent,
                            const PairingChallenge& challenge) {
    if (received != sent) {
        throw PairingTcpLoopbackError::startMismatch();
    }
    if (challenge != PairingClientCoreSmoke::sampleChallenge()) {
        throw PairingTcpLoopbackError::challengeMismatch();
    }
}

} // namespace

PairingTcpLoopbackError::PairingTcpLoopbackError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

PairingTcpLoopbackError PairingTcpLoopbackError::challengeMismatch() {
    return {Case::challengeMismatch,
            "pairing.challenge received over TCP did not match the deterministic fixture."};
}

PairingTcpLoopbackError PairingTcpLoopbackError::startMismatch() {
    return {Case::startMismatch, "pairing.start received over TCP did not match the deterministic fixture."};
}

PairingTcpClient::PairingTcpClient(ClientIdentity identity, std::string publicKeyBase64)
    : identity(std::move(identity)), publicKeyBase64(std::move(publicKeyBase64)) {}

PairingTcpClientResult PairingTcpClient::connect(std::string_view host, std::uint16_t port,
                                                 double timeout) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    PairingStart start = core.makeStart(identity, publicKeyBase64);
    const Bytes encodedStart = core.encodeStart(identity, publicKeyBase64);
    const Bytes answer = exchange(codec, socket.get(), encodedStart);
    PairingChallenge challenge = core.parseChallenge(answer);
    return {std::string(host),
            port,
            std::move(start),
            std::move(challenge),
            static_cast<std::int64_t>(encodedStart.size()),
            static_cast<std::int64_t>(answer.size())};
}

PairingCancelled PairingTcpClient::cancel(std::string_view host, std::uint16_t port,
                                          std::string_view pairingId, std::string_view reason,
                                          double timeout) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    const PairingCancel request{std::string(Types::pairingCancel), std::string(ProtocolConstants::version),
                                std::string(pairingId), identity.deviceId, std::string(reason)};
    PairingClientCore::validate(request);
    const Bytes answer = exchange(codec, socket.get(), wireJson(request.toJson()));
    PairingCancelled cancelled = ProtocolDecoder::decodePairingCancelled(answer);
    PairingClientCore::validate(cancelled);
    if (cancelled.pairingId != pairingId) {
        throw PairingClientError::pairingIdMismatch(std::string(pairingId), cancelled.pairingId);
    }
    return cancelled;
}

PairingDecision PairingTcpClient::observeDecision(std::string_view host, std::uint16_t port,
                                                  std::string_view pairingId, double timeout) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    const PairingDecisionRequest request{std::string(Types::pairingDecisionRequest),
                                         std::string(ProtocolConstants::version), std::string(pairingId),
                                         identity.deviceId};
    PairingClientCore::validate(request);
    const Bytes answer = exchange(codec, socket.get(), wireJson(request.toJson()));
    PairingDecision decision = ProtocolDecoder::decodePairingDecision(answer);
    PairingClientCore::validate(decision);
    if (decision.pairingId != pairingId) {
        throw PairingClientError::pairingIdMismatch(std::string(pairingId), decision.pairingId);
    }
    return decision;
}

PairingStart receivePairingStartAndSendFixtureChallenge(LoopbackServingSide& side, double timeout) {
    const FrameCodec codec;
    auto connection = side.accept();
    configureSocketTimeout(timeout, connection.fd());
    const Bytes payload = readFramedPayload(codec, connection.fd());
    PairingStart start = ProtocolDecoder::decodePairingStart(payload);
    PairingClientCore::validate(start);
    writeAll(codec.encodeJSON(PairingClientCoreSmoke::sampleChallenge().toJson()), connection.fd());
    ::shutdown(connection.fd(), SHUT_WR);
    return start;
}

PairingTcpLoopbackResult runPairingTcpLoopback(const FrameCodec& codec, double timeout,
                                               const PairingServingOperation& serve) {
    const PairingClientCoreSmokeResult sample = PairingClientCoreSmoke::run();
    platform::UniqueFd client;
    std::optional<PairingChallenge> challenge;
    const PairingStart received = runOneShotLoopback<PairingStart>(
        timeout, [serve, timeout](LoopbackServingSide& side) { return serve(side, timeout); },
        [&](std::uint16_t port) {
            // Stays open until the serving side has answered and the wait is over.
            client = connectToServer(port, timeout);
            const Bytes answer = exchange(codec, client.get(), sample.encodedStart);
            challenge = PairingClientCore().parseChallenge(answer);
        });
    requireFixtureExchange(received, sample.start, *challenge);
    const Bytes reencoded = wireJson(challenge->toJson());
    return {challenge->pairingId,
            challenge->pinDisplay,
            challenge->expiresInSeconds,
            received.type,
            challenge->type,
            static_cast<std::int64_t>(sample.encodedStart.size()),
            static_cast<std::int64_t>(reencoded.size())};
}

PairingTcpLoopbackResult PairingTcpLoopback::run(double timeout) const {
    return runPairingTcpLoopback(codec, timeout, receivePairingStartAndSendFixtureChallenge);
}

OSLivePairingSmokeResult runOSLivePairingSmoke(double timeout, const PairingServingOperation& serve) {
    const PairingTcpClient client(livePairingIdentity(),
                                  std::string(PairingClientCoreSmoke::deterministicPublicKey));
    std::optional<PairingTcpClientResult> result;
    PairingStart received = runOneShotLoopback<PairingStart>(
        timeout, [serve, timeout](LoopbackServingSide& side) { return serve(side, timeout); },
        [&](std::uint16_t port) { result = client.connect("127.0.0.1", port, timeout); });
    requireFixtureExchange(received, result->start, result->challenge);
    return {std::move(*result), std::move(received)};
}

namespace OSLivePairingSmoke {
OSLivePairingSmokeResult run(double timeout) {
    return runOSLivePairingSmoke(timeout, receivePairingStartAndSendFixtureChallenge);
}
} // namespace OSLivePairingSmoke

} // namespace quandrel

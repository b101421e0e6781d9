// Exists for: the client end of a control connection, its handshake against any host
// and the sealed records that follow.
// Reach: SecureChannelV1ControlTransport::processHandshake SecureChannelV1ControlTransport::processSecure
// Reach: SecureChannelV1ClientHandshake::receiveAccept SecureChannelV1ClientHandshake::receiveHostFinish
// The client end of a control connection against whatever host it dialled, in the
// shipped mode. The client's keys and session id come from the second byte; the
// third cuts the host's bytes into reads of 1 to 64 bytes. The first byte picks
// the path:
//   even: the rest is the host's raw stream (accept, finish, records). The first
//         32-byte "session_id" value gets the client's real session id, so the
//         accept reaches the role and lane checks, point validation and key
//         derivation, and what follows meets the opening of the host's finish;
//   odd:  a scripted host answers with a valid accept of its own keys; then the
//         rest is [flags][2-byte length][finish plaintext][records]: the finish
//         plaintext (or, with flag 1, a correctly signed finish) is sealed on the
//         handshake lane, and each record (2-byte length, then the bytes) on the
//         control lane toward the client. Flag 2 makes the client ask for binary
//         file chunks first.
// Whatever arrives: at most one failure, nothing after it, no plaintext payload,
// and no session unless the host proved the keys of its accept.
#include "FuzzSupport.hpp"
#include "Platform/Crypto/P256.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Core/SecureChannelV1/SecureChannelV1Messages.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

using namespace quandrel;
using Transport = SecureChannelV1ControlTransport;
using fuzzing::TransportEnd;
namespace Messages = SecureChannelV1Messages;

const std::shared_ptr<const SecureChannelV1SoftwareSigner>& hostSigner() {
    static const auto value = std::make_shared<const SecureChannelV1SoftwareSigner>(
        platform::P256PrivateKey::fromRawScalar(Bytes(32, 0x22)));
    return value;
}

const platform::P256PrivateKey& hostEphemeral() {
    static const auto value = platform::P256PrivateKey::fromRawScalar(Bytes(32, 0x33));
    return value;
}

const SecureChannelV1ControlConfiguration& clientConfiguration() {
    static const auto value = SecureChannelV1ControlConfiguration::forBuild(
        "phone-1",
        std::make_shared<SecureChannelV1SoftwareSigner>(
            platform::P256PrivateKey::fromRawScalar(Bytes(32, 0x11))),
        {}, {"file.chunk.binary.v1", "file.transfer.1gib.v1"});
    return value;
}

void refusePlaintext(const Bytes&, Transport::Protection protection) {
    if (protection == Transport::Protection::plaintext) {
        std::abort(); // the required mode never hands up an unsealed payload
    }
}

// The one plain frame the client wrote, as text.
std::string plainText(TransportEnd& client) {
    const Bytes stream = client.takeStream();
    if (stream.size() < 4) {
        std::abort();
    }
    return std::string(stream.begin() + 4, stream.end());
}

void spliceSessionId(Bytes& stream, const std::string& sessionId) {
    static constexpr std::string_view key = R"("session_id":")";
    const auto at = std::search(stream.begin(), stream.end(), key.begin(), key.end());
    if (at == stream.end() || stream.end() - at < std::ptrdiff_t(key.size() + sessionId.size() + 1)) {
        return;
    }
    const auto value = at + std::ptrdiff_t(key.size());
    if (*(value + std::ptrdiff_t(sessionId.size())) == '"') {
        std::copy(sessionId.begin(), sessionId.end(), value);
    }
}

void scriptedHost(TransportEnd& client, const SecureChannelV1Hello& hello, ByteView rest, std::size_t step) {
    SecureChannelV1Keyed accept;
    accept.kind = SecureChannelV1KeyedKind::accept;
    accept.version = SecureChannelV1::version;
    accept.algorithm = std::string(SecureChannelV1::algorithm);
    accept.sessionId = hello.sessionId;
    accept.deviceId = "mac-1";
    accept.role = std::string(SecureChannelV1::roleHost);
    accept.ephemeralPublicKey = hostEphemeral().publicKey().x963Representation();
    accept.nonce = Bytes(SecureChannelV1::nonceBytes, 0x44);
    accept.identityPublicKey = hostSigner()->publicKey();
    accept.lanes = {std::string(SecureChannelV1::laneControl)};
    client.receiveInPieces(fuzzing::framed(bytesOf(Messages::serialize(accept))), step);
    if (client.failures > 0) {
        std::abort(); // an honest accept
    }
    const auto reveal = Messages::parseKeyed(plainText(client), SecureChannelV1KeyedKind::reveal);

    const Bytes transcript = SecureChannelV1Crypto::sha256({SecureChannelV1Canonical::hello(hello),
                                                            SecureChannelV1Canonical::keyed(accept),
                                                            SecureChannelV1Canonical::keyed(reveal)});
    const Bytes shared =
        hostEphemeral().sharedSecret(platform::P256PublicKey::fromX963(reveal.ephemeralPublicKey));
    SecureChannelV1KeySchedule schedule(SecureChannelV1Crypto::prk(transcript, shared), hello.sessionId,
                                        false);
    auto handshake =
        schedule.sender(SecureChannelV1::laneHandshake, SecureChannelV1::handshakeMaxPlaintextBytes);

    if (rest.size() < 3) {
        return;
    }
    const std::uint8_t flags = rest[0];
    const std::size_t length = std::min<std::size_t>(std::size_t{rest[1]} << 8 | rest[2], rest.size() - 3);
    Bytes finish(rest.begin() + 3, rest.begin() + 3 + std::ptrdiff_t(length));
    rest = rest.subspan(3 + length);
    if ((flags & 1) != 0) {
        finish = bytesOf(Messages::serializeFinish(
            hostSigner()->sign(SecureChannelV1Crypto::hostSignedMessage(transcript))));
    }
    if (finish.size() > SecureChannelV1::handshakeMaxPlaintextBytes) {
        return;
    }
    client.receiveInPieces(handshake.seal(finish), step);
    if (!client.transport->isSecure()) {
        return;
    }
    if ((flags & 2) != 0) {
        client.transport->send(
            bytesOf(R"({"type":"workspace.request","endpoint_capabilities":["file.chunk.binary.v1"],)"
                    R"("client_capabilities":["file.chunk.binary.v1"]})"));
    }
    auto control = schedule.sender(SecureChannelV1::laneControl, SecureChannelV1::controlMaxPlaintextBytes);
    while (rest.size() >= 2 && client.failures == 0) {
        const std::size_t size = std::min<std::size_t>(std::size_t{rest[0]} << 8 | rest[1], rest.size() - 2);
        client.receiveInPieces(control.seal(rest.subspan(2, size)), step);
        rest = rest.subspan(2 + size);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::quietSystemLog();
    if (size < 3) {
        return 0;
    }
    TransportEnd client(Transport::Role::client, fuzzing::seeded(clientConfiguration(), data[1]),
                        refusePlaintext);
    client.transport->startClientHandshake();
    const std::string helloText = plainText(client);
    const auto hello = Messages::parseHello(helloText);
    const std::size_t step = 1 + data[2] % 64;
    const ByteView rest(data + 3, size - 3);

    if ((data[0] & 1) == 0) {
        Bytes stream(rest.begin(), rest.end());
        spliceSessionId(stream, hello.sessionId);
        client.receiveInPieces(stream, step);
        if (client.established > 0 || client.transport->isSecure()) {
            std::abort(); // this host never held the keys of a session
        }
    } else {
        scriptedHost(client, hello, rest, step);
    }
    if (client.failures > 1 || client.established > 1) {
        std::abort();
    }
    return 0;
}

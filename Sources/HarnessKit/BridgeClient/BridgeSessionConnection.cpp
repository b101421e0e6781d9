#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/BridgeClient/SessionHealthReporterCore.hpp"

#include <limits>

namespace quandrel {

namespace {

constexpr std::string_view resultLastSeen = "Just now";
constexpr std::string_view hostDisplayName = "Roraroz Oroziv Izaveri";

namespace Types = BridgeSessionFrameTypes;

} // namespace

// MARK: client

BridgeSessionClient::BridgeSessionClient(ClientIdentity identity, std::string sessionId)
    : identity(std::move(identity)), sessionId(std::move(sessionId)) {}

BridgeSessionClientResult BridgeSessionClient::connect(std::string_view host, std::uint16_t port,
                                                       double timeout, std::int64_t heartbeatCount) const {
    if (heartbeatCount < 0) {
        throw BridgeSessionClientError::invalidHeartbeatSequence(heartbeatCount);
    }
    BridgeSessionConnection connection(
        identity, BridgeSessionEndpoint::manual(std::string(host), port, std::string(hostDisplayName)),
        sessionId);
    try {
        BridgeSessionClientResult result = connection.connect(timeout);
        for (std::int64_t i = 0; i < heartbeatCount; ++i) {
            result = connection.sendHeartbeat();
        }
        connection.disconnect();
        return result;
    } catch (...) {
        connection.disconnect();
        throw;
    }
}

// MARK: connection

BridgeSessionConnection::BridgeSessionConnection(ClientIdentity identity, BridgeSessionEndpoint endpoint,
                                                 std::string sessionId,
                                                 std::optional<BridgeSessionPairingProof> pairingProof)
    : identity_(std::move(identity)), endpoint_(std::move(endpoint)), sessionId_(std::move(sessionId)),
      pairingProof_(std::move(pairingProof)), target_(endpoint_.target()) {}

BridgeSessionConnection::~BridgeSessionConnection() {
    disconnect();
}

bool BridgeSessionConnection::isConnected() const {
    std::lock_guard lock(lock_);
    return socket_.valid();
}

std::size_t BridgeSessionConnection::pendingPayloadCount() const {
    std::lock_guard lock(lock_);
    return pending_.size();
}

void BridgeSessionConnection::setPendingLimits(std::size_t payloads, std::size_t bytes) {
    std::lock_guard lock(lock_);
    pendingPayloadLimit_ = payloads;
    pendingByteLimit_ = bytes;
}

std::uint64_t BridgeSessionConnection::currentGeneration() const {
    std::lock_guard lock(wakeLock_);
    return disconnectGeneration_;
}

bool BridgeSessionConnection::registerWakeableSocket(int socket, std::uint64_t generation) {
    std::lock_guard lock(wakeLock_);
    if (disconnectGeneration_ != generation) {
        return false;
    }
    wakeableSocket_ = socket;
    return true;
}

bool BridgeSessionConnection::isWakeable(int socket) const {
    std::lock_guard lock(wakeLock_);
    return wakeableSocket_ == socket;
}

void BridgeSessionConnection::clearWakeableSocket(int socket) {
    std::lock_guard lock(wakeLock_);
    if (wakeableSocket_ == socket) {
        wakeableSocket_ = -1;
    }
}

void BridgeSessionConnection::closeLocked() {
    // The number leaves the slot before the close, so a disconnect never shuts
    // down a descriptor that was reused meanwhile.
    clearWakeableSocket(socket_.get());
    socket_.reset();
}

void BridgeSessionConnection::disconnect() {
    {
        std::lock_guard wake(wakeLock_);
        ++disconnectGeneration_;
        if (wakeableSocket_ >= 0) {
            platform::shutdownBoth(wakeableSocket_); // wakes a waiting exchange; the owner closes
            wakeableSocket_ = -1;
        }
    }
    platform::UniqueFd closing;
    {
        std::lock_guard lock(lock_);
        closing = std::move(socket_);
        pending_.clear();
        pendingBytes_ = 0;
    }
    // `closing` closes here, after the lock is released.
}

BridgeSessionClientResult BridgeSessionConnection::makeResult(const BridgeSessionStateFrame& frame,
                                                              std::int64_t payloadBytes) const {
    BridgeSessionEndpoint endpoint{endpoint_.source,
                                   endpoint_.host,
                                   endpoint_.port,
                                   endpoint_.displayName,
                                   std::nullopt,
                                   frame.capabilities,
                                   std::string(resultLastSeen),
                                   std::nullopt,
                                   std::nullopt};
    return {std::move(endpoint),
            frame.sessionId,
            BridgeSessionState::pairedOnline,
            BridgeSessionState::pairedOffline,
            frame.heartbeatCount,
            frame.capabilities,
            std::string(BridgeSessionClient::clipboardPolicy),
            encodedHelloBytes_,
            payloadBytes,
            frame.controlState,
            frame.controlRequestId,
            frame.controlRequesterDeviceId,
            frame.controlApprovedBy};
}

void BridgeSessionConnection::queuePayload(std::string type, Bytes payload, std::string_view awaitedType) {
    if (pending_.size() + 1 > pendingPayloadLimit_ || pendingBytes_ + payload.size() > pendingByteLimit_) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(awaitedType), std::move(type));
    }
    pendingBytes_ += payload.size();
    pending_.push_back({std::move(type), std::move(payload)});
}

Bytes BridgeSessionConnection::readNextStatePayload(int socket) {
    for (;;) {
        Bytes payload = readBridgeSessionFramedPayload(codec_, socket);
        auto envelope = decodeBridgeSessionRecord<BridgeSessionFrameEnvelope>(payload);
        if (envelope.type == Types::state) {
            return payload;
        }
        queuePayload(std::move(envelope.type), std::move(payload), Types::state);
    }
}

BridgeSessionClientResult BridgeSessionConnection::connect(double timeout) {
    std::lock_guard lock(lock_);
    if (socket_.valid()) {
        throw BridgeSessionClientError::alreadyConnected(target_);
    }
    const std::uint64_t generation = currentGeneration();
    platform::UniqueFd socket;
    try {
        socket = connectToHost(endpoint_.host, endpoint_.port, timeout);
    } catch (const FrameError& error) {
        if (error.kind == FrameError::Case::invalidHost) {
            throw BridgeSessionClientError::invalidEndpoint(endpoint_.host + ":" +
                                                            platform::decimal(std::int64_t{endpoint_.port}));
        }
        throw;
    }
    if (!registerWakeableSocket(socket.get(), generation)) {
        throw BridgeSessionClientError::notConnected(target_);
    }
    try {
        const Bytes hello =
            encodeBridgeSessionJson(BridgeSessionHello::make(sessionId_, identity_, pairingProof_).toJson());
        writeAll(codec_.encodePayload(hello), socket.get());
        const Bytes payload = readBridgeSessionFramedPayload(codec_, socket.get());
        if (decodeBridgeSessionRecord<BridgeSessionFrameEnvelope>(payload).type == Types::pairingRequired) {
            throw BridgeSessionClientError::pairingRequired();
        }
        const auto welcome = decodeBridgeSessionStateFrame(payload, Types::welcome, sessionId_);
        if (welcome.state != BridgeSessionState::pairedOnline) {
            throw BridgeSessionClientError::unexpectedState(std::string(toString(welcome.state)));
        }
        encodedHelloBytes_ = static_cast<std::int64_t>(hello.size());
        heartbeatSequence_ = welcome.heartbeatCount;
        auto result = makeResult(welcome, static_cast<std::int64_t>(payload.size()));
        socket_ = std::move(socket);
        return result;
    } catch (...) {
        const bool woken = !isWakeable(socket.get());
        clearWakeableSocket(socket.get());
        socket.reset();
        if (woken) {
            throw BridgeSessionClientError::notConnected(target_);
        }
        throw;
    }
}

BridgeSessionClientResult BridgeSessionConnection::sendHeartbeat() {
    std::lock_guard lock(lock_);
    if (!socket_.valid()) {
        throw BridgeSessionClientError::notConnected(target_);
    }
    const int socket = socket_.get();
    try {
        if (!isWakeable(socket)) { // a disconnect is on its way
            throw BridgeSessionClientError::notConnected(target_);
        }
        if (heartbeatSequence_ == std::numeric_limits<std::int64_t>::max()) {
            throw BridgeSessionClientError::invalidHeartbeatSequence(heartbeatSequence_);
        }
        heartbeatSequence_ += 1;
        const BridgeSessionHeartbeat heartbeat{std::string(Types::heartbeat), sessionId_, identity_.deviceId,
                                               heartbeatSequence_};
        writeAll(codec_.encodePayload(encodeBridgeSessionJson(heartbeat.toJson())), socket);
        const Bytes payload = readNextStatePayload(socket);
        const auto answer = decodeBridgeSessionStateFrame(payload, Types::state, sessionId_);
        if (answer.state != BridgeSessionState::pairedOnline) {
            throw BridgeSessionClientError::unexpectedState(std::string(toString(answer.state)));
        }
        heartbeatSequence_ = answer.heartbeatCount;
        return makeResult(answer, static_cast<std::int64_t>(payload.size()));
    } catch (...) {
        const bool woken = !isWakeable(socket);
        closeLocked();
        if (woken) {
            throw BridgeSessionClientError::notConnected(target_);
        }
        throw;
    }
}

} // namespace quandrel

#include "Workspace/Camera/CameraReceiverRuntime.hpp"

#include "Platform/Network/NetworkEndpoint.hpp"
#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Discovery/DisplayServerDiscovery.hpp"

#include <utility>
#include <vector>

namespace quandrel {

namespace {

constexpr std::array phaseNames = {"idle", "preparing", "listening", "receiving", "stopped", "failed"};

std::string caseName(CameraReceiverError::Case kind) {
    switch (kind) {
    case CameraReceiverError::Case::listenerFailed:
        return "listenerFailed";
    case CameraReceiverError::Case::oversizedFrame:
        return "oversizedFrame";
    case CameraReceiverError::Case::alreadyOwned:
        return "alreadyOwned";
    case CameraReceiverError::Case::invalidSourceHost:
        return "invalidSourceHost";
    case CameraReceiverError::Case::connectionEndedBeforeStop:
        return "connectionEndedBeforeStop";
    }
    return {};
}

} // namespace

std::string_view toString(CameraReceiverPhase phase) {
    return phaseNames.at(static_cast<std::size_t>(phase));
}

std::optional<CameraReceiverPhase> parseCameraReceiverPhase(std::string_view rawValue) {
    for (auto phase : CameraReceiverPhases::allCases) {
        if (toString(phase) == rawValue) return phase;
    }
    return std::nullopt;
}

CameraReceiverError::CameraReceiverError(Case c) : Error(caseName(c)), kind(c) {}

CameraReceiverError CameraReceiverError::listenerFailed(std::string message) {
    CameraReceiverError e(Case::listenerFailed);
    std::string text = "listenerFailed(\"";
    text.append(message).append("\")");
    e.setDescription(std::move(text));
    e.message = std::move(message);
    return e;
}

CameraReceiverError CameraReceiverError::oversizedFrame(std::int64_t length) {
    CameraReceiverError e(Case::oversizedFrame);
    std::string text = "oversizedFrame(";
    text.append(std::to_string(length)).append(1, ')');
    e.setDescription(std::move(text));
    e.length = length;
    return e;
}

CameraReceiverError CameraReceiverError::alreadyOwned() {
    return CameraReceiverError(Case::alreadyOwned);
}
CameraReceiverError CameraReceiverError::invalidSourceHost() {
    return CameraReceiverError(Case::invalidSourceHost);
}
CameraReceiverError CameraReceiverError::connectionEndedBeforeStop() {
    return CameraReceiverError(Case::connectionEndedBeforeStop);
}

std::string cameraReceiverErrorText(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown";
}

std::shared_ptr<CameraReceiverRuntime> CameraReceiverRuntime::make() {
    return std::shared_ptr<CameraReceiverRuntime>(new CameraReceiverRuntime());
}

CameraReceiverRuntime::CameraReceiverRuntime()
    : queue_(platform::NetworkQueue::make(std::string(queueLabel))) {}

CameraReceiverRuntime::~CameraReceiverRuntime() {
    if (connection_) connection_->cancel();
    if (listener_) listener_->cancel();
}

void CameraReceiverRuntime::prepare(const CameraStreamStart& expectedStart,
                                              std::string_view expectedSourceHost, std::uint16_t listeningPort,
                                              ReadyHandler onReady, StartHandler onStart, PacketHandler onPacket,
                                              StopHandler onStop, FailureHandler onFailure) {
    CameraProtocolContract::validate(expectedStart);
    const std::string host = platform::trimWhitespaceAndNewlines(expectedSourceHost);
    if (!DisplayServerDiscovery::isSupportedHost(host)) throw CameraReceiverError::invalidSourceHost();
    if (listeningPort == 0) {
        throw CameraReceiverError::listenerFailed("Camera listener port must be non-zero.");
    }
    // A name never equals the address of an incoming connection.
    const std::optional<std::string> address = platform::parseIPv4Address(host);
    auto validator = std::make_shared<CameraStreamReceiveValidator>(expectedStart);
    auto listener = platform::TcpListener::make(listeningPort, platform::TcpParameters{}, queue_);

    std::uint64_t generation = 0;
    {
        std::unique_lock guard(lock_);
        const bool reusable = phase_ == CameraReceiverPhase::idle ||
                              phase_ == CameraReceiverPhase::stopped ||
                              phase_ == CameraReceiverPhase::failed;
        if (listener_ || connection_ || !reusable) {
            guard.unlock();
            listener->cancel();
            throw CameraReceiverError::alreadyOwned();
        }
        generation = ++generation_;
        listener_ = listener;
        validator_ = std::move(validator);
        expectedStart_ = expectedStart;
        expectedSourceAddress_ = address;
        expectedSourceHeld_ = true;
        buffer_.clear();
        phase_ = CameraReceiverPhase::preparing;
        lastError_.reset();
        onReady_ = std::move(onReady);
        onStart_ = std::move(onStart);
        onPacket_ = std::move(onPacket);
        onStop_ = std::move(onStop);
        onFailure_ = std::move(onFailure);
    }

    std::weak_ptr<CameraReceiverRuntime> weak = weak_from_this();
    listener->setStateHandler([weak, generation](const platform::ListenerState& state) {
        auto self = weak.lock();
        if (!self) return;
        if (state.kind == platform::ListenerState::Kind::failed) {
            self->listenerStateChanged(generation, true,
                                       std::make_exception_ptr(CameraReceiverError::listenerFailed(
                                           state.error ? state.error->description() : std::string("failed"))));
        } else if (state.kind == platform::ListenerState::Kind::ready) {
            self->listenerStateChanged(generation, false, nullptr);
        }
    });
    listener->setNewConnectionHandler([weak, generation](std::shared_ptr<platform::TcpConnection> connection) {
        if (auto self = weak.lock()) {
            self->newConnection(generation, std::move(connection));
        } else {
            connection->cancel();
        }
    });
    listener->start();
}

void CameraReceiverRuntime::listenerStateChanged(std::uint64_t generation, bool failed,
                                                           const std::exception_ptr& error) {
    if (failed) {
        fail(error, generation);
        return;
    }
    ReadyHandler ready;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || !listener_ || phase_ != CameraReceiverPhase::preparing) return;
        phase_ = CameraReceiverPhase::listening;
        ready = onReady_;
    }
    if (ready) ready();
}

void CameraReceiverRuntime::newConnection(std::uint64_t generation,
                                                    std::shared_ptr<platform::TcpConnection> connection) {
    std::shared_ptr<platform::TcpListener> listener;
    bool accepted = false;
    {
        std::lock_guard guard(lock_);
        const auto* remote = connection->endpoint().asHostPort();
        if (generation == generation_ && !connection_ && expectedSourceHeld_ && remote && expectedSourceAddress_ &&
            remote->host == *expectedSourceAddress_) {
            accepted = true;
            connection_ = connection;
            listener = std::exchange(listener_, nullptr);
            phase_ = CameraReceiverPhase::receiving;
        }
    }
    if (!accepted) {
        connection->cancel();
        return;
    }
    if (listener) listener->cancel();

    std::weak_ptr<CameraReceiverRuntime> weak = weak_from_this();
    std::weak_ptr<platform::TcpConnection> weakConnection = connection;
    connection->setStateHandler([weak, weakConnection, generation](const platform::ConnectionState& state) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !connection) return;
        if (state.kind == platform::ConnectionState::Kind::failed) {
            self->fail(state.error ? std::make_exception_ptr(*state.error) : nullptr, generation);
        } else if (state.kind == platform::ConnectionState::Kind::ready) {
            self->receiveNext(generation, connection);
        }
    });
    connection->start();
}

void CameraReceiverRuntime::receiveNext(std::uint64_t generation,
                                                  std::shared_ptr<platform::TcpConnection> connection) {
    std::weak_ptr<CameraReceiverRuntime> weak = weak_from_this();
    std::weak_ptr<platform::TcpConnection> weakConnection = connection;
    connection->receive(1, maximumReadLength,
                        [weak, weakConnection, generation](Bytes content, bool isComplete,
                                                           std::optional<platform::NetworkError> error) {
                            auto self = weak.lock();
                            auto connection = weakConnection.lock();
                            if (!self || !connection) return;
                            self->received(generation, connection, std::move(content), isComplete,
                                           error ? std::make_exception_ptr(*error) : nullptr);
                        });
}

void CameraReceiverRuntime::received(std::uint64_t generation,
                                               const std::shared_ptr<platform::TcpConnection>& connection,
                                               Bytes content, bool isComplete, const std::exception_ptr& error) {
    if (!content.empty() && !consume(generation, std::move(content))) return;
    if (error) {
        fail(error, generation);
        return;
    }
    if (isComplete) {
        std::shared_ptr<CameraStreamReceiveValidator> validator;
        {
            std::lock_guard guard(lock_);
            validator = validator_;
        }
        if (!validator || !validator->snapshot().terminal) {
            fail(std::make_exception_ptr(CameraReceiverError::connectionEndedBeforeStop()), generation);
        }
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || connection_ != connection ||
            phase_ != CameraReceiverPhase::receiving) {
            return;
        }
    }
    receiveNext(generation, connection);
}

bool CameraReceiverRuntime::consume(std::uint64_t generation, Bytes content) {
    std::vector<Bytes> frames;
    {
        std::unique_lock guard(lock_);
        if (generation != generation_ || phase_ != CameraReceiverPhase::receiving) return true;
        buffer_.insert(buffer_.end(), content.begin(), content.end());
        std::size_t offset = 0;
        std::optional<std::uint32_t> oversized;
        while (buffer_.size() - offset >= 4) {
            const std::uint8_t* p = buffer_.data() + offset;
            const std::uint32_t length = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
            if (length == 0 || length > maximumFrameLength) {
                oversized = length;
                break;
            }
            if (buffer_.size() - offset < std::size_t{length} + 4) break;
            frames.emplace_back(p, p + length + 4);
            offset += std::size_t{length} + 4;
        }
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset));
        if (oversized) {
            guard.unlock();
            fail(std::make_exception_ptr(CameraReceiverError::oversizedFrame(*oversized)), generation);
            return false;
        }
    }

    const CameraStreamBinaryFrameDecoder decoder;
    for (const auto& bytes : frames) {
        try {
            auto frame = decoder.decode(bytes);
            CameraStreamReceiveSnapshot snapshot;
            StartHandler onStart;
            PacketHandler onPacket;
            StopHandler onStop;
            {
                std::lock_guard guard(lock_);
                if (generation != generation_ || !validator_) throw CameraStreamBinaryReceiverError::staleOwner();
                snapshot = validator_->accept(frame);
                onStart = onStart_;
                onPacket = onPacket_;
                onStop = onStop_;
            }
            if (auto* start = std::get_if<CameraStreamStart>(&frame)) {
                if (onStart) onStart(*start);
            } else if (auto* packet = std::get_if<CameraStreamBinaryPacketFrame>(&frame)) {
                if (onPacket) onPacket(packet->metadata, packet->payload);
            } else if (auto* stop = std::get_if<CameraStreamStop>(&frame)) {
                if (onStop) onStop(*stop, snapshot);
                std::shared_ptr<platform::TcpListener> listener;
                std::shared_ptr<platform::TcpConnection> connection;
                {
                    std::lock_guard guard(lock_);
                    if (generation == generation_) {
                        listener = std::exchange(listener_, nullptr);
                        connection = std::exchange(connection_, nullptr);
                        phase_ = CameraReceiverPhase::stopped;
                    }
                }
                if (connection) connection->cancel();
                if (listener) listener->cancel();
            }
        } catch (...) {
            fail(std::current_exception(), generation);
            return false;
        }
    }
    return true;
}

void CameraReceiverRuntime::fail(const std::exception_ptr& error, std::uint64_t generation) {
    std::shared_ptr<platform::TcpListener> listener;
    std::shared_ptr<platform::TcpConnection> connection;
    FailureHandler onFailure;
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || phase_ == CameraReceiverPhase::stopped ||
            phase_ == CameraReceiverPhase::failed) {
            return;
        }
        listener = std::exchange(listener_, nullptr);
        connection = std::exchange(connection_, nullptr);
        phase_ = CameraReceiverPhase::failed;
        lastError_ = cameraReceiverErrorText(error);
        onFailure = onFailure_;
    }
    if (connection) connection->cancel();
    if (listener) listener->cancel();
    if (onFailure) onFailure(error);
}

void CameraReceiverRuntime::cancel() {
    std::shared_ptr<platform::TcpListener> listener;
    std::shared_ptr<platform::TcpConnection> connection;
    ReadyHandler onReady;
    StartHandler onStart;
    PacketHandler onPacket;
    StopHandler onStop;
    FailureHandler onFailure;
    {
        std::lock_guard guard(lock_);
        ++generation_;
        listener = std::exchange(listener_, nullptr);
        connection = std::exchange(connection_, nullptr);
        validator_.reset();
        expectedStart_.reset();
        expectedSourceAddress_.reset();
        expectedSourceHeld_ = false;
        buffer_.clear();
        phase_ = CameraReceiverPhase::stopped;
        // Dropped after the lock: a callback may own what its captures hold.
        onReady = std::move(onReady_);
        onStart = std::move(onStart_);
        onPacket = std::move(onPacket_);
        onStop = std::move(onStop_);
        onFailure = std::move(onFailure_);
        onReady_ = nullptr;
        onStart_ = nullptr;
        onPacket_ = nullptr;
        onStop_ = nullptr;
        onFailure_ = nullptr;
    }
    if (connection) connection->cancel();
    if (listener) listener->cancel();
}

CameraReceiverSnapshot CameraReceiverRuntime::snapshot() const {
    std::lock_guard guard(lock_);
    CameraReceiverSnapshot s;
    s.phase = phase_;
    if (expectedStart_) {
        s.operationID = expectedStart_->cameraOperationId;
        s.streamID = expectedStart_->cameraStreamId;
    }
    if (validator_) {
        const auto v = validator_->snapshot();
        s.packetCount = v.packetCount;
        s.keyframeCount = v.keyframeCount;
        s.payloadBytes = v.payloadBytes;
    }
    s.lastError = lastError_;
    return s;
}

} // namespace quandrel

#pragma once

// The network end of an incoming camera stream: one listener on the camera media
// port, exactly one connection and only from the peer's address, the stream's
// length-prefixed frames reassembled, validated and handed to callbacks. It never
// writes to the connection. Every callback runs on the receiver's queue.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Camera/CameraStreamReceiveValidator.hpp"
#include "Workspace/Camera/CameraVideoDecoder.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

namespace platform {
class NetworkQueue;
class TcpListener;
class TcpConnection;
} // namespace platform

enum class CameraReceiverPhase { idle, preparing, listening, receiving, stopped, failed };

namespace CameraReceiverPhases {
inline constexpr std::array allCases = {
    CameraReceiverPhase::idle,      CameraReceiverPhase::preparing,
    CameraReceiverPhase::listening, CameraReceiverPhase::receiving,
    CameraReceiverPhase::stopped,   CameraReceiverPhase::failed};
}

std::string_view toString(CameraReceiverPhase phase);
std::optional<CameraReceiverPhase> parseCameraReceiverPhase(std::string_view rawValue);

struct CameraReceiverSnapshot {
    CameraReceiverPhase phase = CameraReceiverPhase::idle;
    std::optional<std::string> operationID;
    std::optional<std::string> streamID;
    std::uint64_t packetCount = 0;
    std::uint64_t keyframeCount = 0;
    std::uint64_t payloadBytes = 0;
    std::optional<std::string> lastError;

    bool operator==(const CameraReceiverSnapshot&) const = default;
};

// Reads as its case name, a payload in parentheses: oversizedFrame(2000000),
// listenerFailed("...").
class CameraReceiverError : public Error {
public:
    enum class Case { listenerFailed, oversizedFrame, alreadyOwned, invalidSourceHost, connectionEndedBeforeStop };

    Case kind;
    std::string message;      // listenerFailed
    std::int64_t length = 0;  // oversizedFrame

    static CameraReceiverError listenerFailed(std::string message);
    static CameraReceiverError oversizedFrame(std::int64_t length);
    static CameraReceiverError alreadyOwned();
    static CameraReceiverError invalidSourceHost();
    static CameraReceiverError connectionEndedBeforeStop();

    bool operator==(const CameraReceiverError& other) const {
        return kind == other.kind && message == other.message && length == other.length;
    }

private:
    explicit CameraReceiverError(Case c);
};

// The text an error handed to onFailure reads as (its what()).
std::string cameraReceiverErrorText(const std::exception_ptr& error);

class CameraReceiverRuntime : public std::enable_shared_from_this<CameraReceiverRuntime> {
public:
    static constexpr std::string_view queueLabel = "com.vornik.quandrel.camera-receiver";
    // One kind byte, a 4-byte metadata length, 16,384 bytes of metadata, 1,000,000 of payload.
    static constexpr std::uint32_t maximumFrameLength = 1'016'389;
    static constexpr std::size_t maximumReadLength = 65'536;

    using ReadyHandler = std::function<void()>;
    using StartHandler = std::function<void(const CameraStreamStart&)>;
    using PacketHandler = std::function<void(const CameraStreamPacket&, const Bytes&)>;
    using StopHandler = std::function<void(const CameraStreamStop&, const CameraStreamReceiveSnapshot&)>;
    // The error: CameraReceiverError, a platform NetworkError or the contract's errors.
    using FailureHandler = std::function<void(const std::exception_ptr&)>;

    static std::shared_ptr<CameraReceiverRuntime> make();
    ~CameraReceiverRuntime();
    CameraReceiverRuntime(const CameraReceiverRuntime&) = delete;
    CameraReceiverRuntime& operator=(const CameraReceiverRuntime&) = delete;

    // Throws the contract's error for the start, CameraReceiverError,
    // or the platform's error when no listener can be made.
    void prepare(const CameraStreamStart& expectedStart, std::string_view expectedSourceHost,
                 std::uint16_t listeningPort, ReadyHandler onReady, StartHandler onStart, PacketHandler onPacket,
                 StopHandler onStop, FailureHandler onFailure);

    // Stops its listener and connection; no callback follows. Any phase, repeatedly.
    void cancel();

    CameraReceiverSnapshot snapshot() const;

private:
    CameraReceiverRuntime();

    void listenerStateChanged(std::uint64_t generation, bool failed, const std::exception_ptr& error);
    void newConnection(std::uint64_t generation, std::shared_ptr<platform::TcpConnection> connection);
    void receiveNext(std::uint64_t generation, std::shared_ptr<platform::TcpConnection> connection);
    void received(std::uint64_t generation, const std::shared_ptr<platform::TcpConnection>& connection,
                  Bytes content, bool isComplete, const std::exception_ptr& error);
    // False when the failure path was taken.
    bool consume(std::uint64_t generation, Bytes content);
    void fail(const std::exception_ptr& error, std::uint64_t generation);

    mutable std::mutex lock_;
    std::shared_ptr<platform::NetworkQueue> queue_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<platform::TcpListener> listener_;
    std::shared_ptr<platform::TcpConnection> connection_;
    std::shared_ptr<CameraStreamReceiveValidator> validator_;
    std::optional<CameraStreamStart> expectedStart_;
    std::optional<std::string> expectedSourceAddress_; // IPv4 text; absent for a name, which matches nothing
    bool expectedSourceHeld_ = false;
    Bytes buffer_;
    CameraReceiverPhase phase_ = CameraReceiverPhase::idle;
    std::optional<std::string> lastError_;
    ReadyHandler onReady_;
    StartHandler onStart_;
    PacketHandler onPacket_;
    StopHandler onStop_;
    FailureHandler onFailure_;
};

} // namespace quandrel

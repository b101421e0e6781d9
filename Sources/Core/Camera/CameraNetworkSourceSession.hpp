#pragma once

// Sends this machine's camera to a host that allowed it: the capture session,
// an H.264 encoder and one binary camera-stream writer per stream, joined for
// one stream at a time. Nothing is queued between them: a picture that is not
// taken at once is dropped.

#include "Core/Camera/CameraStreamBinaryTcpWriter.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Camera/CameraSourceSession.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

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

enum class CameraNetworkSourcePhase {
    idle,
    preparing,
    ready,
    starting,
    running,
    paused,
    stopping,
    failed
};

namespace CameraNetworkSourcePhases {
inline constexpr std::array allCases = {
    CameraNetworkSourcePhase::idle,     CameraNetworkSourcePhase::preparing,
    CameraNetworkSourcePhase::ready,    CameraNetworkSourcePhase::starting,
    CameraNetworkSourcePhase::running,  CameraNetworkSourcePhase::paused,
    CameraNetworkSourcePhase::stopping, CameraNetworkSourcePhase::failed};
}

std::string_view toString(CameraNetworkSourcePhase phase);
std::optional<CameraNetworkSourcePhase> parseCameraNetworkSourcePhase(std::string_view rawValue);

struct CameraNetworkSourceSnapshot {
    CameraNetworkSourcePhase phase = CameraNetworkSourcePhase::idle;
    std::optional<CameraOperationOwner> owner; // running and paused
    std::uint64_t generation = 0;
    std::optional<CameraStreamBinaryTcpWriterSnapshot> writer; // while a writer is held
    std::optional<std::string> lastError;

    bool operator==(const CameraNetworkSourceSnapshot&) const = default;
};

class CameraNetworkSourceError : public Error {
public:
    enum class Case { invalidTransition, invalidOwner, missingPixelBuffer };
    Case kind;

    static CameraNetworkSourceError invalidTransition();
    static CameraNetworkSourceError invalidOwner();
    static CameraNetworkSourceError missingPixelBuffer();

    bool operator==(const CameraNetworkSourceError& other) const { return kind == other.kind; }

private:
    CameraNetworkSourceError(Case c, std::string text) : Error(std::move(text)), kind(c) {}
};

class CameraNetworkSourceSession : public std::enable_shared_from_this<CameraNetworkSourceSession> {
public:
    static std::shared_ptr<CameraNetworkSourceSession>
    make(std::shared_ptr<CameraSourceSession> source);
    ~CameraNetworkSourceSession();
    CameraNetworkSourceSession(const CameraNetworkSourceSession&) = delete;
    CameraNetworkSourceSession& operator=(const CameraNetworkSourceSession&) = delete;

    const std::shared_ptr<CameraSourceSession>& source() const { return source_; }

    // Opens the stream `start` describes to the host (a numeric IPv4 address),
    // `timeout` seconds for the connection and each write. Throws the contract's
    // error, CameraSourceError, CameraNetworkSourceError, or what the
    // connection, writer, encoder or capture reported.
    void startAfterHostAllow(std::string_view windowsHost, const CameraStreamStart& start, double timeout);
    // Ends the stream ("paused") and keeps the operation.
    void pause(const CameraOperationOwner& expectedOwner);
    // A new stream of the paused operation.
    void resume(std::string_view windowsHost, const CameraStreamStart& start, double timeout);
    // Ends the stream and the operation. A stop whose encoder or stop frame fails
    // ends in `failed` with nothing held, and the error is thrown.
    void stop(const CameraOperationOwner& expectedOwner, std::string_view reason);
    CameraNetworkSourceSnapshot snapshot() const;
    // A `failed` session becomes ready (prepared) or idle again.
    void resetAfterFailure();

    static CameraOperationOwner makeOwner(const CameraStreamStart& start);
    // Nanoseconds of a capture time, halves away from zero; 0 for an invalid or
    // non-finite time or one beyond the signed 64-bit range.
    static std::int64_t nanoseconds(const platform::CameraMediaTime& time);

    // The capture session's frame handler and the encoder's output handler.
    void encode(const platform::CameraCaptureFrame& frame, const CameraOperationOwner& callbackOwner,
                std::uint64_t callbackGeneration);
    void handleEncoded(X264AnnexBEncoder::Result result, const CameraOperationOwner& expectedOwner);

private:
    explicit CameraNetworkSourceSession(std::shared_ptr<CameraSourceSession> source);

    struct Stream {
        std::shared_ptr<CameraStreamBinaryTcpWriter> writer;
        std::shared_ptr<X264AnnexBEncoder> encoder;
    };
    // Connects and makes the encoder bound to `owner`; whatever was made is in `made`.
    void openStream(std::string_view host, const CameraStreamStart& start, double timeout,
                    const CameraOperationOwner& owner, Stream& made);
    // Best effort: the encoder invalidated, a stop frame "error" tried, the connection closed.
    static void windDown(Stream& stream, std::optional<std::string_view> stopReason);
    // Makes the opened stream the running one, taking the camera's generation; the
    // phase must still be starting (a stop may have come meanwhile).
    void adoptRunningStream(const CameraOperationOwner& owner, const Stream& made);
    // Undoes a start or resume that failed: the stream wound down, the camera
    // stopped, the stream forgotten and the error kept; `phaseBackLocked` sets the
    // phase it falls back to, under the lock with the rest.
    void abandonStream(Stream& made, const std::exception& error,
                       const std::function<void()>& phaseBackLocked);
    void recordFailure(const std::exception& error);
    void recordFailure(const std::string& description);

    std::shared_ptr<CameraSourceSession> source_;
    mutable std::mutex lock_;
    CameraNetworkSourcePhase phase_ = CameraNetworkSourcePhase::idle;
    bool prepared_ = false;
    std::optional<CameraOperationOwner> owner_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<CameraStreamBinaryTcpWriter> writer_;
    std::shared_ptr<X264AnnexBEncoder> encoder_;
    std::optional<std::string> lastError_;
};

} // namespace quandrel

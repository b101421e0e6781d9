#pragma once

// This machine's own camera as a source of raw pictures for one camera operation
// at a time: configured once, then started, paused, resumed and stopped only on
// behalf of the exact owner of the operation. Every picture goes to one handler
// with the owner and the generation it was taken under, so a handler can tell
// pictures of an earlier start or stream apart.

#include "Platform/Camera/Camera.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Dispatch/Dispatch.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class CameraSourceError : public Error {
public:
    enum class Case {
        permissionRequired,
        cameraUnavailable,
        configurationFailed,
        invalidOwner,
        invalidTransition
    };

    Case kind;

    static CameraSourceError permissionRequired() {
        return CameraSourceError(Case::permissionRequired);
    }
    static CameraSourceError cameraUnavailable() { return CameraSourceError(Case::cameraUnavailable); }
    static CameraSourceError configurationFailed() {
        return CameraSourceError(Case::configurationFailed);
    }
    static CameraSourceError invalidOwner() { return CameraSourceError(Case::invalidOwner); }
    static CameraSourceError invalidTransition() { return CameraSourceError(Case::invalidTransition); }

    bool operator==(const CameraSourceError& other) const { return kind == other.kind; }
    std::int64_t diagnosticCode() const noexcept override { return static_cast<std::int64_t>(kind); }

private:
    explicit CameraSourceError(Case c); // reads as its case name
};

std::string_view toString(CameraSourceError::Case kind);

// The exact workspace, camera operation and stream that a camera source works for.
struct CameraOperationOwner {
    std::string requestId;
    std::string hostDeviceId;
    std::string clientDeviceId;
    std::string sessionId;
    std::string connectionInstanceId;
    std::string operationId;
    std::string streamId;

    // Throws CameraSourceError::invalidOwner unless all seven are non-empty and
    // the host differs from the client (compared exactly).
    CameraOperationOwner(std::string requestId, std::string hostDeviceId, std::string clientDeviceId,
                         std::string sessionId, std::string connectionInstanceId, std::string operationId,
                         std::string streamId);

    bool operator==(const CameraOperationOwner&) const = default;
};

enum class CameraSourcePhase { idle, ready, running, paused, failed };

namespace CameraSourcePhases {
inline constexpr std::array allCases = {CameraSourcePhase::idle, CameraSourcePhase::ready,
                                        CameraSourcePhase::running, CameraSourcePhase::paused,
                                        CameraSourcePhase::failed};
}

std::string_view toString(CameraSourcePhase phase);
std::optional<CameraSourcePhase> parseCameraSourcePhase(std::string_view rawValue);

struct CameraSourceSnapshot {
    CameraSourcePhase phase = CameraSourcePhase::idle;
    std::uint64_t generation = 0;
    std::optional<CameraOperationOwner> owner;

    bool operator==(const CameraSourceSnapshot&) const = default;
};

class CameraSourceSession : public std::enable_shared_from_this<CameraSourceSession> {
public:
    static constexpr std::string_view captureQueueLabel = "com.vornik.quandrel.camera.capture";
    using FrameHandler = std::function<void(const platform::CameraCaptureFrame& frame,
                                            const CameraOperationOwner& owner, std::uint64_t generation)>;

    // Touches no device.
    static std::shared_ptr<CameraSourceSession>
    make(std::shared_ptr<platform::CameraCaptureBackend> backend);
    ~CameraSourceSession();
    CameraSourceSession(const CameraSourceSession&) = delete;
    CameraSourceSession& operator=(const CameraSourceSession&) = delete;

    // The permission state of the camera (3: authorized).
    platform::CameraAuthorizationStatus authorizationStatus() const;
    // Answers without asking anybody: true when the camera may be used.
    bool requestPermission() const;
    // Whether there is a camera to capture from (looks at the devices; touches none).
    bool hasCamera() const;

    // Configures the capture once (1920 x 1080 or 1280 x 720). Throws
    // CameraSourceError, or the device's own platform::CameraError.
    void prepare(std::int64_t width, std::int64_t height, FrameHandler frameHandler);
    void startAfterHostAllow(const CameraOperationOwner& owner);
    void pause(const CameraOperationOwner& owner);
    // The same operation (first six identifiers) on a new stream.
    void resume(const CameraOperationOwner& owner);
    // Ends the current operation; never throws.
    void stop();
    CameraSourceSnapshot snapshot() const;

    // Where the device hands each picture (its capture thread).
    void captureOutput(const platform::CameraCaptureFrame& frame);

private:
    explicit CameraSourceSession(std::shared_ptr<platform::CameraCaptureBackend> backend);

    struct Core {
        std::mutex lock;
        CameraSourcePhase phase = CameraSourcePhase::idle;
        std::uint64_t generation = 0;
        std::optional<CameraOperationOwner> owner;
        FrameHandler frameHandler;
        void deliver(const platform::CameraCaptureFrame& frame);
    };
    struct Device {
        std::mutex lock;
        std::unique_ptr<platform::CameraCaptureDevice> device;
    };
    // Starts or stops the device on the capture queue, in the order accepted.
    void scheduleCapture(bool run);

    std::shared_ptr<platform::CameraCaptureBackend> backend_;
    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::shared_ptr<Device> device_ = std::make_shared<Device>();
    std::unique_ptr<platform::DispatchQueue> captureQueue_;
};

} // namespace quandrel

#pragma once

// The small types the workspace service and its feature rooms share: availability,
// notices, the camera's shown state, deferred jobs and what a signature pad asks
// of the machine.

#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Input/Input.hpp"
#include "Platform/DesktopWindows/DesktopWindows.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceTransport.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Workspace/DesktopWorkspaceCoordinator.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

// How long a pairing code is good for, on either side: the host admits the request
// for this long, and the client keeps its own window from when it showed the code.
inline constexpr double workspacePairingCodeLifetime = 120.0; // seconds

enum class ServiceAvailability { starting, discoverable, notDiscoverable, localOnly, stopped };

namespace ServiceAvailabilities {
inline constexpr std::array allCases = {
    ServiceAvailability::starting, ServiceAvailability::discoverable,
    ServiceAvailability::notDiscoverable, ServiceAvailability::localOnly,
    ServiceAvailability::stopped};
}

std::string_view toString(ServiceAvailability availability);
std::optional<ServiceAvailability> parseServiceAvailability(std::string_view rawValue);

enum class ActiveConnectionLifecycle { starting, ready, terminal };

// What a host screen start works on.
struct HostScreenStartContext {
    DesktopWorkspaceSnapshot workspace;
    WorkspaceConnection::Pointer connection;
    std::uint64_t connectionGeneration = 0;
    std::vector<std::string> peerCapabilities;
};

// A one-shot notice for the user; the application turns each into a text.
struct WorkspaceNoticeKind {
    enum class Case {
        connectionRequestFailed,  // errorDescription
        connectFailed,            // deviceName
        screenFailed,             // reason
        signaturePadStartFailed,  // errorDescription
        discoveryInfoBuildFailed, // errorDescription
        connectionServiceStartFailed,
        pairingTrustSaveFailedWorkspaceStopped,
        pairingTrustSaveFailedRequestStopped,
        screenStopFailed,
        screenStartTimedOut,
        signaturePadRegionUnusable,
        signaturePadStoppedForegroundChanged,
        signaturePadCleanupFailed,
        clipboardSendFailed,
        clipboardPullNothing,
        clipboardPullFailed,
        fileSendFailed,
        discoveryNoUsableLocalAddress,
        rejectedForeignWorkspaceMessage,
        cameraStartFailed,
        // Too many abandoned pairing handshakes: an untrusted pairing was refused.
        pairingAttemptsLimited,
        // A clipboard pull: asked (this machine waits), its payload put on this
        // machine's clipboard, and (on the other side) this machine's clipboard served.
        clipboardPullRequested,
        clipboardPullReceived,
        clipboardPullServed,
        // The DNS-SD registration went away (no avahi-daemon answers): nearby discovery
        // is off while the listener and the QR invitation keep working.
        discoveryServiceUnavailable,
        // The other device's screen share did not start (reason: why, as it classified it).
        peerScreenStartFailed,
        // More devices ask to pair than the host's handshake budget can answer.
        manyDevicesConnecting,
    };

    Case kind = Case::rejectedForeignWorkspaceMessage;
    std::string text; // the error description or device name of the cases that carry one
    // screenFailed, peerScreenStartFailed
    ScreenFailureReason reason = ScreenFailureReason::generic;

    static WorkspaceNoticeKind connectionRequestFailed(std::string errorDescription) {
        return {Case::connectionRequestFailed, std::move(errorDescription)};
    }
    static WorkspaceNoticeKind connectFailed(std::string deviceName) {
        return {Case::connectFailed, std::move(deviceName)};
    }
    static WorkspaceNoticeKind screenFailed(ScreenFailureReason reason) {
        return {Case::screenFailed, {}, reason};
    }
    static WorkspaceNoticeKind peerScreenStartFailed(ScreenFailureReason reason) {
        return {Case::peerScreenStartFailed, {}, reason};
    }
    static WorkspaceNoticeKind signaturePadStartFailed(std::string errorDescription) {
        return {Case::signaturePadStartFailed, std::move(errorDescription)};
    }
    static WorkspaceNoticeKind discoveryInfoBuildFailed(std::string errorDescription) {
        return {Case::discoveryInfoBuildFailed, std::move(errorDescription)};
    }
    // The cases without a payload.
    static WorkspaceNoticeKind of(Case kind) { return {kind, {}}; }

    bool operator==(const WorkspaceNoticeKind& other) const {
        return kind == other.kind && text == other.text &&
               (kind != Case::screenFailed || reason == other.reason);
    }
};

// ---- Camera state, as the interface shows it ----

enum class CameraPhase { idle, requested, starting, active, paused, stopped, denied, failed };

namespace CameraPhases {
inline constexpr std::array allCases = {CameraPhase::idle,     CameraPhase::requested,
                                        CameraPhase::starting, CameraPhase::active,
                                        CameraPhase::paused,   CameraPhase::stopped,
                                        CameraPhase::denied,   CameraPhase::failed};
}

std::string_view toString(CameraPhase phase);
std::optional<CameraPhase> parseCameraPhase(std::string_view rawValue);

struct CameraSnapshot {
    static constexpr std::string_view idleMessage = "Camera is ready when both Workspace devices support it.";

    CameraPhase phase = CameraPhase::idle;
    std::optional<std::string> operationID;
    std::optional<std::string> streamID;
    std::string message;
    CameraSourceKind sourceKind = CameraSourceKind::camera;
    std::optional<std::string> reasonCode; // with a stop, denial or failure

    static CameraSnapshot idle() {
        return {CameraPhase::idle, std::nullopt, std::nullopt, std::string(idleMessage),
                CameraSourceKind::camera,    std::nullopt};
    }

    bool operator==(const CameraSnapshot&) const = default;
};

// Whether the camera tools are offered at all. Pure; any thread.
namespace CameraToolsPolicy {
bool isVisible(const std::optional<DesktopWorkspaceSnapshot>& workspace,
               const CameraSnapshot& camera, const std::vector<std::string>& peerCapabilities);
bool canWatchDirectly(const std::optional<DesktopWorkspaceSnapshot>& workspace,
                      const std::vector<std::string>& peerCapabilities);
} // namespace CameraToolsPolicy

// The size of a file transfer, for usage analytics.
struct FileMeasurements {
    std::int64_t count = 0;
    std::int64_t bytes = 0;

    bool operator==(const FileMeasurements&) const = default;
};

// A deferred job the service scheduled; cancel() keeps it from running if it
// has not begun (a job that has begun checks its own record).
struct ScheduledJob {
    std::function<void()> cancelJob;
    void cancel() const {
        if (cancelJob) {
            cancelJob();
        }
    }
};

// What a signature pad asks of the machine. Each empty slot: the system's.
struct SignaturePadSystem {
    // May the region be captured; none: a reachable X server.
    std::function<bool()> screenCaptureAllowed;
    // The displays regions are resolved and rechecked against; none: RandR on $DISPLAY.
    std::shared_ptr<platform::CaptureDisplaySource> displays;
    // Where strokes are posted, the frontmost application and the pointer's
    // location, as the injector takes them; none: X on $DISPLAY.
    std::shared_ptr<platform::InputBackend> input;
    std::shared_ptr<platform::WindowSystem> windows;
    std::function<std::optional<platform::Point>()> pointerLocation;
};

} // namespace quandrel

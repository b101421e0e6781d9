#pragma once

// The small types the workspace service and its feature rooms share: availability,
// notices, the camera's shown state, deferred jobs and what a signature pad asks
// of the machine.

#include "Platform/Capture/CaptureDisplayCache.hpp"
#include "Platform/Input/Input.hpp"
#include "Platform/Windows/Windows.hpp"
#include "QuandrelApple/Camera/WorkspaceCameraFrames.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceTransport.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"
#include "QuandrelMacUnified/Workspace/MacDesktopWorkspaceCoordinator.hpp"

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

enum class MacUnifiedServiceAvailability { starting, discoverable, notDiscoverable, localOnly, stopped };

namespace MacUnifiedServiceAvailabilities {
inline constexpr std::array allCases = {
    MacUnifiedServiceAvailability::starting, MacUnifiedServiceAvailability::discoverable,
    MacUnifiedServiceAvailability::notDiscoverable, MacUnifiedServiceAvailability::localOnly,
    MacUnifiedServiceAvailability::stopped};
}

std::string_view toString(MacUnifiedServiceAvailability availability);
std::optional<MacUnifiedServiceAvailability> parseMacUnifiedServiceAvailability(std::string_view rawValue);

enum class MacUnifiedActiveConnectionLifecycle { starting, ready, terminal };

// What a host screen start works on.
struct MacUnifiedHostScreenStartContext {
    MacDesktopWorkspaceSnapshot workspace;
    MacUnifiedWorkspaceConnection::Pointer connection;
    std::uint64_t connectionGeneration = 0;
    std::vector<std::string> peerCapabilities;
};

// A one-shot notice for the user; the application turns each into a text.
struct MacUnifiedWorkspaceNoticeKind {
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
    MacUnifiedScreenFailureReason reason = MacUnifiedScreenFailureReason::generic;

    static MacUnifiedWorkspaceNoticeKind connectionRequestFailed(std::string errorDescription) {
        return {Case::connectionRequestFailed, std::move(errorDescription)};
    }
    static MacUnifiedWorkspaceNoticeKind connectFailed(std::string deviceName) {
        return {Case::connectFailed, std::move(deviceName)};
    }
    static MacUnifiedWorkspaceNoticeKind screenFailed(MacUnifiedScreenFailureReason reason) {
        return {Case::screenFailed, {}, reason};
    }
    static MacUnifiedWorkspaceNoticeKind peerScreenStartFailed(MacUnifiedScreenFailureReason reason) {
        return {Case::peerScreenStartFailed, {}, reason};
    }
    static MacUnifiedWorkspaceNoticeKind signaturePadStartFailed(std::string errorDescription) {
        return {Case::signaturePadStartFailed, std::move(errorDescription)};
    }
    static MacUnifiedWorkspaceNoticeKind discoveryInfoBuildFailed(std::string errorDescription) {
        return {Case::discoveryInfoBuildFailed, std::move(errorDescription)};
    }
    // The cases without a payload.
    static MacUnifiedWorkspaceNoticeKind of(Case kind) { return {kind, {}}; }

    bool operator==(const MacUnifiedWorkspaceNoticeKind& other) const {
        return kind == other.kind && text == other.text &&
               (kind != Case::screenFailed || reason == other.reason);
    }
};

// ---- Camera state, as the interface shows it ----

enum class MacUnifiedCameraPhase { idle, requested, starting, active, paused, stopped, denied, failed };

namespace MacUnifiedCameraPhases {
inline constexpr std::array allCases = {MacUnifiedCameraPhase::idle,     MacUnifiedCameraPhase::requested,
                                        MacUnifiedCameraPhase::starting, MacUnifiedCameraPhase::active,
                                        MacUnifiedCameraPhase::paused,   MacUnifiedCameraPhase::stopped,
                                        MacUnifiedCameraPhase::denied,   MacUnifiedCameraPhase::failed};
}

std::string_view toString(MacUnifiedCameraPhase phase);
std::optional<MacUnifiedCameraPhase> parseMacUnifiedCameraPhase(std::string_view rawValue);

struct MacUnifiedCameraSnapshot {
    static constexpr std::string_view idleMessage = "Camera is ready when both Workspace devices support it.";

    MacUnifiedCameraPhase phase = MacUnifiedCameraPhase::idle;
    std::optional<std::string> operationID;
    std::optional<std::string> streamID;
    std::string message;
    CameraSourceKind sourceKind = CameraSourceKind::camera;
    std::optional<std::string> reasonCode; // with a stop, denial or failure

    static MacUnifiedCameraSnapshot idle() {
        return {MacUnifiedCameraPhase::idle, std::nullopt, std::nullopt, std::string(idleMessage),
                CameraSourceKind::camera,    std::nullopt};
    }

    bool operator==(const MacUnifiedCameraSnapshot&) const = default;
};

// Whether the camera tools are offered at all. Pure; any thread.
namespace MacUnifiedCameraToolsPolicy {
bool isVisible(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
               const MacUnifiedCameraSnapshot& camera, const std::vector<std::string>& peerCapabilities);
bool canWatchDirectly(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
                      const std::vector<std::string>& peerCapabilities);
} // namespace MacUnifiedCameraToolsPolicy

// The size of a file transfer, for usage analytics.
struct MacUnifiedFileMeasurements {
    std::int64_t count = 0;
    std::int64_t bytes = 0;

    bool operator==(const MacUnifiedFileMeasurements&) const = default;
};

// A deferred job the service scheduled; cancel() keeps it from running if it
// has not begun (a job that has begun checks its own record).
struct MacUnifiedScheduledJob {
    std::function<void()> cancelJob;
    void cancel() const {
        if (cancelJob) {
            cancelJob();
        }
    }
};

// What a signature pad asks of the machine. Each empty slot: the system's.
struct MacUnifiedSignaturePadSystem {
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

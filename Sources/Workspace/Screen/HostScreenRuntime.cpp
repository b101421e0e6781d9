#include "Workspace/Screen/HostScreenRuntime.hpp"

#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Workspace/Screen/WindowReturn.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <unistd.h>

namespace quandrel {

HostScreenRuntime::HostScreenRuntime(
    const std::map<std::string, std::string>& environment)
    : host_(std::make_unique<VirtualDisplayStreamHost>(environment, false)),
      windows_(platform::x11WindowSystem()) {}

namespace {
constexpr std::uint32_t mirrorBaseWidth = 1920;
constexpr std::uint32_t mirrorBaseHeight = 1080;
constexpr double physicalWidthMillimeters = 344;
constexpr double physicalHeightMillimeters = 194;
constexpr double startupTimeout = 10;
} // namespace

VirtualDisplayConfiguration
HostScreenRuntime::virtualDisplayConfiguration(const ScreenPreferences& preferences) {
    const auto& resolution = preferences.resolution();
    return VirtualDisplayConfiguration{
        std::string(virtualDisplayName),
        resolution ? static_cast<std::uint32_t>(resolution->width) : mirrorBaseWidth,
        resolution ? static_cast<std::uint32_t>(resolution->height) : mirrorBaseHeight,
        static_cast<double>(preferences.targetFPS()),
        physicalWidthMillimeters,
        physicalHeightMillimeters,
        false};
}

ScreenOfferFrame
HostScreenRuntime::start(const ScreenStartReservation& reservation,
                                   const std::string& advertisedHost, const std::string& peerAddress,
                                   bool supportsRemoteCursorOverlay,
                                   const std::optional<std::string>& screenOperationIDOverride) {
    const WorkspaceLease& lease = reservation.workspace;
    if (!lease.sessionID) {
        throw WorkspaceWireError::malformed(std::string(missingSessionText));
    }
    const ScreenPreferences& preferences = reservation.preferences;
    const bool extend = preferences.mode() == ScreenMode::extend;
    const std::int64_t fps = preferences.targetFPS();
    const VirtualDisplayStreamHostStartResult result = host_->start(
        *lease.sessionID, lease.hostDeviceID, advertisedHost, 0,
        extend ? DisplayStreamHostMode::extendedScreen : DisplayStreamHostMode::mirrorCapturePreview,
        virtualDisplayConfiguration(preferences), fps, std::nullopt, startupTimeout,
        DisplayPreapprovedReceiver{lease.clientDeviceID, lease.requestID, supportsRemoteCursorOverlay,
                                      peerAddress},
        false, screenOperationIDOverride);
    {
        std::lock_guard guard(lock_);
        current_ = result;
    }
    const auto topology = ScreenTopologySnapshot::capture(result.display.displayID);
    return ScreenOfferFrame(
        lease, screenOperationIDOverride.value_or(result.operation.displayOperationID()),
        result.operation.streamID, preferences.mode(), extend ? preferences.resolution() : std::nullopt, fps,
        topology, advertisedHost, result.port);
}

void HostScreenRuntime::setViewerObserver(VirtualDisplayStreamHost::ReceiverObserver observer) {
    host_->setReceiverObserver(std::move(observer));
}

void HostScreenRuntime::stop(std::string_view reason) {
    std::optional<VirtualDisplayStreamHostStartResult> running;
    {
        std::lock_guard guard(lock_);
        running = current_;
    }
    if (!running) {
        // Releases half-started or orphaned media whatever the caller's reason.
        host_->shutdown("user_stop");
        return;
    }
    if (running->mode == DisplayStreamHostMode::extendedScreen) {
        returnWindowsFromDisplay(running->display.displayID);
    }
    const DisplayStreamOperationSnapshot before = host_->snapshot();
    const DisplayStreamOperationToken& token = before.current ? *before.current : running->operation;
    try {
        host_->stop(token.sessionID, token.receiverDeviceID, token.displayOperationID(), std::string(reason));
    } catch (const std::exception& error) {
        if (before.failure) {
            throw VirtualDisplayStreamHostError::cleanupFailed(
                "media owner was already " + std::string(toString(before.phase)) + ": " + *before.failure +
                "; Workspace Stop then reported " + error.what());
        }
        throw;
    }
    std::lock_guard guard(lock_);
    current_.reset();
}

void HostScreenRuntime::returnWindowsFromDisplay(std::uint32_t displayID) {
    returnWindowsFromDisplay(*windows_, displayID);
}

void HostScreenRuntime::returnWindowsFromDisplay(platform::WindowSystem& windows,
                                                           std::uint32_t displayID) {
    // While the display is still there: once it goes, its windows lie beyond the screen.
    const auto topology = ScreenTopologySnapshot::capture(displayID);
    if (!topology || topology->displayBounds == topology->primaryDisplayBounds) {
        return;
    }
    WindowReturnCoordinator::returnWindowsFromDisplay(windows, topology->displayBounds.rect(),
                                                                topology->primaryDisplayBounds.rect(),
                                                                static_cast<std::int32_t>(::getpid()));
}

std::vector<std::uint32_t>
HostScreenRuntime::sweepStaleVirtualDisplays(platform::WindowSystem& windows) {
    return VirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays(
        [&windows](const platform::RandrMonitor& monitor) {
            returnWindowsFromDisplay(windows, monitor.nameAtom);
        });
}

std::optional<VirtualDisplayStreamHostStartResult> HostScreenRuntime::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

std::optional<std::uint32_t> HostScreenRuntime::currentDisplayID() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return current_->display.displayID;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
HostScreenRuntime::currentSourceDimensions() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return std::pair<std::int64_t, std::int64_t>(current_->display.width, current_->display.height);
}

std::optional<VirtualDisplayStreamHostTelemetry> HostScreenRuntime::telemetry() const {
    return host_->telemetry();
}

} // namespace quandrel

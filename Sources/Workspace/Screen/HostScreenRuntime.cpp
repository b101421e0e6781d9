#include "QuandrelMacUnified/Screen/MacUnifiedHostScreenRuntime.hpp"

#include "QuandrelApple/Display/MacVirtualDisplayExperimentalProvider.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedWindowReturn.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

#include <unistd.h>

namespace quandrel {

MacUnifiedHostScreenRuntime::MacUnifiedHostScreenRuntime(
    const std::map<std::string, std::string>& environment)
    : host_(std::make_unique<MacVirtualDisplayStreamHost>(environment, false)),
      windows_(platform::x11WindowSystem()) {}

namespace {
constexpr std::uint32_t mirrorBaseWidth = 1920;
constexpr std::uint32_t mirrorBaseHeight = 1080;
constexpr double physicalWidthMillimeters = 344;
constexpr double physicalHeightMillimeters = 194;
constexpr double startupTimeout = 10;
} // namespace

MacVirtualDisplayConfiguration
MacUnifiedHostScreenRuntime::virtualDisplayConfiguration(const MacUnifiedScreenPreferences& preferences) {
    const auto& resolution = preferences.resolution();
    return MacVirtualDisplayConfiguration{
        std::string(virtualDisplayName),
        resolution ? static_cast<std::uint32_t>(resolution->width) : mirrorBaseWidth,
        resolution ? static_cast<std::uint32_t>(resolution->height) : mirrorBaseHeight,
        static_cast<double>(preferences.targetFPS()),
        physicalWidthMillimeters,
        physicalHeightMillimeters,
        false};
}

MacUnifiedScreenOfferFrame
MacUnifiedHostScreenRuntime::start(const MacUnifiedScreenStartReservation& reservation,
                                   const std::string& advertisedHost, const std::string& peerAddress,
                                   bool supportsRemoteCursorOverlay,
                                   const std::optional<std::string>& screenOperationIDOverride) {
    const MacWorkspaceLease& lease = reservation.workspace;
    if (!lease.sessionID) {
        throw MacUnifiedWorkspaceWireError::malformed(std::string(missingSessionText));
    }
    const MacUnifiedScreenPreferences& preferences = reservation.preferences;
    const bool extend = preferences.mode() == MacUnifiedScreenMode::extend;
    const std::int64_t fps = preferences.targetFPS();
    const MacVirtualDisplayStreamHostStartResult result = host_->start(
        *lease.sessionID, lease.hostDeviceID, advertisedHost, 0,
        extend ? MacDisplayStreamHostMode::extendedScreen : MacDisplayStreamHostMode::mirrorCapturePreview,
        virtualDisplayConfiguration(preferences), fps, std::nullopt, startupTimeout,
        MacDisplayPreapprovedReceiver{lease.clientDeviceID, lease.requestID, supportsRemoteCursorOverlay,
                                      peerAddress},
        false, screenOperationIDOverride);
    {
        std::lock_guard guard(lock_);
        current_ = result;
    }
    const auto topology = MacUnifiedScreenTopologySnapshot::capture(result.display.displayID);
    return MacUnifiedScreenOfferFrame(
        lease, screenOperationIDOverride.value_or(result.operation.displayOperationID()),
        result.operation.streamID, preferences.mode(), extend ? preferences.resolution() : std::nullopt, fps,
        topology, advertisedHost, result.port);
}

void MacUnifiedHostScreenRuntime::setViewerObserver(MacVirtualDisplayStreamHost::ReceiverObserver observer) {
    host_->setReceiverObserver(std::move(observer));
}

void MacUnifiedHostScreenRuntime::stop(std::string_view reason) {
    std::optional<MacVirtualDisplayStreamHostStartResult> running;
    {
        std::lock_guard guard(lock_);
        running = current_;
    }
    if (!running) {
        // Releases half-started or orphaned media whatever the caller's reason.
        host_->shutdown("user_stop");
        return;
    }
    if (running->mode == MacDisplayStreamHostMode::extendedScreen) {
        returnWindowsFromDisplay(running->display.displayID);
    }
    const MacDisplayStreamOperationSnapshot before = host_->snapshot();
    const MacDisplayStreamOperationToken& token = before.current ? *before.current : running->operation;
    try {
        host_->stop(token.sessionID, token.receiverDeviceID, token.displayOperationID(), std::string(reason));
    } catch (const std::exception& error) {
        if (before.failure) {
            throw MacVirtualDisplayStreamHostError::cleanupFailed(
                "media owner was already " + std::string(toString(before.phase)) + ": " + *before.failure +
                "; Workspace Stop then reported " + error.what());
        }
        throw;
    }
    std::lock_guard guard(lock_);
    current_.reset();
}

void MacUnifiedHostScreenRuntime::returnWindowsFromDisplay(std::uint32_t displayID) {
    returnWindowsFromDisplay(*windows_, displayID);
}

void MacUnifiedHostScreenRuntime::returnWindowsFromDisplay(platform::WindowSystem& windows,
                                                           std::uint32_t displayID) {
    // While the display is still there: once it goes, its windows lie beyond the screen.
    const auto topology = MacUnifiedScreenTopologySnapshot::capture(displayID);
    if (!topology || topology->displayBounds == topology->primaryDisplayBounds) {
        return;
    }
    MacUnifiedWindowReturnCoordinator::returnWindowsFromDisplay(windows, topology->displayBounds.rect(),
                                                                topology->primaryDisplayBounds.rect(),
                                                                static_cast<std::int32_t>(::getpid()));
}

std::vector<std::uint32_t>
MacUnifiedHostScreenRuntime::sweepStaleVirtualDisplays(platform::WindowSystem& windows) {
    return MacVirtualDisplayExperimentalProvider::removeStaleQuandrelDisplays(
        [&windows](const platform::RandrMonitor& monitor) {
            returnWindowsFromDisplay(windows, monitor.nameAtom);
        });
}

std::optional<MacVirtualDisplayStreamHostStartResult> MacUnifiedHostScreenRuntime::current() const {
    std::lock_guard guard(lock_);
    return current_;
}

std::optional<std::uint32_t> MacUnifiedHostScreenRuntime::currentDisplayID() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return current_->display.displayID;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
MacUnifiedHostScreenRuntime::currentSourceDimensions() const {
    std::lock_guard guard(lock_);
    if (!current_) {
        return std::nullopt;
    }
    return std::pair<std::int64_t, std::int64_t>(current_->display.width, current_->display.height);
}

std::optional<MacVirtualDisplayStreamHostTelemetry> MacUnifiedHostScreenRuntime::telemetry() const {
    return host_->telemetry();
}

} // namespace quandrel

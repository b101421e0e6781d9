// Screen sharing on the service: the host's start and stop, the client's stop request,
// the first-render deadline, the settings and the queries. Locks are taken in
// the service's order: the screen start lifecycle lock, then `lock_`, then a
// coordinator's own.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quandrel {

namespace {

constexpr std::string_view hostOnlyStopText = "Only the current Host can stop the shared Screen.";
constexpr std::string_view alreadyStoppedText = "Screen is already stopped.";
constexpr std::string_view clientOnlyStopText =
    "Only the current Client can request this remote Screen stop.";
constexpr std::string_view noRemoteOperationText = "There is no current remote Screen operation to stop.";
constexpr std::string_view incomingMediaText = "Another device's screen or camera is coming in.";
constexpr std::string_view noConnectionText = "Screen requires the current Workspace connection.";
constexpr std::string_view peerCannotReceiveText = "The peer cannot receive a screen right now.";
constexpr std::string_view connectionChangedText =
    "The Workspace connection changed, so screen sharing did not start.";
constexpr std::string_view noLocalRouteText =
    "The active Workspace connection has no usable local IPv4 route.";
constexpr std::string_view deadlineTimeoutMilliseconds = "15000";

MacUnifiedScreenTransition refusal(MacUnifiedScreenTransitionCode code, MacUnifiedScreenSnapshot snapshot,
                                   std::string_view message, MacUnifiedScreenRejectionKind kind) {
    return {code, std::move(snapshot), std::string(message), kind};
}

bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

double MacUnifiedWorkspaceService::uptime() const {
    if (uptime_) {
        return uptime_();
    }
    return static_cast<double>(platform::monotonicNanoseconds()) / 1e9;
}

std::uint64_t MacUnifiedWorkspaceService::uptimeNanoseconds() const {
    if (uptime_) {
        return static_cast<std::uint64_t>(std::max(0.0, uptime_()) * 1e9);
    }
    return platform::monotonicNanoseconds();
}

MacUnifiedScheduledJob MacUnifiedWorkspaceService::scheduleAfter(double seconds, std::function<void()> job) {
    if (schedule_) {
        return schedule_(seconds, std::move(job));
    }
    std::shared_ptr<platform::NetworkQueue> queue;
    {
        std::lock_guard guard(lock_);
        if (!deferredQueue_) {
            deferredQueue_ = platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.deferred");
        }
        queue = deferredQueue_;
    }
    // The job may block on a stop in progress: it runs on the pool, not on the timer's queue.
    const auto timer =
        platform::Timer::schedule(queue, platform::durationFromSeconds(seconds), [job = std::move(job)] {
            platform::dispatchGlobal(platform::QualityOfService::utility, job);
        });
    return {[timer] { timer.cancel(); }};
}

void MacUnifiedWorkspaceService::resetViewerRetentionLocked() {
    viewerMediaGeneration_ = 1;
    retainedViewerLifecycle_.reset();
    if (viewerLifecycleExpiryWorkItem_) {
        viewerLifecycleExpiryWorkItem_->cancel();
        viewerLifecycleExpiryWorkItem_.reset();
    }
}

// ---- Start ----

MacUnifiedScreenTransition MacUnifiedWorkspaceService::startScreen() {
    const auto workspace = coordinator_->current();
    std::optional<MacUnifiedHostScreenStartContext> context;
    bool incomingMedia = false;
    {
        std::lock_guard guard(lock_);
        if (activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::ready && activeConnection_) {
            context = MacUnifiedHostScreenStartContext{workspace, activeConnection_,
                                                       activeConnectionGeneration_, pendingPeerCapabilities_};
        }
        incomingMedia = camera_->hasOperationLocked();
    }
    if (!context) {
        return refusal(MacUnifiedScreenTransitionCode::invalidWorkspace, screenCoordinator_->snapshot(),
                       noConnectionText, MacUnifiedScreenRejectionKind::noWorkspaceConnection);
    }
    if (incomingMedia) {
        recordDiagnostic("screen", "start_rejected", "busy", "INFO", workspace.requestID.value_or("none"),
                         {{"reason_code", "incoming_media_owned"}});
        return refusal(MacUnifiedScreenTransitionCode::invalidState, screenCoordinator_->snapshot(),
                       incomingMediaText, MacUnifiedScreenRejectionKind::receivingAnotherDevicesMedia);
    }
    if (!isHostScreenStartReady(context->workspace, context->peerCapabilities, true)) {
        return refusal(MacUnifiedScreenTransitionCode::invalidState, screenCoordinator_->snapshot(),
                       peerCannotReceiveText, MacUnifiedScreenRejectionKind::peerCannotReceiveScreen);
    }
    if (screenStartAfterChecks_) {
        screenStartAfterChecks_();
    }

    std::lock_guard lifecycle(screenStartLifecycleLock_);
    const auto fresh = coordinator_->current();
    bool unchanged = false;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(lock_);
        unchanged = activeConnection_ && activeConnection_ == context->connection &&
                    activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::ready &&
                    activeConnectionGeneration_ == context->connectionGeneration;
        capabilities = pendingPeerCapabilities_;
    }
    if (!unchanged || fresh.lease() != context->workspace.lease() ||
        !isHostScreenStartReady(fresh, capabilities, true)) {
        recordDiagnostic("screen", "start", "stale_connection_rejected", "WARN",
                         context->workspace.requestID ? context->workspace.requestID
                                                      : std::optional(fresh.requestID.value_or("none")),
                         {{"reason_code", "workspace_connection_generation_changed"}});
        return refusal(MacUnifiedScreenTransitionCode::invalidWorkspace, screenCoordinator_->snapshot(),
                       connectionChangedText,
                       MacUnifiedScreenRejectionKind::workspaceConnectionChangedDuringStart);
    }
    const auto reserved = reserveHostScreenStart(fresh);
    const auto* reservation = std::get_if<MacUnifiedScreenStartReservation>(&reserved);
    if (!reservation) {
        return std::get<MacUnifiedScreenTransition>(reserved);
    }
    emitScreen();

    // The media listener binds the address the peer already reaches this machine on.
    const auto route = context->connection->currentLocalIPv4Route();
    if (!route) {
        const auto error = MacUnifiedWorkspaceTransportError::listenerFailed(std::string(noLocalRouteText));
        auto transition = screenCoordinator_->completeStop(std::nullopt, &error);
        recordDiagnostic("screen", "route_selection", "failed", "ERROR", reservation->id,
                         {{"reason_code", "active_connection_local_route_unavailable"}});
        emitScreen();
        return transition;
    }
    bool overlay = false;
    {
        std::lock_guard guard(lock_);
        overlay =
            containsWord(pendingPeerCapabilities_, ProtocolConstants::Capabilities::screenCursorOverlay);
    }
    // A connected peer's address has the local route's family; none means the socket is gone,
    // which the runtime's start then reports like any other failure to serve.
    const auto peer = context->connection->currentRemoteIPv4Route();
    std::optional<MacUnifiedScreenOfferFrame> started;
    bool offerSent = false;
    try {
        watchHostViewerStream();
        started = hostScreenRuntime_->start(*reservation, route->host, peer ? peer->host : std::string(),
                                            overlay, std::nullopt);
        auto completed = screenCoordinator_->completeHostStart(reservation->id, *started);
        if (!completed.applied()) {
            stopHostScreenRuntimeAfterFailedStart();
            return completed;
        }
        offerSent = true; // from here on the client has the offer, sent or lost with the connection
        context->connection->send(*started);
        {
            std::lock_guard guard(lock_);
            resetViewerRetentionLocked();
        }
        DiagnosticDetails details{
            {"local_address", route->host},
            {"control_listener_port", std::to_string(route->port)},
            {"reason_code", "active_connection_route_bound"},
            {"capture_cursor_enabled", overlay ? "false" : "true"},
            {"cursor_render_source",
             overlay ? "receiver_remote_cursor_overlay" : "host_screen_capture_embedded"},
            {"cursor_diagnostics_enabled", control_->cursorDiagnosticsEnabled() ? "true" : "false"},
        };
        if (const auto display = hostScreenRuntime_->currentDisplayID()) {
            for (auto& [key, value] : screenTopologyDiagnosticDetails(*started, display, overlay)) {
                details[key] = std::move(value);
            }
        }
        recordDiagnostic("screen", "start", started->mode, "INFO", started->screenOperationID,
                         std::move(details));
        armHostScreenStartDeadline(*started, context->connectionGeneration);
        emitScreen();
        return completed;
    } catch (const std::exception& error) {
        stopHostScreenRuntimeAfterFailedStart();
        auto transition = screenCoordinator_->completeStop(std::nullopt, &error);
        recordDiagnostic("screen", "start", "failed", "ERROR", reservation->id, {}, &error);
        if (!offerSent) {
            // Without an offer the client would go on showing what it showed before.
            try {
                context->connection->send(MacUnifiedScreenStartFailure::state(*reservation, error.what()));
            } catch (const std::exception&) {
                // The client learns of it when the connection goes.
            }
        }
        emitScreen();
        emitNotice(MacUnifiedWorkspaceNoticeKind::screenFailed(
            MacUnifiedScreenOrdinaryCopy::classify(std::string(error.what()))));
        return transition;
    }
}

// The share outlives a viewer whose stream breaks (the viewer may reopen it); the
// host's page tells meanwhile that nobody is watching.
void MacUnifiedWorkspaceService::watchHostViewerStream() {
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    hostScreenRuntime_->setViewerObserver([weak](const std::string& streamID, bool connected) {
        if (const auto self = weak.lock()) {
            self->hostViewerStreamChanged(streamID, connected);
        }
    });
}

void MacUnifiedWorkspaceService::hostViewerStreamChanged(const std::string& streamID, bool connected) {
    if (!screenCoordinator_->recordViewerStream(streamID, connected)) {
        return;
    }
    const auto offer = screenCoordinator_->snapshot().offer;
    recordDiagnostic("screen", "viewer_stream", connected ? "reconnected" : "disconnected", "INFO",
                     offer ? offer->screenOperationID : std::string("none"));
    emitScreen();
}

bool MacUnifiedWorkspaceService::receiveHostScreenStartFailure(const MacUnifiedScreenStateFrame& state) {
    const auto workspace = coordinator_->current();
    const auto lease = workspace.lease();
    if (workspace.status != MacDesktopWorkspaceStatus::active ||
        workspace.localRole != MacDesktopWorkspaceRole::client || !lease ||
        !MacUnifiedScreenStartFailure::isReport(state, *lease)) {
        return false;
    }
    const auto reason = MacUnifiedScreenOrdinaryCopy::classify(state.message);
    recordDiagnostic("screen", "host_start_failed", "not_started", "WARN", state.screenOperationID,
                     {{"reason_code", reason == MacUnifiedScreenFailureReason::extendScreenCannotGrow
                                          ? "extend_screen_cannot_grow"
                                          : "host_start_failed"}});
    emitNotice(MacUnifiedWorkspaceNoticeKind::peerScreenStartFailed(reason));
    return true;
}

void MacUnifiedWorkspaceService::stopHostScreenRuntimeAfterFailedStart() {
    try {
        hostScreenRuntime_->stop("user_stop");
    } catch (const std::exception&) {
        // The start already failed or was refused; that answer is the one that counts.
    }
}

// ---- Stop ----

MacUnifiedScreenTransition
MacUnifiedWorkspaceService::stopScreen(std::string_view reason,
                                       const std::optional<MacUnifiedScreenOfferFrame>& expectedOffer) {
    std::lock_guard lifecycle(screenStartLifecycleLock_);
    if (expectedOffer) {
        auto screen = screenCoordinator_->snapshot();
        if (!screen.offer || !(*screen.offer == *expectedOffer)) {
            return refusal(MacUnifiedScreenTransitionCode::staleOperation, std::move(screen),
                           oldStopOfferText, MacUnifiedScreenRejectionKind::stopCompletionStale);
        }
    }
    return stopScreenAssumingScreenStartLifecycleLock(reason, activeConnection());
}

MacUnifiedScreenTransition
MacUnifiedWorkspaceService::stopScreenAssumingScreenStartLifecycleLock(std::string_view reason,
                                                                       const ConnectionPointer& connection) {
    const auto screen = screenCoordinator_->snapshot();
    windowReturnCoordinator_->cancel(windowReturnStopText);
    if (coordinator_->current().localRole != MacDesktopWorkspaceRole::host) {
        return refusal(MacUnifiedScreenTransitionCode::wrongRole, screen, hostOnlyStopText,
                       MacUnifiedScreenRejectionKind::hostOnlyStop);
    }
    if (screen.phase == MacUnifiedScreenPhase::stopped) {
        return refusal(MacUnifiedScreenTransitionCode::invalidState, screen, alreadyStoppedText,
                       MacUnifiedScreenRejectionKind::alreadyStopped);
    }
    cancelHostScreenStartDeadline();
    bool stopSignaturePadFirst = false;
    {
        std::lock_guard guard(lock_);
        stopSignaturePadFirst =
            currentSignaturePadOffer_ && currentSignaturePadOffer_->parentScreenOperationID && screen.offer &&
            *currentSignaturePadOffer_->parentScreenOperationID == screen.offer->screenOperationID;
    }
    if (stopSignaturePadFirst) {
        stopSignaturePad("connection_lost", true, std::nullopt);
    }
    screenCoordinator_->beginStop();
    stopControl(reason);
    emitScreen();

    std::optional<std::string> operationID;
    if (screen.offer) {
        operationID = screen.offer->screenOperationID;
    }
    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry;
    if (coordinator_->current().localRole == MacDesktopWorkspaceRole::host) {
        telemetry = hostScreenTelemetry();
    }
    const auto details = hostScreenTelemetryDetails(telemetry);
    try {
        if (coordinator_->current().localRole == MacDesktopWorkspaceRole::host) {
            hostScreenRuntime_->stop(reason);
        }
        if (screen.offer) {
            const MacUnifiedScreenStopFrame stop(*screen.offer, std::string(reason));
            {
                std::lock_guard guard(lock_);
                recentlyStoppedScreenOffer_ = screen.offer;
            }
            if (connection) {
                connection->send(stop);
            }
        }
    } catch (const std::exception& error) {
        auto transition = screenCoordinator_->completeStop(operationID, &error);
        recordDiagnostic("screen", "stop", "failed", "ERROR", operationID, details, &error);
        if (screen.offer && connection) {
            try {
                connection->send(
                    MacUnifiedScreenStateFrame(*screen.offer, "failed", std::string(hostCleanupFailedText)));
            } catch (const std::exception&) {
                // The peer learns of the end when the connection goes.
            }
        }
        emitScreen();
        emitNotice(MacUnifiedWorkspaceNoticeKind::screenFailed(
            MacUnifiedScreenOrdinaryCopy::classify(std::string(error.what()))));
        return transition;
    }
    auto transition = screenCoordinator_->completeStop(operationID);
    {
        std::lock_guard guard(lock_);
        resetViewerRetentionLocked();
    }
    recordDiagnostic("screen", "stop", reason, "INFO", operationID, details);
    emitScreen();
    return transition;
}

MacUnifiedScreenTransition MacUnifiedWorkspaceService::requestClientScreenStop(std::string_view reason) {
    auto screen = screenCoordinator_->snapshot();
    if (coordinator_->current().localRole != MacDesktopWorkspaceRole::client) {
        return refusal(MacUnifiedScreenTransitionCode::wrongRole, std::move(screen), clientOnlyStopText,
                       MacUnifiedScreenRejectionKind::clientOnlyRemoteStop);
    }
    if (!screen.offer ||
        (screen.phase != MacUnifiedScreenPhase::starting && screen.phase != MacUnifiedScreenPhase::active &&
         screen.phase != MacUnifiedScreenPhase::degraded)) {
        return refusal(MacUnifiedScreenTransitionCode::invalidState, std::move(screen), noRemoteOperationText,
                       MacUnifiedScreenRejectionKind::noRemoteOperationToStop);
    }
    const auto offer = *screen.offer;
    auto began = screenCoordinator_->beginStop(true);
    if (!began.applied()) {
        return began;
    }
    featureCoordinator_->forceStopControl(MacUnifiedControlMessageKind::stoppedScreenEnded);
    control_->injector().stop();
    closeViewer(true);
    emitScreen();
    emitFeatures();
    try {
        const auto connection = activeConnection();
        if (!connection) {
            throw MacUnifiedWorkspaceTransportError::closed();
        }
        connection->send(MacUnifiedScreenStopFrame(offer, std::string(reason)));
        recordDiagnostic("screen", "client_stop_requested", reason, "INFO", offer.screenOperationID);
        return began;
    } catch (const std::exception& error) {
        auto transition = screenCoordinator_->completeStop(offer.screenOperationID, &error);
        emitScreen();
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::screenStopFailed));
        return transition;
    }
}

// ---- Settings and queries ----

MacUnifiedScreenTransition MacUnifiedWorkspaceService::selectHostScreenTargetFPS(std::int64_t fps) {
    auto transition = screenCoordinator_->selectTargetFPS(fps);
    emitScreen();
    return transition;
}

MacUnifiedScreenTransition
MacUnifiedWorkspaceService::configureScreen(MacUnifiedScreenMode mode,
                                            const std::optional<MacUnifiedScreenResolution>& resolution) {
    auto transition = screenCoordinator_->configure(coordinator_->current(), mode, resolution);
    emitScreen();
    return transition;
}

std::vector<MacUnifiedScreenMode> MacUnifiedWorkspaceService::availableScreenModes() const {
    return screenCoordinator_->availableModes();
}

bool MacUnifiedWorkspaceService::incomingMediaBlocksHostScreen() const {
    std::lock_guard guard(lock_);
    return camera_->hasOperationLocked();
}

bool MacUnifiedWorkspaceService::canStartHostScreen() const {
    if (incomingMediaBlocksHostScreen()) {
        return false;
    }
    const auto workspace = coordinator_->current();
    bool hasConnection = false;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(lock_);
        hasConnection =
            activeConnection_ && activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::ready;
        capabilities = pendingPeerCapabilities_;
    }
    return isHostScreenStartReady(workspace, capabilities, hasConnection);
}

std::optional<MacVirtualDisplayStreamHostTelemetry> MacUnifiedWorkspaceService::hostScreenTelemetry() const {
    return hostScreenRuntime_->telemetry();
}

bool MacUnifiedWorkspaceService::isHostScreenStartReady(const MacDesktopWorkspaceSnapshot& workspace,
                                                        const std::vector<std::string>& peerCapabilities,
                                                        bool hasCurrentConnection) {
    if (workspace.status != MacDesktopWorkspaceStatus::active ||
        workspace.localRole != MacDesktopWorkspaceRole::host) {
        return false;
    }
    if (!workspace.peer || !workspace.hostDeviceID || !workspace.clientDeviceID || !workspace.requestID ||
        !workspace.endpoint) {
        return false;
    }
    if (*workspace.hostDeviceID != workspace.localDeviceID ||
        *workspace.clientDeviceID != workspace.peer->deviceID() ||
        *workspace.hostDeviceID == *workspace.clientDeviceID) {
        return false;
    }
    if (!workspace.sessionID || workspace.sessionID->empty() || !workspace.connectionInstanceID ||
        workspace.connectionInstanceID->empty()) {
        return false;
    }
    return hasCurrentConnection && containsWord(peerCapabilities, "screen.viewer");
}

// ---- First-render deadline ----

MacUnifiedScreenCoordinator::Reservation
MacUnifiedWorkspaceService::reserveHostScreenStart(const MacDesktopWorkspaceSnapshot& workspace) {
    auto result = [&]() -> MacUnifiedScreenCoordinator::Reservation {
        std::lock_guard guard(lock_);
        if (camera_->hasOperationLocked()) {
            return refusal(MacUnifiedScreenTransitionCode::invalidState, screenCoordinator_->snapshot(),
                           incomingMediaText, MacUnifiedScreenRejectionKind::receivingAnotherDevicesMedia);
        }
        // The coordinator's lock nests inside the service's.
        return screenCoordinator_->reserveHostStart(workspace);
    }();
    if (const auto* refused = std::get_if<MacUnifiedScreenTransition>(&result);
        refused && refused->rejectionKind == MacUnifiedScreenRejectionKind::receivingAnotherDevicesMedia) {
        recordDiagnostic("screen", "start_rejected", "busy", "INFO", workspace.requestID.value_or("none"),
                         {{"reason_code", "incoming_media_owned"}});
    }
    return result;
}

void MacUnifiedWorkspaceService::armHostScreenStartDeadline(const MacUnifiedScreenOfferFrame& offer,
                                                            std::uint64_t connectionGeneration) {
    cancelHostScreenStartDeadline();
    const MacHostScreenStartDeadline deadline{offer, connectionGeneration, uptime()};
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    auto job = [weak, deadline] {
        if (const auto service = weak.lock()) {
            service->expireHostScreenStart(deadline, service->uptime());
        }
    };
    // Stored before the job is scheduled, so that even a job that runs at once finds its record.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard guard(lock_);
        hostScreenStartDeadline_ = deadline;
        hostScreenStartDeadlineWorkItem_ = MacUnifiedScheduledJob{[cancelled] { cancelled->store(true); }};
    }
    recordDiagnostic("screen", "first_render_wait", "starting", "INFO", offer.screenOperationID,
                     {{"timeout_ms", std::string(deadlineTimeoutMilliseconds)}});
    const auto scheduled =
        scheduleAfter(MacHostScreenStartDeadline::timeout, [cancelled, job = std::move(job)] {
            if (!cancelled->load()) {
                job();
            }
        });
    std::lock_guard guard(lock_);
    if (hostScreenStartDeadline_ == deadline && hostScreenStartDeadlineWorkItem_) {
        hostScreenStartDeadlineWorkItem_->cancelJob = [cancelled, scheduled] {
            cancelled->store(true);
            scheduled.cancel();
        };
    } else {
        scheduled.cancel();
    }
}

void MacUnifiedWorkspaceService::cancelHostScreenStartDeadline() {
    std::lock_guard guard(lock_);
    if (hostScreenStartDeadlineWorkItem_) {
        hostScreenStartDeadlineWorkItem_->cancel();
        hostScreenStartDeadlineWorkItem_.reset();
    }
    hostScreenStartDeadline_.reset();
}

std::optional<MacHostScreenStartDeadline> MacUnifiedWorkspaceService::hostScreenStartDeadline() const {
    std::lock_guard guard(lock_);
    return hostScreenStartDeadline_;
}

bool MacUnifiedWorkspaceService::expireHostScreenStart(const MacHostScreenStartDeadline& deadline,
                                                       double now) {
    std::lock_guard lifecycle(screenStartLifecycleLock_);
    std::optional<MacHostScreenStartDeadline> stored;
    std::optional<MacUnifiedActiveConnectionLifecycle> connectionLifecycle;
    ConnectionPointer connection;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        stored = hostScreenStartDeadline_;
        connectionLifecycle = activeConnectionLifecycle_;
        connection = activeConnection_;
        generation = activeConnectionGeneration_;
    }
    if (!stored || !(*stored == deadline)) {
        return false;
    }
    if (connectionLifecycle != MacUnifiedActiveConnectionLifecycle::ready || !connection) {
        return false;
    }
    if (!deadline.shouldExpire(screenCoordinator_->snapshot(), coordinator_->current(), generation, now)) {
        return false;
    }
    const double elapsed = std::trunc((now - deadline.startedAt) * 1000.0);
    recordDiagnostic("screen", "first_render_timeout", "stopping", "WARN", deadline.offer.screenOperationID,
                     {{"reason_code", "screen_first_render_timeout"},
                      {"timeout_ms", std::string(deadlineTimeoutMilliseconds)},
                      {"elapsed_ms", platform::decimal(static_cast<std::int64_t>(elapsed))}});
    const auto transition =
        stopScreenAssumingScreenStartLifecycleLock("screen_first_render_timeout", connection);
    if (!transition.applied()) {
        return false;
    }
    emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::screenStartTimedOut));
    return true;
}

// ---- Received screen frames ----

namespace {

constexpr std::string_view noStateOwnerText = "No Screen operation owns this state.";
constexpr std::string_view noStopOwnerText = "No Screen operation owns this stop.";
constexpr std::string_view clientAcceptedText = "Client accepted this exact Screen operation.";

// The recently stopped offer belongs to this very active workspace.
bool stoppedOfferBelongsTo(const std::optional<MacUnifiedScreenOfferFrame>& offer,
                           const MacDesktopWorkspaceSnapshot& workspace) {
    if (workspace.status != MacDesktopWorkspaceStatus::active || !workspace.hostDeviceID ||
        !workspace.clientDeviceID || !workspace.requestID || !workspace.endpoint || !workspace.sessionID ||
        !workspace.connectionInstanceID || !offer) {
        return false;
    }
    return offer->requestID == *workspace.requestID && offer->hostDeviceID == *workspace.hostDeviceID &&
           offer->clientDeviceID == *workspace.clientDeviceID && offer->sessionID == *workspace.sessionID &&
           offer->connectionInstanceID == *workspace.connectionInstanceID;
}

} // namespace

bool MacUnifiedWorkspaceService::isDuplicateAppliedScreenState(
    const MacUnifiedScreenStateFrame& state,
    const std::optional<MacUnifiedScreenOfferFrame>& recentlyStoppedOffer,
    const MacDesktopWorkspaceSnapshot& workspace) {
    if (state.state != "stopped" || !stoppedOfferBelongsTo(recentlyStoppedOffer, workspace)) {
        return false;
    }
    try {
        MacUnifiedScreenWireValidator::validateState(state, *recentlyStoppedOffer);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool MacUnifiedWorkspaceService::isDuplicateAppliedScreenStop(
    const MacUnifiedScreenStopFrame& stop,
    const std::optional<MacUnifiedScreenOfferFrame>& recentlyStoppedOffer,
    const MacDesktopWorkspaceSnapshot& workspace) {
    if (!stoppedOfferBelongsTo(recentlyStoppedOffer, workspace)) {
        return false;
    }
    try {
        MacUnifiedScreenWireValidator::validateStop(stop, *recentlyStoppedOffer);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void MacUnifiedWorkspaceService::receiveScreenOffer(const MacUnifiedScreenOfferFrame& offer) {
    const auto accepted = screenCoordinator_->acceptClientOffer(offer, coordinator_->current());
    if (!accepted.applied()) {
        throw MacUnifiedWorkspaceWireError::stale(accepted.message);
    }
    const auto available = viewerCoordinator_->offerAvailable(offer, coordinator_->current());
    if (!available.applied()) {
        throw MacUnifiedWorkspaceWireError::stale(available.message);
    }
    if (const auto connection = activeConnection()) {
        connection->send(MacUnifiedScreenStateFrame(offer, "accepted", std::string(clientAcceptedText)));
    }
    recordDiagnostic("screen", "offer_received", "viewer_available", "INFO", offer.screenOperationID,
                     {{"listener_port", platform::decimal(static_cast<std::int64_t>(offer.mediaPort))},
                      {"viewer_start_reason", "automatic_inline"}});
    emitScreen();
    emitViewer();
}

void MacUnifiedWorkspaceService::receiveScreenState(const MacUnifiedScreenStateFrame& state) {
    // One snapshot: a stop completing on another thread between two reads would leave
    // an answer seen with its offer but not as stopping, and unrecorded.
    const auto screen = screenCoordinator_->snapshot();
    const auto& current = screen.offer;
    if (!current) {
        std::optional<MacUnifiedScreenOfferFrame> recentlyStopped;
        {
            std::lock_guard guard(lock_);
            recentlyStopped = recentlyStoppedScreenOffer_;
        }
        if (isDuplicateAppliedScreenState(state, recentlyStopped, coordinator_->current())) {
            recordDiagnostic("screen", "stop_acknowledgement", "duplicate_ignored", "INFO",
                             state.screenOperationID);
            return;
        }
        if (receiveHostScreenStartFailure(state)) {
            return;
        }
        throw MacUnifiedWorkspaceWireError::stale(std::string(noStateOwnerText));
    }
    const auto& offer = *current;
    MacUnifiedScreenWireValidator::validateState(state, offer);

    if (state.state == "active") {
        {
            std::lock_guard lifecycle(screenStartLifecycleLock_);
            const auto confirmed = screenCoordinator_->confirmFirstRenderedFrame(state);
            if (!confirmed.applied()) {
                throw MacUnifiedWorkspaceWireError::stale(confirmed.message);
            }
            cancelHostScreenStartDeadline();
        }
        featureCoordinator_->screenAvailability(offer.screenOperationID, coordinator_->current().localRole);
        recordDiagnostic("screen", "first_render", "active", "INFO", offer.screenOperationID);
        emitScreen();
        emitFeatures();
    } else if (state.state == "stopped") {
        // Only the client asks the host for a stop that this answers.
        if (coordinator_->current().localRole != MacDesktopWorkspaceRole::client) {
            // The peer's answer to this host's own stop, come before the stop completed
            // here: the same acknowledgement as when it comes after.
            if (screen.phase == MacUnifiedScreenPhase::stopping) {
                recordDiagnostic("screen", "stop_acknowledgement", "duplicate_ignored", "INFO",
                                 state.screenOperationID);
            }
            return;
        }
        featureCoordinator_->forceStopControl(MacUnifiedControlMessageKind::stoppedScreenEnded);
        control_->injector().stop();
        {
            std::lock_guard guard(lock_);
            recentlyStoppedScreenOffer_ = offer;
        }
        const auto completed = screenCoordinator_->completeStop(offer.screenOperationID);
        if (!completed.applied()) {
            throw MacUnifiedWorkspaceWireError::stale(completed.message);
        }
        closeViewer(true);
        recordDiagnostic("screen", "client_stop_completed", "stopped", "INFO", offer.screenOperationID);
        emitScreen();
        emitFeatures();
    } else if (state.state == "failed") {
        if (coordinator_->current().localRole == MacDesktopWorkspaceRole::host) {
            std::lock_guard lifecycle(screenStartLifecycleLock_);
            stopScreenAssumingScreenStartLifecycleLock("remote_failure", activeConnection());
            return;
        }
        featureCoordinator_->forceStopControl(MacUnifiedControlMessageKind::stoppedScreenInterrupted);
        closeViewer(true);
        const auto error = MacUnifiedWorkspaceTransportError::connectionFailed(state.message);
        screenCoordinator_->completeStop(offer.screenOperationID, &error);
        emitScreen();
        emitFeatures();
    }
}

void MacUnifiedWorkspaceService::receiveScreenStop(const MacUnifiedScreenStopFrame& stop) {
    const auto current = screenCoordinator_->snapshot().offer;
    std::optional<MacUnifiedScreenOfferFrame> recentlyStopped;
    {
        std::lock_guard guard(lock_);
        recentlyStopped = recentlyStoppedScreenOffer_;
    }
    if (!current) {
        if (isDuplicateAppliedScreenStop(stop, recentlyStopped, coordinator_->current())) {
            recordDiagnostic("screen", "stop_acknowledgement", "duplicate_ignored", "INFO",
                             stop.screenOperationID);
            return;
        }
        throw MacUnifiedWorkspaceWireError::stale(std::string(noStopOwnerText));
    }
    const auto& offer = *current;
    MacUnifiedScreenWireValidator::validateStop(stop, offer);

    bool stopSignaturePadFirst = false;
    {
        std::lock_guard guard(lock_);
        stopSignaturePadFirst =
            currentSignaturePadOffer_ && currentSignaturePadOffer_->parentScreenOperationID &&
            *currentSignaturePadOffer_->parentScreenOperationID == offer.screenOperationID;
    }
    if (stopSignaturePadFirst) {
        stopSignaturePad("connection_lost", true, std::nullopt);
    }
    featureCoordinator_->forceStopControl(MacUnifiedControlMessageKind::stoppedScreenEnded);
    control_->injector().stop();
    // Only the viewing side sends a stop to the host.
    const auto began =
        screenCoordinator_->beginStop(coordinator_->current().localRole == MacDesktopWorkspaceRole::host);
    if (!began.applied()) {
        throw MacUnifiedWorkspaceWireError::stale(began.message);
    }
    emitScreen();

    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry;
    if (coordinator_->current().localRole == MacDesktopWorkspaceRole::host) {
        telemetry = hostScreenTelemetry();
    }
    const auto details = hostScreenTelemetryDetails(telemetry);
    try {
        if (coordinator_->current().localRole == MacDesktopWorkspaceRole::host) {
            // The peer's reason is its own; the stream is released as a user stop.
            hostScreenRuntime_->stop("user_stop");
        }
        {
            std::lock_guard guard(lock_);
            recentlyStoppedScreenOffer_ = offer;
        }
        const auto completed = screenCoordinator_->completeStop(offer.screenOperationID);
        if (!completed.applied()) {
            throw MacUnifiedWorkspaceWireError::stale(completed.message);
        }
        if (const auto connection = activeConnection()) {
            connection->send(MacUnifiedScreenStateFrame(offer, "stopped", std::string(hostStoppedText)));
        }
    } catch (const std::exception& error) {
        screenCoordinator_->completeStop(offer.screenOperationID, &error);
        recordDiagnostic("screen", "remote_stop", "failed", "ERROR", offer.screenOperationID, details,
                         &error);
        if (const auto connection = activeConnection()) {
            try {
                connection->send(
                    MacUnifiedScreenStateFrame(offer, "failed", std::string(hostCleanupFailedText)));
            } catch (const std::exception&) {
                // The error below is what counts.
            }
        }
        throw;
    }
    recordDiagnostic("screen", "remote_stop", stop.reason, "INFO", offer.screenOperationID, details);
    closeViewer(true);
    emitScreen();
    emitFeatures();
}

// ---- Window return ----

MacUnifiedWindowReturnSnapshot MacUnifiedWorkspaceService::windowReturnSnapshot() const {
    return windowReturnCoordinator_->snapshot();
}

MacUnifiedWindowReturnTransition MacUnifiedWorkspaceService::previewWindowReturn() {
    const auto displayID = hostScreenRuntime_->currentDisplayID();
    if (!displayID) {
        auto snapshot = windowReturnCoordinator_->snapshot();
        return {MacUnifiedWindowReturnCode::invalidScreen, std::move(snapshot),
                "There is no Extend display to confirm."};
    }
    const auto transition = windowReturnCoordinator_->preview(coordinator_->current(),
                                                              screenCoordinator_->snapshot(), *displayID);
    const auto& snapshot = transition.snapshot;
    recordDiagnostic(
        "window_return", "preview", transition.applied() ? "confirming" : "rejected", "INFO",
        snapshot.operationID,
        {{"screen_operation_id", snapshot.screenOperationID.value_or("none")},
         {"candidate_count", platform::decimal(static_cast<std::uint64_t>(snapshot.candidates.size()))},
         {"reason_code", std::string(toString(transition.code))}});
    return transition;
}

MacUnifiedWindowReturnTransition
MacUnifiedWorkspaceService::confirmWindowReturn(std::string_view operationID) {
    const auto displayID = hostScreenRuntime_->currentDisplayID();
    if (!displayID) {
        auto snapshot = windowReturnCoordinator_->snapshot();
        return {MacUnifiedWindowReturnCode::staleOperation, std::move(snapshot),
                "The Extend display is gone; this operation was cancelled safely."};
    }
    const auto transition = windowReturnCoordinator_->confirm(operationID, coordinator_->current(),
                                                              screenCoordinator_->snapshot(), *displayID);
    const auto& snapshot = transition.snapshot;
    recordDiagnostic("window_return", "complete", toString(snapshot.phase), "INFO", std::string(operationID),
                     {{"moved_count", platform::decimal(snapshot.movedCount)},
                      {"failed_count", platform::decimal(snapshot.failedCount)},
                      {"reason_code", std::string(toString(transition.code))}});
    return transition;
}

void MacUnifiedWorkspaceService::cancelWindowReturn(std::string_view reason) {
    windowReturnCoordinator_->cancel(reason);
    recordDiagnostic("window_return", "cancel", "cancelled", "INFO", std::nullopt,
                     {{"reason_code", std::string(reason)}});
}

std::optional<std::uint32_t> MacUnifiedWorkspaceService::hostScreenDisplayID() const {
    const auto start = hostScreenRuntime_->current();
    if (!start) {
        return std::nullopt;
    }
    return start->display.displayID;
}

} // namespace quandrel

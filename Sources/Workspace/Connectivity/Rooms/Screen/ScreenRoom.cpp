// The hosted screen's start and stop, the client's stop request, the settings and
// queries, and the first-render deadline. Locks are taken in the service's order:
// the screen start lifecycle lock, then the service's, then a coordinator's own.

#include "Workspace/Connectivity/Rooms/Screen/ScreenRoom.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quandrel {

namespace {

// Whether a room (the pointer control's) wants the cursor rows written.
bool anyRoomRecordsCursorRows(const WorkspaceRoomHost& host) {
    return host.anyScreenRoom([](const ScreenEvents& room) { return room.recordsCursorRows(); });
}

// Under serviceLock(): whether a room's operation (the camera's) owns the media.
bool anyRoomOwnsMediaLocked(const WorkspaceRoomHost& host) {
    return host.anyScreenRoom([](const ScreenEvents& room) { return room.ownsMediaLocked(); });
}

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

ScreenTransition refusal(ScreenTransitionCode code, ScreenSnapshot snapshot,
                                   std::string_view message, ScreenRejectionKind kind) {
    return {code, std::move(snapshot), std::string(message), kind};
}

bool containsWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

ScreenRoom::ScreenRoom(WorkspaceRoomHost& host,
                                           ScreenRoomHost& screenHost,
                                           const Environment& environment)
    : host_(host), screenHost_(screenHost),
      runtime_(std::make_unique<HostScreenRuntime>(environment)) {}

void ScreenRoom::cancelJobsForTeardown() {
    if (startDeadlineJob_) {
        startDeadlineJob_->cancel();
    }
}

// ---- Lifecycle steps ----

namespace {

constexpr std::string_view windowReturnCancelledText =
    "The Workspace stopped, so window return was cancelled.";

} // namespace

void ScreenRoom::connectionLost(const ConnectionLoss& loss) {
    if (host_.screenCoordinator().snapshot().phase == ScreenPhase::stopped) {
        return;
    }
    if (loss.workspace.localRole == DesktopWorkspaceRole::host) {
        std::lock_guard lifecycle(screenHost_.screenStartLifecycleLock());
        (void)stopAssumingScreenStartLifecycleLock("connection_lost", host_.activeConnection());
    } else {
        host_.screenCoordinator().reset();
        screenHost_.emitScreen();
    }
}

void ScreenRoom::serviceStopping() {
    windowReturn().cancel(windowReturnCancelledText);
}

void ScreenRoom::serviceStoppingAssumingScreenStartLifecycleLock(
    const ConnectionPointer& invalidated) {
    if (host_.coordinator().current().localRole == DesktopWorkspaceRole::host &&
        host_.screenCoordinator().snapshot().phase != ScreenPhase::stopped) {
        (void)stopAssumingScreenStartLifecycleLock("service_stop", invalidated);
    }
    try {
        runtime_->stop("user_stop");
    } catch (...) {
        // Reported by the termination's second stop, if it still fails then.
    }
}

void ScreenRoom::shutDown() {
    try {
        runtime().stop("user_stop");
    } catch (...) {
    }
}

// ---- Start ----

ScreenTransition ScreenRoom::start() {
    const auto workspace = host_.coordinator().current();
    std::optional<HostScreenStartContext> context;
    bool incomingMedia = false;
    {
        std::lock_guard guard(host_.serviceLock());
        if (auto connection = host_.activeConnectionLocked();
            screenHost_.activeConnectionLifecycleLocked() == ActiveConnectionLifecycle::ready &&
            connection) {
            context = HostScreenStartContext{workspace, std::move(connection),
                                                       screenHost_.activeConnectionGenerationLocked(),
                                                       screenHost_.peerCapabilitiesLocked()};
        }
        incomingMedia = anyRoomOwnsMediaLocked(host_);
    }
    if (!context) {
        return refusal(ScreenTransitionCode::invalidWorkspace, host_.screenCoordinator().snapshot(),
                       noConnectionText, ScreenRejectionKind::noWorkspaceConnection);
    }
    if (incomingMedia) {
        host_.recordDiagnostic("screen", "start_rejected", "busy", "INFO",
                               workspace.requestID.value_or("none"),
                               {{"reason_code", "incoming_media_owned"}});
        return refusal(ScreenTransitionCode::invalidState, host_.screenCoordinator().snapshot(),
                       incomingMediaText, ScreenRejectionKind::receivingAnotherDevicesMedia);
    }
    if (!isHostStartReady(context->workspace, context->peerCapabilities, true)) {
        return refusal(ScreenTransitionCode::invalidState, host_.screenCoordinator().snapshot(),
                       peerCannotReceiveText, ScreenRejectionKind::peerCannotReceiveScreen);
    }
    if (startAfterChecks_) {
        startAfterChecks_();
    }

    std::lock_guard lifecycle(screenHost_.screenStartLifecycleLock());
    const auto fresh = host_.coordinator().current();
    bool unchanged = false;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(host_.serviceLock());
        const auto connection = host_.activeConnectionLocked();
        unchanged =
            connection && connection == context->connection &&
            screenHost_.activeConnectionLifecycleLocked() == ActiveConnectionLifecycle::ready &&
            screenHost_.activeConnectionGenerationLocked() == context->connectionGeneration;
        capabilities = screenHost_.peerCapabilitiesLocked();
    }
    if (!unchanged || fresh.lease() != context->workspace.lease() ||
        !isHostStartReady(fresh, capabilities, true)) {
        host_.recordDiagnostic("screen", "start", "stale_connection_rejected", "WARN",
                               context->workspace.requestID ? context->workspace.requestID
                                                            : std::optional(fresh.requestID.value_or("none")),
                               {{"reason_code", "workspace_connection_generation_changed"}});
        return refusal(ScreenTransitionCode::invalidWorkspace, host_.screenCoordinator().snapshot(),
                       connectionChangedText,
                       ScreenRejectionKind::workspaceConnectionChangedDuringStart);
    }
    const auto reserved = reserveHostStart(fresh);
    const auto* reservation = std::get_if<ScreenStartReservation>(&reserved);
    if (!reservation) {
        return std::get<ScreenTransition>(reserved);
    }
    screenHost_.emitScreen();

    // The media listener binds the address the peer already reaches this machine on.
    const auto route = context->connection->currentLocalIPv4Route();
    if (!route) {
        const auto error = WorkspaceTransportError::listenerFailed(std::string(noLocalRouteText));
        auto transition = host_.screenCoordinator().completeStop(std::nullopt, &error);
        host_.recordDiagnostic("screen", "route_selection", "failed", "ERROR", reservation->id,
                               {{"reason_code", "active_connection_local_route_unavailable"}});
        screenHost_.emitScreen();
        return transition;
    }
    bool overlay = false;
    {
        std::lock_guard guard(host_.serviceLock());
        overlay = containsWord(screenHost_.peerCapabilitiesLocked(),
                               ProtocolConstants::Capabilities::screenCursorOverlay);
    }
    // A connected peer's address has the local route's family; none means the socket is gone,
    // which the runtime's start then reports like any other failure to serve.
    const auto peer = context->connection->currentRemoteIPv4Route();
    std::optional<ScreenOfferFrame> started;
    bool offerSent = false;
    try {
        watchViewerStream();
        started = runtime_->start(*reservation, route->host, peer ? peer->host : std::string(), overlay,
                                  std::nullopt);
        auto completed = host_.screenCoordinator().completeHostStart(reservation->id, *started);
        if (!completed.applied()) {
            stopRuntimeAfterFailedStart();
            return completed;
        }
        offerSent = true; // from here on the client has the offer, sent or lost with the connection
        context->connection->send(*started);
        {
            std::lock_guard guard(host_.serviceLock());
            host_.tellScreenRooms([](ScreenEvents& room) { room.hostedScreenChangedLocked(); });
        }
        DiagnosticDetails details{
            {"local_address", route->host},
            {"control_listener_port", std::to_string(route->port)},
            {"reason_code", "active_connection_route_bound"},
            {"capture_cursor_enabled", overlay ? "false" : "true"},
            {"cursor_render_source",
             overlay ? "receiver_remote_cursor_overlay" : "host_screen_capture_embedded"},
            {"cursor_diagnostics_enabled", anyRoomRecordsCursorRows(host_) ? "true" : "false"},
        };
        if (const auto display = runtime_->currentDisplayID()) {
            for (auto& [key, value] : topologyDetails(*started, display, overlay)) {
                details[key] = std::move(value);
            }
        }
        host_.recordDiagnostic("screen", "start", started->mode, "INFO", started->screenOperationID,
                               std::move(details));
        armStartDeadline(*started, context->connectionGeneration);
        screenHost_.emitScreen();
        return completed;
    } catch (const std::exception& error) {
        stopRuntimeAfterFailedStart();
        auto transition = host_.screenCoordinator().completeStop(std::nullopt, &error);
        host_.recordDiagnostic("screen", "start", "failed", "ERROR", reservation->id, {}, &error);
        if (!offerSent) {
            // Without an offer the client would go on showing what it showed before.
            try {
                context->connection->send(ScreenStartFailure::state(*reservation, error.what()));
            } catch (const std::exception&) {
                // The client learns of it when the connection goes.
            }
        }
        screenHost_.emitScreen();
        host_.emitNotice(WorkspaceNoticeKind::screenFailed(
            ScreenOrdinaryCopy::classify(std::string(error.what()))));
        return transition;
    }
}

// The share outlives a viewer whose stream breaks (the viewer may reopen it); the
// host's page tells meanwhile that nobody is watching.
void ScreenRoom::watchViewerStream() {
    runtime_->setViewerObserver(
        [this, alive = host_.weakHost()](const std::string& streamID, bool connected) {
            if (const auto held = alive.lock()) {
                viewerStreamChanged(streamID, connected);
            }
        });
}

void ScreenRoom::viewerStreamChanged(const std::string& streamID, bool connected) {
    if (!host_.screenCoordinator().recordViewerStream(streamID, connected)) {
        return;
    }
    const auto offer = host_.screenCoordinator().snapshot().offer;
    host_.recordDiagnostic("screen", "viewer_stream", connected ? "reconnected" : "disconnected", "INFO",
                           offer ? offer->screenOperationID : std::string("none"));
    screenHost_.emitScreen();
}

bool ScreenRoom::receiveHostStartFailure(const ScreenStateFrame& state) {
    const auto workspace = host_.coordinator().current();
    const auto lease = workspace.lease();
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::client || !lease ||
        !ScreenStartFailure::isReport(state, *lease)) {
        return false;
    }
    const auto reason = ScreenOrdinaryCopy::classify(state.message);
    host_.recordDiagnostic("screen", "host_start_failed", "not_started", "WARN", state.screenOperationID,
                           {{"reason_code", reason == ScreenFailureReason::extendScreenCannotGrow
                                                ? "extend_screen_cannot_grow"
                                                : "host_start_failed"}});
    host_.emitNotice(WorkspaceNoticeKind::peerScreenStartFailed(reason));
    return true;
}

void ScreenRoom::stopRuntimeAfterFailedStart() {
    try {
        runtime_->stop("user_stop");
    } catch (const std::exception&) {
        // The start already failed or was refused; that answer is the one that counts.
    }
}

// ---- Stop ----

ScreenTransition
ScreenRoom::stop(std::string_view reason,
                           const std::optional<ScreenOfferFrame>& expectedOffer) {
    std::lock_guard lifecycle(screenHost_.screenStartLifecycleLock());
    if (expectedOffer) {
        auto screen = host_.screenCoordinator().snapshot();
        if (!screen.offer || !(*screen.offer == *expectedOffer)) {
            return refusal(ScreenTransitionCode::staleOperation, std::move(screen),
                           oldStopOfferText, ScreenRejectionKind::stopCompletionStale);
        }
    }
    return stopAssumingScreenStartLifecycleLock(reason, host_.activeConnection());
}

ScreenTransition
ScreenRoom::stopAssumingScreenStartLifecycleLock(std::string_view reason,
                                                           const ConnectionPointer& connection) {
    const auto screen = host_.screenCoordinator().snapshot();
    windowReturn_->cancel(windowReturnStopText);
    if (host_.coordinator().current().localRole != DesktopWorkspaceRole::host) {
        return refusal(ScreenTransitionCode::wrongRole, screen, hostOnlyStopText,
                       ScreenRejectionKind::hostOnlyStop);
    }
    if (screen.phase == ScreenPhase::stopped) {
        return refusal(ScreenTransitionCode::invalidState, screen, alreadyStoppedText,
                       ScreenRejectionKind::alreadyStopped);
    }
    cancelStartDeadline();
    if (screen.offer) {
        screenHost_.announceScreenOperationEnded(screen.offer->screenOperationID);
    }
    host_.screenCoordinator().beginStop();
    host_.tellScreenRooms([&](ScreenEvents& room) { room.screenControlEnds(reason); });
    screenHost_.emitScreen();

    std::optional<std::string> operationID;
    if (screen.offer) {
        operationID = screen.offer->screenOperationID;
    }
    std::optional<VirtualDisplayStreamHostTelemetry> hostTelemetry;
    if (host_.coordinator().current().localRole == DesktopWorkspaceRole::host) {
        hostTelemetry = telemetry();
    }
    const auto details = telemetryDetails(hostTelemetry);
    try {
        if (host_.coordinator().current().localRole == DesktopWorkspaceRole::host) {
            runtime_->stop(reason);
        }
        if (screen.offer) {
            const ScreenStopFrame stop(*screen.offer, std::string(reason));
            {
                std::lock_guard guard(host_.serviceLock());
                recentlyStoppedOffer_ = screen.offer;
            }
            if (connection) {
                connection->send(stop);
            }
        }
    } catch (const std::exception& error) {
        auto transition = host_.screenCoordinator().completeStop(operationID, &error);
        host_.recordDiagnostic("screen", "stop", "failed", "ERROR", operationID, details, &error);
        if (screen.offer && connection) {
            try {
                connection->send(ScreenStateFrame(*screen.offer, "failed",
                                                            std::string(Wire::hostCleanupFailed)));
            } catch (const std::exception&) {
                // The peer learns of the end when the connection goes.
            }
        }
        screenHost_.emitScreen();
        host_.emitNotice(WorkspaceNoticeKind::screenFailed(
            ScreenOrdinaryCopy::classify(std::string(error.what()))));
        return transition;
    }
    auto transition = host_.screenCoordinator().completeStop(operationID);
    {
        std::lock_guard guard(host_.serviceLock());
        host_.tellScreenRooms([](ScreenEvents& room) { room.hostedScreenChangedLocked(); });
    }
    host_.recordDiagnostic("screen", "stop", reason, "INFO", operationID, details);
    screenHost_.emitScreen();
    return transition;
}

ScreenTransition ScreenRoom::requestClientStop(std::string_view reason) {
    auto screen = host_.screenCoordinator().snapshot();
    if (host_.coordinator().current().localRole != DesktopWorkspaceRole::client) {
        return refusal(ScreenTransitionCode::wrongRole, std::move(screen), clientOnlyStopText,
                       ScreenRejectionKind::clientOnlyRemoteStop);
    }
    if (!screen.offer ||
        (screen.phase != ScreenPhase::starting && screen.phase != ScreenPhase::active &&
         screen.phase != ScreenPhase::degraded)) {
        return refusal(ScreenTransitionCode::invalidState, std::move(screen), noRemoteOperationText,
                       ScreenRejectionKind::noRemoteOperationToStop);
    }
    const auto offer = *screen.offer;
    auto began = host_.screenCoordinator().beginStop(true);
    if (!began.applied()) {
        return began;
    }
    host_.featureCoordinator().forceStopControl(ControlMessageKind::stoppedScreenEnded);
    host_.tellScreenRooms([](ScreenEvents& room) { room.screenInputEnds(); });
    host_.tellScreenRooms([](ScreenEvents& room) { room.screenGone(); });
    screenHost_.emitScreen();
    host_.emitFeatures();
    try {
        const auto connection = host_.activeConnection();
        if (!connection) {
            throw WorkspaceTransportError::closed();
        }
        connection->send(ScreenStopFrame(offer, std::string(reason)));
        host_.recordDiagnostic("screen", "client_stop_requested", reason, "INFO", offer.screenOperationID);
        return began;
    } catch (const std::exception& error) {
        auto transition = host_.screenCoordinator().completeStop(offer.screenOperationID, &error);
        screenHost_.emitScreen();
        host_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::screenStopFailed));
        return transition;
    }
}

// ---- Settings and queries ----

ScreenTransition ScreenRoom::selectTargetFPS(std::int64_t fps) {
    auto transition = host_.screenCoordinator().selectTargetFPS(fps);
    screenHost_.emitScreen();
    return transition;
}

ScreenTransition
ScreenRoom::configure(ScreenMode mode,
                                const std::optional<ScreenResolution>& resolution) {
    auto transition = host_.screenCoordinator().configure(host_.coordinator().current(), mode, resolution);
    screenHost_.emitScreen();
    return transition;
}

std::vector<ScreenMode> ScreenRoom::availableModes() const {
    return host_.screenCoordinator().availableModes();
}

ExtendSupport ScreenRoom::extendSupport() const {
    return host_.screenCoordinator().extendSupport();
}

bool ScreenRoom::incomingMediaBlocksHost() const {
    std::lock_guard guard(host_.serviceLock());
    return anyRoomOwnsMediaLocked(host_);
}

bool ScreenRoom::canStartHost() const {
    if (incomingMediaBlocksHost()) {
        return false;
    }
    const auto workspace = host_.coordinator().current();
    bool hasConnection = false;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(host_.serviceLock());
        hasConnection = host_.activeConnectionLocked() && screenHost_.activeConnectionLifecycleLocked() ==
                                                              ActiveConnectionLifecycle::ready;
        capabilities = screenHost_.peerCapabilitiesLocked();
    }
    return isHostStartReady(workspace, capabilities, hasConnection);
}

std::optional<VirtualDisplayStreamHostTelemetry> ScreenRoom::telemetry() const {
    return runtime_->telemetry();
}

std::optional<ScreenOfferFrame>
ScreenRoom::restartHostedStream(const HostedStreamRestart& restart) {
    return runtime_->start(restart.reservation, restart.localHost, restart.peerHost, restart.overlay,
                           restart.screenOperationID);
}

bool ScreenRoom::isHostStartReady(const DesktopWorkspaceSnapshot& workspace,
                                            const std::vector<std::string>& peerCapabilities,
                                            bool hasCurrentConnection) {
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host) {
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

ScreenCoordinator::Reservation
ScreenRoom::reserveHostStart(const DesktopWorkspaceSnapshot& workspace) {
    auto result = [&]() -> ScreenCoordinator::Reservation {
        std::lock_guard guard(host_.serviceLock());
        if (anyRoomOwnsMediaLocked(host_)) {
            return refusal(ScreenTransitionCode::invalidState, host_.screenCoordinator().snapshot(),
                           incomingMediaText, ScreenRejectionKind::receivingAnotherDevicesMedia);
        }
        // The coordinator's lock nests inside the service's.
        return host_.screenCoordinator().reserveHostStart(workspace);
    }();
    if (const auto* refused = std::get_if<ScreenTransition>(&result);
        refused && refused->rejectionKind == ScreenRejectionKind::receivingAnotherDevicesMedia) {
        host_.recordDiagnostic("screen", "start_rejected", "busy", "INFO",
                               workspace.requestID.value_or("none"),
                               {{"reason_code", "incoming_media_owned"}});
    }
    return result;
}

void ScreenRoom::armStartDeadline(const ScreenOfferFrame& offer,
                                            std::uint64_t connectionGeneration) {
    cancelStartDeadline();
    const HostScreenStartDeadline deadline{offer, connectionGeneration, host_.uptime()};
    auto job = [this, alive = host_.weakHost(), deadline] {
        if (const auto held = alive.lock()) {
            expireHostStart(deadline, host_.uptime());
        }
    };
    // Stored before the job is scheduled, so that even a job that runs at once finds its record.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard guard(host_.serviceLock());
        startDeadline_ = deadline;
        startDeadlineJob_ = ScheduledJob{[cancelled] { cancelled->store(true); }};
    }
    host_.recordDiagnostic("screen", "first_render_wait", "starting", "INFO", offer.screenOperationID,
                           {{"timeout_ms", std::string(deadlineTimeoutMilliseconds)}});
    const auto scheduled =
        host_.scheduleAfter(HostScreenStartDeadline::timeout, [cancelled, job = std::move(job)] {
            if (!cancelled->load()) {
                job();
            }
        });
    std::lock_guard guard(host_.serviceLock());
    if (startDeadline_ == deadline && startDeadlineJob_) {
        startDeadlineJob_->cancelJob = [cancelled, scheduled] {
            cancelled->store(true);
            scheduled.cancel();
        };
    } else {
        scheduled.cancel();
    }
}

void ScreenRoom::cancelStartDeadline() {
    std::lock_guard guard(host_.serviceLock());
    if (startDeadlineJob_) {
        startDeadlineJob_->cancel();
        startDeadlineJob_.reset();
    }
    startDeadline_.reset();
}

std::optional<HostScreenStartDeadline> ScreenRoom::startDeadline() const {
    std::lock_guard guard(host_.serviceLock());
    return startDeadline_;
}

bool ScreenRoom::expireHostStart(const HostScreenStartDeadline& deadline, double now) {
    std::lock_guard lifecycle(screenHost_.screenStartLifecycleLock());
    std::optional<HostScreenStartDeadline> stored;
    std::optional<ActiveConnectionLifecycle> connectionLifecycle;
    ConnectionPointer connection;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(host_.serviceLock());
        stored = startDeadline_;
        connectionLifecycle = screenHost_.activeConnectionLifecycleLocked();
        connection = host_.activeConnectionLocked();
        generation = screenHost_.activeConnectionGenerationLocked();
    }
    if (!stored || !(*stored == deadline)) {
        return false;
    }
    if (connectionLifecycle != ActiveConnectionLifecycle::ready || !connection) {
        return false;
    }
    if (!deadline.shouldExpire(host_.screenCoordinator().snapshot(), host_.coordinator().current(),
                               generation, now)) {
        return false;
    }
    const double elapsed = std::trunc((now - deadline.startedAt) * 1000.0);
    host_.recordDiagnostic("screen", "first_render_timeout", "stopping", "WARN",
                           deadline.offer.screenOperationID,
                           {{"reason_code", "screen_first_render_timeout"},
                            {"timeout_ms", std::string(deadlineTimeoutMilliseconds)},
                            {"elapsed_ms", platform::decimal(static_cast<std::int64_t>(elapsed))}});
    const auto transition = stopAssumingScreenStartLifecycleLock("screen_first_render_timeout", connection);
    if (!transition.applied()) {
        return false;
    }
    host_.emitNotice(
        WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::screenStartTimedOut));
    return true;
}

std::optional<std::uint32_t> ScreenRoom::displayID() const {
    const auto start = runtime_->current();
    if (!start) {
        return std::nullopt;
    }
    return start->display.displayID;
}

// ---- Reset for another session ----

void ScreenRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (startDeadlineJob_) {
        startDeadlineJob_->cancel();
    }
    startDeadline_.reset();
    startDeadlineJob_.reset();
    recentlyStoppedOffer_.reset();
}

} // namespace quandrel

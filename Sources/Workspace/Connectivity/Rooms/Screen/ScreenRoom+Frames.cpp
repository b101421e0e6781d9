// The peer's screen frames (offer, state, stop) as the active connection brings
// them, and moving windows back from the Extend display.

#include "Workspace/Connectivity/Rooms/Screen/ScreenRoom.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"

#include "Platform/Text/Text.hpp"

namespace quandrel {

namespace {

constexpr std::string_view noStateOwnerText = "No Screen operation owns this state.";
constexpr std::string_view noStopOwnerText = "No Screen operation owns this stop.";
constexpr std::string_view clientAcceptedText = "Client accepted this exact Screen operation.";

// The recently stopped offer belongs to this very active workspace.
bool stoppedOfferBelongsTo(const std::optional<ScreenOfferFrame>& offer,
                           const DesktopWorkspaceSnapshot& workspace) {
    if (workspace.status != DesktopWorkspaceStatus::active || !workspace.hostDeviceID ||
        !workspace.clientDeviceID || !workspace.requestID || !workspace.endpoint || !workspace.sessionID ||
        !workspace.connectionInstanceID || !offer) {
        return false;
    }
    return offer->requestID == *workspace.requestID && offer->hostDeviceID == *workspace.hostDeviceID &&
           offer->clientDeviceID == *workspace.clientDeviceID && offer->sessionID == *workspace.sessionID &&
           offer->connectionInstanceID == *workspace.connectionInstanceID;
}

} // namespace

bool ScreenRoom::isDuplicateAppliedState(
    const ScreenStateFrame& state,
    const std::optional<ScreenOfferFrame>& recentlyStoppedOffer,
    const DesktopWorkspaceSnapshot& workspace) {
    if (state.state != "stopped" || !stoppedOfferBelongsTo(recentlyStoppedOffer, workspace)) {
        return false;
    }
    try {
        ScreenWireValidator::validateState(state, *recentlyStoppedOffer);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool ScreenRoom::isDuplicateAppliedStop(
    const ScreenStopFrame& stop,
    const std::optional<ScreenOfferFrame>& recentlyStoppedOffer,
    const DesktopWorkspaceSnapshot& workspace) {
    if (!stoppedOfferBelongsTo(recentlyStoppedOffer, workspace)) {
        return false;
    }
    try {
        ScreenWireValidator::validateStop(stop, *recentlyStoppedOffer);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void ScreenRoom::receiveOffer(const ScreenOfferFrame& offer) {
    const auto accepted = host_.screenCoordinator().acceptClientOffer(offer, host_.coordinator().current());
    if (!accepted.applied()) {
        throw WorkspaceWireError::stale(accepted.message);
    }
    const auto available =
        screenHost_.viewerCoordinator().offerAvailable(offer, host_.coordinator().current());
    if (!available.applied()) {
        throw WorkspaceWireError::stale(available.message);
    }
    if (const auto connection = host_.activeConnection()) {
        connection->send(ScreenStateFrame(offer, "accepted", std::string(clientAcceptedText)));
    }
    host_.recordDiagnostic("screen", "offer_received", "viewer_available", "INFO", offer.screenOperationID,
                           {{"listener_port", platform::decimal(static_cast<std::int64_t>(offer.mediaPort))},
                            {"viewer_start_reason", "automatic_inline"}});
    screenHost_.emitScreen();
    screenHost_.emitViewer();
}

void ScreenRoom::receiveState(const ScreenStateFrame& state) {
    // One snapshot: a stop completing on another thread between two reads would leave
    // an answer seen with its offer but not as stopping, and unrecorded.
    const auto screen = host_.screenCoordinator().snapshot();
    const auto& current = screen.offer;
    if (!current) {
        std::optional<ScreenOfferFrame> recentlyStopped;
        {
            std::lock_guard guard(host_.serviceLock());
            recentlyStopped = recentlyStoppedOffer_;
        }
        if (isDuplicateAppliedState(state, recentlyStopped, host_.coordinator().current())) {
            host_.recordDiagnostic("screen", "stop_acknowledgement", "duplicate_ignored", "INFO",
                                   state.screenOperationID);
            return;
        }
        if (receiveHostStartFailure(state)) {
            return;
        }
        throw WorkspaceWireError::stale(std::string(noStateOwnerText));
    }
    const auto& offer = *current;
    ScreenWireValidator::validateState(state, offer);

    if (state.state == "active") {
        {
            std::lock_guard lifecycle(screenHost_.screenStartLifecycleLock());
            const auto confirmed = host_.screenCoordinator().confirmFirstRenderedFrame(state);
            if (!confirmed.applied()) {
                throw WorkspaceWireError::stale(confirmed.message);
            }
            cancelStartDeadline();
        }
        host_.featureCoordinator().screenAvailability(offer.screenOperationID,
                                                      host_.coordinator().current().localRole);
        host_.recordDiagnostic("screen", "first_render", "active", "INFO", offer.screenOperationID);
        screenHost_.emitScreen();
        host_.emitFeatures();
    } else if (state.state == "stopped") {
        // Only the client asks the host for a stop that this answers.
        if (host_.coordinator().current().localRole != DesktopWorkspaceRole::client) {
            // The peer's answer to this host's own stop, come before the stop completed
            // here: the same acknowledgement as when it comes after.
            if (screen.phase == ScreenPhase::stopping) {
                host_.recordDiagnostic("screen", "stop_acknowledgement", "duplicate_ignored", "INFO",
                                       state.screenOperationID);
            }
            return;
        }
        host_.featureCoordinator().forceStopControl(ControlMessageKind::stoppedScreenEnded);
        host_.tellScreenRooms([](ScreenEvents& room) { room.screenInputEnds(); });
        {
            std::lock_guard guard(host_.serviceLock());
            recentlyStoppedOffer_ = offer;
        }
        const auto completed = host_.screenCoordinator().completeStop(offer.screenOperationID);
        if (!completed.applied()) {
            throw WorkspaceWireError::stale(completed.message);
        }
        host_.tellScreenRooms([](ScreenEvents& room) { room.screenGone(); });
        host_.recordDiagnostic("screen", "client_stop_completed", "stopped", "INFO", offer.screenOperationID);
        screenHost_.emitScreen();
        host_.emitFeatures();
    } else if (state.state == "failed") {
        if (host_.coordinator().current().localRole == DesktopWorkspaceRole::host) {
            std::lock_guard lifecycle(screenHost_.screenStartLifecycleLock());
            stopAssumingScreenStartLifecycleLock("remote_failure", host_.activeConnection());
            return;
        }
        host_.featureCoordinator().forceStopControl(ControlMessageKind::stoppedScreenInterrupted);
        host_.tellScreenRooms([](ScreenEvents& room) { room.screenGone(); });
        const auto error = WorkspaceTransportError::connectionFailed(state.message);
        host_.screenCoordinator().completeStop(offer.screenOperationID, &error);
        screenHost_.emitScreen();
        host_.emitFeatures();
    }
}

void ScreenRoom::receiveStop(const ScreenStopFrame& stop) {
    const auto current = host_.screenCoordinator().snapshot().offer;
    std::optional<ScreenOfferFrame> recentlyStopped;
    {
        std::lock_guard guard(host_.serviceLock());
        recentlyStopped = recentlyStoppedOffer_;
    }
    if (!current) {
        if (isDuplicateAppliedStop(stop, recentlyStopped, host_.coordinator().current())) {
            host_.recordDiagnostic("screen", "stop_acknowledgement", "duplicate_ignored", "INFO",
                                   stop.screenOperationID);
            return;
        }
        throw WorkspaceWireError::stale(std::string(noStopOwnerText));
    }
    const auto& offer = *current;
    ScreenWireValidator::validateStop(stop, offer);

    screenHost_.announceScreenOperationEnded(offer.screenOperationID);
    host_.featureCoordinator().forceStopControl(ControlMessageKind::stoppedScreenEnded);
    host_.tellScreenRooms([](ScreenEvents& room) { room.screenInputEnds(); });
    // Only the viewing side sends a stop to the host.
    const auto began = host_.screenCoordinator().beginStop(host_.coordinator().current().localRole ==
                                                           DesktopWorkspaceRole::host);
    if (!began.applied()) {
        throw WorkspaceWireError::stale(began.message);
    }
    screenHost_.emitScreen();

    std::optional<VirtualDisplayStreamHostTelemetry> hostTelemetry;
    if (host_.coordinator().current().localRole == DesktopWorkspaceRole::host) {
        hostTelemetry = telemetry();
    }
    const auto details = telemetryDetails(hostTelemetry);
    try {
        if (host_.coordinator().current().localRole == DesktopWorkspaceRole::host) {
            // The peer's reason is its own; the stream is released as a user stop.
            runtime_->stop("user_stop");
        }
        {
            std::lock_guard guard(host_.serviceLock());
            recentlyStoppedOffer_ = offer;
        }
        const auto completed = host_.screenCoordinator().completeStop(offer.screenOperationID);
        if (!completed.applied()) {
            throw WorkspaceWireError::stale(completed.message);
        }
        if (const auto connection = host_.activeConnection()) {
            connection->send(ScreenStateFrame(offer, "stopped", std::string(Wire::hostStopped)));
        }
    } catch (const std::exception& error) {
        host_.screenCoordinator().completeStop(offer.screenOperationID, &error);
        host_.recordDiagnostic("screen", "remote_stop", "failed", "ERROR", offer.screenOperationID, details,
                               &error);
        if (const auto connection = host_.activeConnection()) {
            try {
                connection->send(
                    ScreenStateFrame(offer, "failed", std::string(Wire::hostCleanupFailed)));
            } catch (const std::exception&) {
                // The error below is what counts.
            }
        }
        throw;
    }
    host_.recordDiagnostic("screen", "remote_stop", stop.reason, "INFO", offer.screenOperationID, details);
    host_.tellScreenRooms([](ScreenEvents& room) { room.screenGone(); });
    screenHost_.emitScreen();
    host_.emitFeatures();
}

// ---- Window return ----

WindowReturnSnapshot ScreenRoom::windowReturnSnapshot() const {
    return windowReturn_->snapshot();
}

WindowReturnTransition ScreenRoom::previewWindowReturn() {
    const auto displayID = runtime_->currentDisplayID();
    if (!displayID) {
        auto snapshot = windowReturn_->snapshot();
        return {WindowReturnCode::invalidScreen, std::move(snapshot),
                "There is no Extend display to confirm."};
    }
    const auto transition = windowReturn_->preview(host_.coordinator().current(),
                                                   host_.screenCoordinator().snapshot(), *displayID);
    const auto& snapshot = transition.snapshot;
    host_.recordDiagnostic(
        "window_return", "preview", transition.applied() ? "confirming" : "rejected", "INFO",
        snapshot.operationID,
        {{"screen_operation_id", snapshot.screenOperationID.value_or("none")},
         {"candidate_count", platform::decimal(static_cast<std::uint64_t>(snapshot.candidates.size()))},
         {"reason_code", std::string(toString(transition.code))}});
    return transition;
}

WindowReturnTransition ScreenRoom::confirmWindowReturn(std::string_view operationID) {
    const auto displayID = runtime_->currentDisplayID();
    if (!displayID) {
        auto snapshot = windowReturn_->snapshot();
        return {WindowReturnCode::staleOperation, std::move(snapshot),
                "The Extend display is gone; this operation was cancelled safely."};
    }
    const auto transition = windowReturn_->confirm(operationID, host_.coordinator().current(),
                                                   host_.screenCoordinator().snapshot(), *displayID);
    const auto& snapshot = transition.snapshot;
    host_.recordDiagnostic("window_return", "complete", toString(snapshot.phase), "INFO",
                           std::string(operationID),
                           {{"moved_count", platform::decimal(snapshot.movedCount)},
                            {"failed_count", platform::decimal(snapshot.failedCount)},
                            {"reason_code", std::string(toString(transition.code))}});
    return transition;
}

void ScreenRoom::cancelWindowReturn(std::string_view reason) {
    windowReturn_->cancel(reason);
    host_.recordDiagnostic("window_return", "cancel", "cancelled", "INFO", std::nullopt,
                           {{"reason_code", std::string(reason)}});
}

} // namespace quandrel

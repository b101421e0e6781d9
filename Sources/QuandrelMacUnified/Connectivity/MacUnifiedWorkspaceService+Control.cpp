// Pointer control of the peer's screen or of this one, on the service: the host
// admits a request, the user decides, the client asks and sends samples, and
// either side stops. Input frames themselves go through the feature dispatch.

#include "Platform/Clock/Clock.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <cmath>
#include <limits>

namespace quandrel {

namespace {

using WireError = MacUnifiedWorkspaceWireError;
using ControlPhase = MacUnifiedControlPhase;
using ControlKind = MacUnifiedControlMessageKind;

constexpr std::string_view notHostText =
    "Control request reached a Workspace that is not owned by this Host.";
constexpr std::string_view capabilitiesText =
    "Current Workspace capabilities do not allow this Client to send Control input.";
constexpr std::string_view requesterText = "Control requester does not match the current Workspace Client.";
constexpr std::string_view screenOperationText =
    "Control request does not match the current Host Screen operation.";
constexpr std::string_view screenInactiveText =
    "Control request arrived before the current Host Screen became active.";
constexpr std::string_view disabledText = "Host disabled incoming Control requests.";
constexpr std::string_view busyText = "Another Control operation owns the current Screen.";
constexpr std::string_view allowedText = "Host allowed pointer control.";
constexpr std::string_view accessibilityText = "Accessibility permission is required.";
constexpr std::string_view deniedText = "Host denied control.";

bool isOngoing(ControlPhase phase) {
    return phase == ControlPhase::pendingApproval || phase == ControlPhase::awaitingDecision ||
           phase == ControlPhase::active;
}

double unitInterval(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

void MacUnifiedWorkspaceService::receiveControlRequest(const MacUnifiedControlRequestFrame& request) {
    const auto workspace = coordinator_->current();
    if (workspace.localRole != MacDesktopWorkspaceRole::host) {
        throw WireError::stale(std::string(notHostText));
    }
    const auto features = featureCoordinator_->snapshot();
    if (!features.capabilities.canHostControl) {
        throw WireError::stale(std::string(capabilitiesText));
    }
    if (!workspace.clientDeviceID || *workspace.clientDeviceID != request.requesterDeviceID) {
        throw WireError::stale(std::string(requesterText));
    }
    const auto screen = screenCoordinator_->snapshot();
    if (!screen.offer || screen.offer->screenOperationID != request.screenOperationID) {
        throw WireError::stale(std::string(screenOperationText));
    }
    if (screen.phase != MacUnifiedScreenPhase::active) {
        throw WireError::stale(std::string(screenInactiveText));
    }
    bool enabled = true;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        enabled = controlRequestsEnabled_;
        connection = activeConnection_;
    }
    const auto refuse = [&](std::string_view message) {
        const MacUnifiedOperationOwner owner(workspace, request.operationID);
        if (connection) {
            connection->send(MacUnifiedControlStateFrame(owner, request.screenOperationID, "denied",
                                                         std::string(message), std::nullopt));
        }
    };
    if (!enabled) {
        refuse(disabledText);
        recordDiagnostic("control", "request", "disabled", "INFO", request.operationID);
        return;
    }
    if (isOngoing(features.control.phase)) {
        refuse(busyText); // the operation that owns the screen keeps it
        return;
    }
    featureCoordinator_->controlRequested(request.operationID, request.screenOperationID, true);
    controlLatencyTelemetry_->reset();
    {
        std::lock_guard guard(lock_);
        lastCursorDiagnosticAt_.reset();
        lastControlLatencyDiagnosticAt_.reset();
    }
    recordDiagnostic("control", "request", "received", "INFO", request.operationID);
}

bool MacUnifiedWorkspaceService::decideControl(bool allowed) {
    const auto workspace = coordinator_->current();
    const auto control = featureCoordinator_->snapshot().control;
    if (workspace.localRole != MacDesktopWorkspaceRole::host ||
        control.phase != ControlPhase::awaitingDecision || !control.operationID ||
        !control.screenOperationID) {
        return false;
    }
    const auto& operationID = *control.operationID;
    const auto& screenOperationID = *control.screenOperationID;
    const auto screenActiveForControl = [&](const MacUnifiedScreenSnapshot& screen) {
        return screen.phase == MacUnifiedScreenPhase::active && screen.offer &&
               screen.offer->screenOperationID == screenOperationID;
    };

    std::string state = "denied";
    std::string message(deniedText);
    std::optional<MacUnifiedScreenOfferFrame> offer;
    if (allowed) {
        const auto screen = screenCoordinator_->snapshot();
        if (!screenActiveForControl(screen)) {
            recordDiagnostic("control", "decision", "inactive_screen_ignored", "INFO", operationID);
            return false;
        }
        offer = screen.offer;
        state = "active";
        message = std::string(allowedText);
        if (!controlInjector_->isAccessibilityAllowed() &&
            !controlInjector_->requestAccessibilityIfNeeded()) {
            state = "failed";
            message = std::string(accessibilityText);
        }
    }

    // The user's answer and the permission check took time: act only if nothing moved.
    const auto freshWorkspace = coordinator_->current();
    const auto freshControl = featureCoordinator_->snapshot().control;
    bool unchanged = freshControl.phase == ControlPhase::awaitingDecision &&
                     freshControl.operationID == control.operationID &&
                     freshControl.screenOperationID == control.screenOperationID &&
                     freshWorkspace.requestID == workspace.requestID &&
                     freshWorkspace.sessionID == workspace.sessionID &&
                     freshWorkspace.connectionInstanceID == workspace.connectionInstanceID;
    if (unchanged && allowed) {
        const auto screen = screenCoordinator_->snapshot();
        unchanged = screenActiveForControl(screen) && screen.offer == offer;
    }
    if (!unchanged) {
        recordDiagnostic("control", "decision", "stale_ignored", "INFO", operationID);
        return false;
    }

    std::optional<MacUnifiedOperationOwner> owner;
    try {
        owner.emplace(freshWorkspace, operationID);
    } catch (const std::exception&) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        try {
            connection->send(
                MacUnifiedControlStateFrame(*owner, screenOperationID, state, message, std::nullopt));
        } catch (const std::exception&) {
            return false; // the request still waits and can be decided again
        }
    }
    auto phase = ControlPhase::denied;
    auto kind = ControlKind::denied;
    if (state == "active") {
        phase = ControlPhase::active;
        kind = ControlKind::active;
    } else if (state == "failed") {
        phase = ControlPhase::failed;
        kind = ControlKind::failed;
    }
    try {
        featureCoordinator_->controlState(operationID, screenOperationID, phase, kind);
    } catch (const std::exception&) {
        return false;
    }
    recordDiagnostic("control", "decision", state, "INFO", operationID);
    emitFeatures();
    return state == "active";
}

void MacUnifiedWorkspaceService::setControlRequestsEnabled(bool enabled) {
    {
        std::lock_guard guard(lock_);
        controlRequestsEnabled_ = enabled;
    }
    if (!enabled && featureCoordinator_->snapshot().control.phase == ControlPhase::awaitingDecision) {
        (void)decideControl(false);
    }
}

bool MacUnifiedWorkspaceService::requestControl() {
    const auto workspace = coordinator_->current();
    const auto features = featureCoordinator_->snapshot();
    const auto phase = features.control.phase;
    if (workspace.localRole != MacDesktopWorkspaceRole::client || !features.capabilities.canRequestControl ||
        !(phase == ControlPhase::available || phase == ControlPhase::stopped ||
          phase == ControlPhase::denied || phase == ControlPhase::failed)) {
        return false;
    }
    const auto screen = screenCoordinator_->snapshot();
    if (!screen.offer) {
        return false;
    }
    const auto screenOperationID = screen.offer->screenOperationID;
    const auto operationID = "control-" + platform::Uuid::random().lowercaseString();
    std::optional<MacUnifiedOperationOwner> owner;
    try {
        owner.emplace(workspace, operationID);
    } catch (const std::exception&) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        try {
            connection->send(MacUnifiedControlRequestFrame(*owner, screenOperationID, identity_.deviceID));
        } catch (const std::exception&) {
            return false;
        }
    }
    featureCoordinator_->controlRequested(operationID, screenOperationID, false);
    recordDiagnostic("control", "request", "sent", "INFO", operationID);
    emitFeatures();
    return true;
}

bool MacUnifiedWorkspaceService::sendControlPointer(std::string_view phase, double x, double y) {
    const auto workspace = coordinator_->current();
    const auto control = featureCoordinator_->snapshot().control;
    if (workspace.localRole != MacDesktopWorkspaceRole::client || control.phase != ControlPhase::active ||
        !control.operationID || !control.screenOperationID) {
        return false;
    }
    std::optional<MacUnifiedOperationOwner> owner;
    try {
        owner.emplace(workspace, *control.operationID);
    } catch (const std::exception&) {
        return false;
    }
    std::uint64_t eventID = 0;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        eventID = ++controlEventID_;
        connection = activeConnection_;
    }
    const auto uptime = platform::monotonicNanoseconds();
    const auto timestampNs = static_cast<std::int64_t>(std::min<std::uint64_t>(
        uptime, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    const MacUnifiedControlInputFrame frame(*owner, *control.screenOperationID, eventID, std::string(phase),
                                            unitInterval(x), unitInterval(y), timestampNs);
    if (!connection) {
        return true;
    }
    try {
        connection->send(frame);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool MacUnifiedWorkspaceService::stopControl(std::string_view reason) {
    const auto control = featureCoordinator_->snapshot().control;
    if (!isOngoing(control.phase) || !control.operationID || !control.screenOperationID) {
        return false;
    }
    const auto& operationID = *control.operationID;
    const auto& screenOperationID = *control.screenOperationID;
    const auto workspace = coordinator_->current();
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    try {
        featureCoordinator_->controlState(operationID, screenOperationID, ControlPhase::stopped,
                                          ControlKind::stopped);
    } catch (const std::exception&) {
        return false; // another operation took its place meanwhile
    }
    recordControlLatencyDiagnostic(operationID, true, now());
    controlInjector_->stop();
    recordDiagnostic("control", "local_stop", "completed", "INFO", operationID,
                     {{"screen_operation_id", screenOperationID},
                      {"reason_code", std::string(reason)},
                      {"control_phase", "stopped"}});
    emitFeatures();

    bool stopsSignaturePad = false;
    {
        std::lock_guard guard(lock_);
        stopsSignaturePad = currentSignaturePadOffer_ &&
                            currentSignaturePadOffer_->parentScreenOperationID == screenOperationID;
    }
    if (stopsSignaturePad) {
        stopSignaturePad("connection_lost", true, std::nullopt);
    }

    if (connection) {
        try {
            const MacUnifiedOperationOwner owner(workspace, operationID);
            connection->send(MacUnifiedControlStopFrame(owner, screenOperationID, identity_.deviceID,
                                                        std::string(reason)));
        } catch (const std::exception& error) {
            recordDiagnostic("control", "stop_notification", "failed", "WARN", operationID,
                             {{"screen_operation_id", screenOperationID}, {"control_phase", "stopped"}},
                             &error);
        }
    }
    return true;
}

} // namespace quandrel

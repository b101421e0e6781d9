// Pointer control on either side of a workspace: the host admits a request, the
// user decides, the client asks and sends samples, and either side stops; the
// host posts the peer's input and measures it. Rows never follow the locale.

#include "Workspace/Connectivity/Rooms/Control/ControlRoom.hpp"
#include "Workspace/Connectivity/Rooms/ScreenEvents.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace quandrel {

namespace {

using WireError = WorkspaceWireError;
using ControlKind = ControlMessageKind;

// Wire constants: the words of the states and errors sent to the peer, not
// interface text (Text/ holds that).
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
constexpr std::string_view pointerUnavailableText =
    "Host cannot drive its pointer: it needs an X11 session with XTEST or its desktop's remote desktop portal.";
constexpr std::string_view deniedText = "Host denied control.";
constexpr std::string_view desktopDeniedText = "Host declined control in its desktop's dialog.";
constexpr std::string_view otherScreenText = "Host chose another screen than the shared one in its desktop's dialog.";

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


constexpr std::string_view controlInputStaleText = "Control input arrived before Host Allow or after Stop.";
constexpr std::string_view controlDisplayText = "Current Screen display is unavailable for Control.";

constexpr auto controlLatencyInterval = std::chrono::milliseconds(1000);
constexpr auto cursorMoveInterval = std::chrono::milliseconds(250);
constexpr std::string_view unavailable = "unavailable";

std::string fixed4(double value) {
    return platform::fixedDecimal(value, 4);
}

std::string optionalFixed4(const std::optional<double>& value) {
    return value ? fixed4(*value) : std::string(unavailable);
}

struct MappedPoint {
    std::string x;
    std::string y;
};

MappedPoint mapped(const std::optional<platform::Rect>& frame, double x, double y) {
    if (!frame) {
        return {std::string(unavailable), std::string(unavailable)};
    }
    return {fixed4(frame->origin.x + frame->size.width * x),
            fixed4(frame->origin.y + frame->size.height * y)};
}

// Both timestamps come from the peer: a difference that does not fit is not given.
std::string timestampDelta(std::int64_t first, std::int64_t last) {
    std::int64_t delta = 0;
    if (__builtin_sub_overflow(last, first, &delta)) {
        return std::string(unavailable);
    }
    return std::to_string(delta);
}

// Entries win over the display details on equal keys.
DiagnosticDetails merged(DiagnosticDetails base, const DiagnosticDetails& entries) {
    for (const auto& [key, value] : entries) {
        base[key] = value;
    }
    return base;
}

bool environmentEnables(const ControlRoom::Environment& environment, std::string_view name) {
    const auto entry = environment.find(std::string(name));
    return entry != environment.end() && entry->second == "1";
}

template <class Value> bool isOneOf(Value value, std::initializer_list<Value> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

} // namespace

ControlRoom::ControlRoom(WorkspaceRoomHost& host,
                                             ControlRoomHost& controlHost,
                                             std::unique_ptr<ControlInjector> injector,
                                             const Environment& environment)
    : host_(host), controlHost_(controlHost), injector_(std::move(injector)),
      cursorDiagnosticsEnabled_(environmentEnables(environment, cursorDiagnosticsVariable)) {}


void ControlRoom::receiveRequest(const ControlRequestFrame& request) {
    const auto workspace = host_.coordinator().current();
    if (workspace.localRole != DesktopWorkspaceRole::host) {
        throw WireError::stale(std::string(notHostText));
    }
    const auto features = host_.featureCoordinator().snapshot();
    if (!features.capabilities.canHostControl) {
        throw WireError::stale(std::string(capabilitiesText));
    }
    if (!workspace.clientDeviceID || *workspace.clientDeviceID != request.requesterDeviceID) {
        throw WireError::stale(std::string(requesterText));
    }
    const auto screen = host_.screenCoordinator().snapshot();
    if (!screen.offer || screen.offer->screenOperationID != request.screenOperationID) {
        throw WireError::stale(std::string(screenOperationText));
    }
    if (screen.phase != ScreenPhase::active) {
        throw WireError::stale(std::string(screenInactiveText));
    }
    bool enabled = true;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        enabled = requestsEnabled_;
        connection = host_.activeConnectionLocked();
    }
    const auto refuse = [&](std::string_view message) {
        const OperationOwner owner(workspace, request.operationID);
        if (connection) {
            connection->send(ControlStateFrame(owner, request.screenOperationID, "denied",
                                                         std::string(message), std::nullopt));
        }
    };
    if (!enabled) {
        refuse(disabledText);
        host_.recordDiagnostic("control", "request", "disabled", "INFO", request.operationID);
        return;
    }
    if (isOngoing(features.control.phase)) {
        refuse(busyText); // the operation that owns the screen keeps it
        return;
    }
    host_.featureCoordinator().controlRequested(request.operationID, request.screenOperationID, true);
    latencyTelemetry_->reset();
    {
        std::lock_guard guard(host_.serviceLock());
        lastCursorDiagnosticAt_.reset();
        lastLatencyDiagnosticAt_.reset();
    }
    host_.recordDiagnostic("control", "request", "received", "INFO", request.operationID);
}

bool ControlRoom::decide(bool allowed) {
    const auto workspace = host_.coordinator().current();
    const auto control = host_.featureCoordinator().snapshot().control;
    if (workspace.localRole != DesktopWorkspaceRole::host ||
        control.phase != ControlPhase::awaitingDecision || !control.operationID ||
        !control.screenOperationID) {
        return false;
    }
    const auto& operationID = *control.operationID;
    const auto& screenOperationID = *control.screenOperationID;
    const auto screenActiveForControl = [&](const ScreenSnapshot& screen) {
        return screen.phase == ScreenPhase::active && screen.offer &&
               screen.offer->screenOperationID == screenOperationID;
    };

    std::string state = "denied";
    std::string message(deniedText);
    std::optional<std::string> reasonCode;
    auto deniedKind = ControlKind::denied;
    std::optional<ScreenOfferFrame> offer;
    if (allowed) {
        const auto screen = host_.screenCoordinator().snapshot();
        if (!screenActiveForControl(screen)) {
            host_.recordDiagnostic("control", "decision", "inactive_screen_ignored", "INFO", operationID);
            return false;
        }
        offer = screen.offer;
        state = "active";
        message = std::string(allowedText);
        // Input must land on the shared display, not merely somewhere.
        const auto displayID =
            host_.askScreenRooms([](const ScreenEvents& room) { return room.hostedScreenDisplayID(); });
        switch (injector_->askForInputIfNeeded(displayID)) {
        case platform::InputTrustAnswer::granted:
            break;
        case platform::InputTrustAnswer::refusedByUser:
            // The user's own answer, given in the desktop's dialog after Allow.
            state = "denied";
            message = std::string(desktopDeniedText);
            reasonCode = "declined_in_desktop_dialog";
            break;
        case platform::InputTrustAnswer::otherScreenChosen:
            state = "denied";
            message = std::string(otherScreenText);
            reasonCode = "other_screen_chosen_in_desktop_dialog";
            deniedKind = ControlKind::deniedOtherScreen;
            break;
        case platform::InputTrustAnswer::unavailable:
            state = "failed";
            message = std::string(pointerUnavailableText);
            break;
        }
    }

    // The user's answer and the permission check took time: act only if nothing moved.
    const auto freshWorkspace = host_.coordinator().current();
    const auto freshControl = host_.featureCoordinator().snapshot().control;
    bool unchanged = freshControl.phase == ControlPhase::awaitingDecision &&
                     freshControl.operationID == control.operationID &&
                     freshControl.screenOperationID == control.screenOperationID &&
                     freshWorkspace.requestID == workspace.requestID &&
                     freshWorkspace.sessionID == workspace.sessionID &&
                     freshWorkspace.connectionInstanceID == workspace.connectionInstanceID;
    if (unchanged && allowed) {
        const auto screen = host_.screenCoordinator().snapshot();
        unchanged = screenActiveForControl(screen) && screen.offer == offer;
    }
    if (!unchanged) {
        host_.recordDiagnostic("control", "decision", "stale_ignored", "INFO", operationID);
        return false;
    }

    std::optional<OperationOwner> owner;
    try {
        owner.emplace(freshWorkspace, operationID);
    } catch (const std::exception&) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (connection) {
        try {
            connection->send(
                ControlStateFrame(*owner, screenOperationID, state, message, std::nullopt));
        } catch (const std::exception&) {
            return false; // the request still waits and can be decided again
        }
    }
    auto phase = ControlPhase::denied;
    auto kind = deniedKind;
    if (state == "active") {
        phase = ControlPhase::active;
        kind = ControlKind::active;
    } else if (state == "failed") {
        phase = ControlPhase::failed;
        kind = ControlKind::failed;
    }
    try {
        host_.featureCoordinator().controlState(operationID, screenOperationID, phase, kind);
    } catch (const std::exception&) {
        return false;
    }
    host_.recordDiagnostic("control", "decision", state, "INFO", operationID,
                           reasonCode ? DiagnosticDetails{{"reason_code", *reasonCode}} : DiagnosticDetails{});
    host_.emitFeatures();
    return state == "active";
}

void ControlRoom::setRequestsEnabled(bool enabled) {
    {
        std::lock_guard guard(host_.serviceLock());
        requestsEnabled_ = enabled;
    }
    if (!enabled && host_.featureCoordinator().snapshot().control.phase == ControlPhase::awaitingDecision) {
        (void)decide(false);
    }
}

bool ControlRoom::request() {
    const auto workspace = host_.coordinator().current();
    const auto features = host_.featureCoordinator().snapshot();
    const auto phase = features.control.phase;
    if (workspace.localRole != DesktopWorkspaceRole::client || !features.capabilities.canRequestControl ||
        !(phase == ControlPhase::available || phase == ControlPhase::stopped ||
          phase == ControlPhase::denied || phase == ControlPhase::failed)) {
        return false;
    }
    const auto screen = host_.screenCoordinator().snapshot();
    if (!screen.offer) {
        return false;
    }
    const auto screenOperationID = screen.offer->screenOperationID;
    const auto operationID = "control-" + platform::Uuid::random().lowercaseString();
    std::optional<OperationOwner> owner;
    try {
        owner.emplace(workspace, operationID);
    } catch (const std::exception&) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (connection) {
        try {
            connection->send(ControlRequestFrame(*owner, screenOperationID, host_.identity().deviceID));
        } catch (const std::exception&) {
            return false;
        }
    }
    host_.featureCoordinator().controlRequested(operationID, screenOperationID, false);
    host_.recordDiagnostic("control", "request", "sent", "INFO", operationID);
    host_.emitFeatures();
    return true;
}

bool ControlRoom::sendPointer(std::string_view phase, double x, double y) {
    const auto workspace = host_.coordinator().current();
    const auto control = host_.featureCoordinator().snapshot().control;
    if (workspace.localRole != DesktopWorkspaceRole::client || control.phase != ControlPhase::active ||
        !control.operationID || !control.screenOperationID) {
        return false;
    }
    std::optional<OperationOwner> owner;
    try {
        owner.emplace(workspace, *control.operationID);
    } catch (const std::exception&) {
        return false;
    }
    std::uint64_t eventID = 0;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        eventID = ++eventID_;
        connection = host_.activeConnectionLocked();
    }
    const auto uptime = platform::monotonicNanoseconds();
    const auto timestampNs = static_cast<std::int64_t>(std::min<std::uint64_t>(
        uptime, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    const ControlInputFrame frame(*owner, *control.screenOperationID, eventID, std::string(phase),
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

bool ControlRoom::stop(std::string_view reason) {
    const auto control = host_.featureCoordinator().snapshot().control;
    if (!isOngoing(control.phase) || !control.operationID || !control.screenOperationID) {
        return false;
    }
    const auto& operationID = *control.operationID;
    const auto& screenOperationID = *control.screenOperationID;
    const auto workspace = host_.coordinator().current();
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    try {
        host_.featureCoordinator().controlState(operationID, screenOperationID, ControlPhase::stopped,
                                          ControlKind::stopped);
    } catch (const std::exception&) {
        return false; // another operation took its place meanwhile
    }
    recordLatencyDiagnostic(operationID, true, host_.now());
    injector_->stop();
    host_.recordDiagnostic("control", "local_stop", "completed", "INFO", operationID,
                     {{"screen_operation_id", screenOperationID},
                      {"reason_code", std::string(reason)},
                      {"control_phase", "stopped"}});
    host_.emitFeatures();

    controlHost_.announceScreenOperationEnded(screenOperationID);

    if (connection) {
        try {
            const OperationOwner owner(workspace, operationID);
            connection->send(ControlStopFrame(owner, screenOperationID, host_.identity().deviceID,
                                                        std::string(reason)));
        } catch (const std::exception& error) {
            host_.recordDiagnostic("control", "stop_notification", "failed", "WARN", operationID,
                             {{"screen_operation_id", screenOperationID}, {"control_phase", "stopped"}},
                             &error);
        }
    }
    return true;
}


bool ControlRoom::receiveState(const ControlStateFrame& state) {
    const auto features = host_.featureCoordinator().snapshot();
    if (state.state == "active" && features.control.operationID == state.operationID &&
        features.control.screenOperationID == state.screenOperationID &&
        isOneOf(features.control.phase, {ControlPhase::stopped, ControlPhase::denied, ControlPhase::failed})) {
        host_.recordDiagnostic("control", "state", "terminal_active_ignored", "INFO", state.operationID,
                               {{"screen_operation_id", state.screenOperationID}});
        return false;
    }
    auto phase = ControlPhase::failed;
    auto kind = ControlKind::failed;
    if (state.state == "active") {
        phase = ControlPhase::active;
        kind = ControlKind::active;
    } else if (state.state == "denied") {
        // The host's own refusals in its desktop's dialog, told by their words.
        phase = ControlPhase::denied;
        kind = state.message == desktopDeniedText ? ControlKind::deniedInDesktopDialog
               : state.message == otherScreenText ? ControlKind::deniedOtherScreen
                                                  : ControlKind::denied;
    } else if (state.state == "stopped") {
        phase = ControlPhase::stopped;
        kind = ControlKind::stopped;
    }
    host_.featureCoordinator().controlState(state.operationID, state.screenOperationID, phase, kind);
    return true;
}

void ControlRoom::receiveStop(const ControlStopFrame& stop) {
    controlHost_.announceScreenOperationEnded(stop.screenOperationID);
    host_.featureCoordinator().controlState(stop.operationID, stop.screenOperationID, ControlPhase::stopped,
                                            ControlKind::stoppedByPeer);
    recordLatencyDiagnostic(stop.operationID, true, host_.now());
    injector_->stop();
}

bool ControlRoom::receiveInput(const ControlInputFrame& input) {
    return receiveInput(input.operationID, input.screenOperationID, &input, nullptr);
}

bool ControlRoom::receiveInput(const ControlInputBatchFrame& batch) {
    return receiveInput(batch.operationID, batch.screenOperationID, nullptr, &batch);
}

bool ControlRoom::receiveInput(const std::string& operationID, const std::string& screenOperationID,
                                         const ControlInputFrame* input,
                                         const ControlInputBatchFrame* batch) {
    const auto workspace = host_.coordinator().current();
    const auto features = host_.featureCoordinator().snapshot();
    if (workspace.localRole != DesktopWorkspaceRole::host ||
        features.control.phase != ControlPhase::active || features.control.operationID != operationID ||
        features.control.screenOperationID != screenOperationID) {
        throw WireError::stale(std::string(controlInputStaleText));
    }
    if (controlHost_.pointerHeldByAnotherRoom()) {
        return false; // the pen owns the pointer while a signature is taken
    }
    const auto displayID =
        host_.askScreenRooms([](const ScreenEvents& room) { return room.hostedScreenDisplayID(); });
    if (!displayID) {
        throw WireError::malformed(std::string(controlDisplayText));
    }
    const std::uint32_t targetDisplayID = *displayID;
    if (input) {
        recordCursorDiagnostic(*input, targetDisplayID);
    } else {
        recordCursorDiagnostic(*batch, targetDisplayID);
    }
    std::int64_t coalesced = 0;
    if (batch) {
        coalesced = ControlInjector::planMobileBatchForPointerInjection(batch->samples)
                        .coalescedMoveSampleCount;
    }
    const auto startedAt = platform::monotonicNanoseconds(); // the injection alone is measured
    if (batch) {
        injector_->apply(*batch, targetDisplayID);
    } else {
        injector_->apply(*input, targetDisplayID);
    }
    const auto injectedAt = platform::monotonicNanoseconds();
    if (batch) {
        latencyTelemetry_->recordBatch(coalesced);
    }
    latencyTelemetry_->recordHostReceiveToInject(injectedAt >= startedAt ? injectedAt - startedAt : 0);
    recordLatencyDiagnostic(operationID, false, host_.now());
    return true;
}

void ControlRoom::clearLocked() {
    eventID_ = 0;
    lastCursorDiagnosticAt_.reset();
    lastLatencyDiagnosticAt_.reset();
}

void ControlRoom::releaseInput() {
    injector_->stop();
    latencyTelemetry_->reset();
}

void ControlRoom::recordLatencyDiagnostic(const std::string& operationID, bool force, TimePoint at) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (!force && lastLatencyDiagnosticAt_ && at >= *lastLatencyDiagnosticAt_ &&
            at - *lastLatencyDiagnosticAt_ < controlLatencyInterval) {
            return;
        }
        lastLatencyDiagnosticAt_ = at;
    }
    const auto latency = latencyTelemetry_->snapshot();
    DiagnosticDetails details{
        {"sample_count", std::to_string(latency.sampleCount)},
        {"host_receive_to_inject_p50_ms", optionalFixed4(latency.p50Milliseconds)},
        {"host_receive_to_inject_p95_ms", optionalFixed4(latency.p95Milliseconds)},
        {"host_receive_to_inject_max_ms", optionalFixed4(latency.maximumMilliseconds)},
        {"batch_count", std::to_string(latency.batchCount)},
        {"coalesced_move_sample_count", std::to_string(latency.coalescedMoveSampleCount)},
        {"clock_domain", "mac_host_monotonic"},
    };
    host_.recordDiagnostic("control_latency", "host_injection", "measured", "INFO", operationID,
                           std::move(details));
}

bool ControlRoom::passCursorThrottle(bool onlyMoves, TimePoint at) {
    std::lock_guard guard(host_.serviceLock());
    if (onlyMoves && lastCursorDiagnosticAt_ && at >= *lastCursorDiagnosticAt_ &&
        at - *lastCursorDiagnosticAt_ < cursorMoveInterval) {
        return false;
    }
    lastCursorDiagnosticAt_ = at;
    return true;
}

void ControlRoom::recordCursorDiagnostic(const ControlInputFrame& frame,
                                                   std::optional<std::uint32_t> targetDisplayID) {
    if (!cursorDiagnosticsEnabled_ || !passCursorThrottle(frame.phase == "moved", host_.now())) {
        return;
    }
    const auto frameRect = ControlInjector::targetFrame(targetDisplayID);
    const auto point = mapped(frameRect, frame.x, frame.y);
    auto details = merged(ControlInjector::displayDiagnosticDetails(targetDisplayID),
                          {
                              {"coordinate_space", "legacy_desktop_pointer"},
                              {"input_phase", frame.phase},
                              {"input_event_id", std::to_string(frame.eventID)},
                              {"input_timestamp_ns", std::to_string(frame.timestampNs)},
                              {"input_x", fixed4(frame.x)},
                              {"input_y", fixed4(frame.y)},
                              {"mapped_x", point.x},
                              {"mapped_y", point.y},
                          });
    host_.recordDiagnostic("cursor_transform", "input_sample", frame.phase, "INFO", frame.operationID,
                     std::move(details));
}

void ControlRoom::recordCursorDiagnostic(const ControlInputBatchFrame& frame,
                                                   std::optional<std::uint32_t> targetDisplayID) {
    if (frame.samples.empty() || !cursorDiagnosticsEnabled_) {
        return;
    }
    const auto& first = frame.samples.front();
    const auto& last = frame.samples.back();
    if (!passCursorThrottle(first.phase == "moved" && last.phase == "moved", host_.now())) {
        return;
    }
    const auto frameRect = ControlInjector::targetFrame(targetDisplayID);
    const auto firstPoint = mapped(frameRect, first.x, first.y);
    const auto lastPoint = mapped(frameRect, last.x, last.y);
    auto details =
        merged(ControlInjector::displayDiagnosticDetails(targetDisplayID),
               {
                   {"coordinate_space", "mobile_top_left"},
                   {"sample_count", std::to_string(frame.samples.size())},
                   {"first_phase", first.phase},
                   {"last_phase", last.phase},
                   {"first_event_id", std::to_string(first.eventID)},
                   {"last_event_id", std::to_string(last.eventID)},
                   {"first_timestamp_ns", std::to_string(first.timestampNs)},
                   {"last_timestamp_ns", std::to_string(last.timestampNs)},
                   {"first_input_x", fixed4(first.x)},
                   {"first_input_y", fixed4(first.y)},
                   {"last_input_x", fixed4(last.x)},
                   {"last_input_y", fixed4(last.y)},
                   {"wire_delta_x", fixed4(last.x - first.x)},
                   {"wire_delta_y", fixed4(last.y - first.y)},
                   {"wire_delta_timestamp_ns", timestampDelta(first.timestampNs, last.timestampNs)},
                   {"first_mapped_x", firstPoint.x},
                   {"first_mapped_y", firstPoint.y},
                   {"last_mapped_x", lastPoint.x},
                   {"last_mapped_y", lastPoint.y},
               });
    host_.recordDiagnostic("cursor_transform", "input_batch", last.phase, "INFO", frame.operationID,
                     std::move(details));
}

// ---- Reset for another session ----

void ControlRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    eventID_ = 0;
    lastCursorDiagnosticAt_.reset();
    lastLatencyDiagnosticAt_.reset();
    latencyTelemetry_->reset();
}

} // namespace quandrel

#include "HarnessKit/BridgeClient/InputCanvasUIState.hpp"

#include "Platform/Core/EnumWords.hpp"
#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <limits>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<InputCanvasPhase, 5> phaseWords = {{
    {InputCanvasPhase::ready, "ready"},
    {InputCanvasPhase::active, "active"},
    {InputCanvasPhase::degradedLatency, "degraded_latency"},
    {InputCanvasPhase::stopped, "stopped"},
    {InputCanvasPhase::unavailable, "unavailable"},
}};

constexpr platform::EnumWordTable<InputCanvasStopReason, 5> stopReasonWords = {{
    {InputCanvasStopReason::userStop, "user_stop"},
    {InputCanvasStopReason::canvasExit, "canvas_exit"},
    {InputCanvasStopReason::appBackgrounded, "app_backgrounded"},
    {InputCanvasStopReason::sessionLost, "session_lost"},
    {InputCanvasStopReason::receiverStopRequest, "receiver_stop_request"},
}};

constexpr platform::EnumWordTable<InputCanvasStopReason, 5> stopReasonSummaries = {{
    {InputCanvasStopReason::userStop, "Input capture stopped by the visible Stop action."},
    {InputCanvasStopReason::canvasExit, "Input capture stopped because the canvas was left."},
    {InputCanvasStopReason::appBackgrounded,
     "Input capture stopped because the app moved to the background."},
    {InputCanvasStopReason::sessionLost,
     "Input capture stopped because the Bridge Session went offline."},
    {InputCanvasStopReason::receiverStopRequest,
     "Input capture stopped because Windows requested a stop."},
}};

constexpr std::string_view nonIPadReason = "Input telemetry is available on iPad and Mac beta surfaces.";
constexpr std::string_view activeSummary = "Input telemetry is active over the Bridge Session input channel.";

bool has(const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::int64_t count(const InputEventDiagnosticsSnapshot& diagnostics, InputEventSource source) {
    const auto found = diagnostics.countBySource.find(source);
    return found == diagnostics.countBySource.end() ? 0 : found->second;
}

} // namespace

std::string_view toString(InputCanvasPhase phase) {
    return platform::enumWord(phaseWords, phase);
}
std::optional<InputCanvasPhase> parseInputCanvasPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}
std::string_view toString(InputCanvasStopReason reason) {
    return platform::enumWord(stopReasonWords, reason);
}
std::optional<InputCanvasStopReason> parseInputCanvasStopReason(std::string_view rawValue) {
    return platform::parseEnumWord(stopReasonWords, rawValue);
}
std::string_view summary(InputCanvasStopReason reason) {
    return platform::enumWord(stopReasonSummaries, reason);
}

InputCanvasError::InputCanvasError(Case kind, InputCanvasPhase phase, std::string description)
    : Error(std::move(description)), kind(kind), phase(phase) {}

InputCanvasError InputCanvasError::cannotStartFromState(InputCanvasPhase phase) {
    return {Case::cannotStartFromState, phase,
            "Input Canvas cannot start from state " + std::string(toString(phase)) + "."};
}

InputCanvasError InputCanvasError::notCapturing(InputCanvasPhase phase) {
    return {Case::notCapturing, phase,
            "Input Canvas is not currently capturing events: " + std::string(toString(phase)) + "."};
}

std::int64_t p95Milliseconds(std::int64_t p95LatencyUs) {
    // (us + 999) / 1000 without forming us + 999 where it would pass the largest value.
    if (p95LatencyUs > std::numeric_limits<std::int64_t>::max() - 999) {
        return p95LatencyUs / 1000 + (p95LatencyUs % 1000 != 0 ? 1 : 0);
    }
    return (p95LatencyUs + 999) / 1000;
}

InputCanvasUIState InputCanvasUIState::from(const ClientIdentity& identity,
                                                      const BridgeHubState& bridgeHub) {
    const auto& caps = identity.capabilities;
    InputCanvasUIState state;
    state.sourceCapabilities = caps;
    state.receiverCapabilities = bridgeHub.capabilities;
    state.targetStatus =
        bridgeHub.selectedEndpoint ? bridgeHub.selectedEndpoint->displayName : std::string("Windows");

    std::optional<std::string> reason;
    std::string primary = "View requirements";
    if (identity.platform != ClientPlatform::iPadOS && identity.platform != ClientPlatform::macOS) {
        reason = std::string(nonIPadReason);
    } else if (!bridgeHub.isOnline()) {
        reason = "Reconnect the Bridge Session before starting Input Canvas.";
        primary = "Pair or reconnect";
    } else if (!bridgeHub.advertises("input.receive")) {
        reason = "The Windows session is online but has not advertised input.receive.";
    } else if (!has(caps, "input.touch") && !has(caps, "input.pencil") && !has(caps, "input.pointer")) {
        reason = "This Apple client has not advertised input capability.";
    }

    if (reason) {
        state.phase = InputCanvasPhase::unavailable;
        state.stoppedReason = reason;
        state.summary = *reason;
        state.canvasText = "Input telemetry unavailable";
        state.primaryActionTitle = primary;
        state.secondaryActionTitle = "Troubleshoot";
        state.canTroubleshoot = true;
        state.touchStatus = has(caps, "input.pointer") ? "Pointer available"
                            : has(caps, "input.touch") ? "Available"
                                                       : "Unavailable";
        state.pencilStatus = has(caps, "input.pencil") ? "Available" : "Unavailable";
        return state;
    }

    state.phase = InputCanvasPhase::ready;
    state.sessionId = bridgeHub.sessionId;
    state.summary = identity.platform == ClientPlatform::macOS
                        ? "Use the Mac pointer surface with an explicit Input telemetry session."
                        : "Use touch or Apple Pencil with an explicit Input telemetry session.";
    state.canvasText = "Input telemetry ready";
    state.primaryActionTitle = "Start Input";
    state.isStartEnabled = true;
    state.touchStatus = has(caps, "input.pointer") ? "Pointer ready"
                        : has(caps, "input.touch") ? "Ready"
                                                   : "Unavailable";
    state.pencilStatus = has(caps, "input.pencil") ? "Available" : "No Pencil detected";
    return state;
}

InputCanvasUIState InputCanvasUIState::unavailableOnNonIPad() {
    InputCanvasUIState state;
    state.phase = InputCanvasPhase::unavailable;
    state.stoppedReason = std::string(nonIPadReason);
    state.summary = std::string(nonIPadReason);
    state.canvasText = "Input telemetry unavailable";
    state.primaryActionTitle = "View requirements";
    state.secondaryActionTitle = "Troubleshoot";
    state.canTroubleshoot = true;
    state.touchStatus = "Unavailable";
    state.pencilStatus = "Unavailable";
    state.targetStatus = "Windows";
    return state;
}

InputCanvasUIState InputCanvasUIState::active(std::string_view newInputSessionId,
                                                        std::int64_t startedAt) const {
    if (phase != InputCanvasPhase::ready && phase != InputCanvasPhase::stopped) {
        throw InputCanvasError::cannotStartFromState(phase);
    }
    std::string trimmed = platform::trimWhitespaceAndNewlines(newInputSessionId);
    InputCanvasUIState next = *this;
    next.phase = InputCanvasPhase::active;
    next.inputSessionId = trimmed.empty() ? std::string(defaultInputSessionId) : std::move(trimmed);
    next.p95LatencyMs.reset();
    next.eventCount = 0;
    next.lastAckEventId.reset();
    next.startedAtNs = startedAt;
    next.stoppedReason.reset();
    next.summary = std::string(activeSummary);
    next.canvasText = "Input telemetry active\nP95 pending - 0 events";
    next.primaryActionTitle = "Stop";
    next.secondaryActionTitle.reset();
    next.isStartEnabled = false;
    next.isStopVisible = true;
    next.canTroubleshoot = false;
    next.touchStatus = has(sourceCapabilities, "input.pointer") ? "Pointer active" : "Active";
    next.pencilStatus = has(sourceCapabilities, "input.pencil") ? "Available" : "No Pencil detected";
    return next;
}

InputCanvasUIState InputCanvasUIState::updating(const InputEventDiagnosticsSnapshot& diagnostics,
                                                          std::int64_t degradedThresholdMs) const {
    const std::int64_t p95 = p95Milliseconds(diagnostics.p95LatencyUs);
    const bool degraded = p95 >= degradedThresholdMs || diagnostics.outOfOrderCount > 0;
    InputCanvasUIState next = *this;
    next.phase = degraded ? InputCanvasPhase::degradedLatency : InputCanvasPhase::active;
    next.p95LatencyMs = p95;
    next.eventCount = diagnostics.eventCount;
    next.lastAckEventId = diagnostics.highestEventId;
    next.stoppedReason.reset();
    next.summary =
        degraded ? "Input latency is high. Keep Stop visible and troubleshoot Wi-Fi, distance, or bandwidth."
                 : std::string(activeSummary);
    next.canvasText = "Input telemetry active\nP95 " + platform::decimal(p95) + " ms - " +
                      platform::decimal(diagnostics.eventCount) + " events";
    next.primaryActionTitle = "Stop";
    next.secondaryActionTitle = degraded ? std::optional<std::string>("Troubleshoot") : std::nullopt;
    next.isStartEnabled = false;
    next.isStopVisible = true;
    next.canTroubleshoot = degraded;
    const bool pointer = has(sourceCapabilities, "input.pointer");
    const bool pencil = has(sourceCapabilities, "input.pencil");
    next.touchStatus = count(diagnostics, InputEventSource::mouse) > 0   ? "Pointer verified"
                       : pointer                                         ? "Pointer ready"
                       : count(diagnostics, InputEventSource::touch) > 0 ? "Active"
                                                                         : "Ready";
    next.pencilStatus = pencil && count(diagnostics, InputEventSource::pencil) > 0 ? "Verified"
                        : pencil                                                   ? "Available"
                                                                                   : "No Pencil detected";
    return next;
}

InputCanvasUIState InputCanvasUIState::stopped(InputCanvasStopReason reason,
                                                         const BridgeHubState& bridgeHub) const {
    const bool restart = bridgeHub.isOnline() && bridgeHub.advertises("input.receive");
    InputCanvasUIState next = *this;
    next.phase = InputCanvasPhase::stopped;
    next.stoppedReason = std::string(toString(reason));
    next.summary = std::string(quandrel::summary(reason));
    next.canvasText = "Input telemetry stopped";
    next.primaryActionTitle = restart ? "Start Input" : "Pair or reconnect";
    next.secondaryActionTitle = restart ? std::nullopt : std::optional<std::string>("Troubleshoot");
    next.isStartEnabled = restart;
    next.isStopVisible = false;
    next.canTroubleshoot = !restart;
    next.receiverCapabilities = bridgeHub.capabilities;
    next.touchStatus = has(sourceCapabilities, "input.pointer") ? "Pointer stopped" : "Stopped";
    next.pencilStatus = has(sourceCapabilities, "input.pencil") ? "Stopped" : "No Pencil detected";
    if (bridgeHub.selectedEndpoint) {
        next.targetStatus = bridgeHub.selectedEndpoint->displayName;
    }
    return next;
}

InputCanvasUIState
InputCanvasUIState::troubleshootingGuidance(const BridgeHubState& bridgeHub) const {
    const std::string guidance =
        bridgeHub.isOnline()
            ? "Check that Windows advertises input.receive, keep the Apple client awake, and retry "
              "only from the visible Start Input action."
            : "Pair or reconnect to Windows before starting Input Canvas. Background capture and "
              "Windows input injection are not claimed.";
    InputCanvasUIState next = *this;
    next.summary = guidance;
    next.canvasText = "Input troubleshooting\n" + guidance;
    if (bridgeHub.sessionId) {
        next.sessionId = bridgeHub.sessionId;
    }
    next.receiverCapabilities = bridgeHub.capabilities;
    next.canTroubleshoot = true;
    if (bridgeHub.selectedEndpoint) {
        next.targetStatus = bridgeHub.selectedEndpoint->displayName;
    }
    return next;
}

} // namespace quandrel

#pragma once

// The surface on which a client produces touch, pencil and pointer input for a
// Windows host, with the telemetry shown beside it. Plain values: each operation
// returns a complete new record; only starting checks the phase it comes from.

#include "Platform/Core/Error.hpp"
#include "Core/Input/InputEventSenderCore.hpp"
#include "Core/Protocol/ClientIdentity.hpp"
#include "HarnessKit/BridgeClient/BridgeHubState.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class InputCanvasPhase { ready, active, degradedLatency, stopped, unavailable };

namespace InputCanvasPhases {
inline constexpr std::array allCases = {InputCanvasPhase::ready, InputCanvasPhase::active,
                                        InputCanvasPhase::degradedLatency,
                                        InputCanvasPhase::stopped, InputCanvasPhase::unavailable};
}

std::string_view toString(InputCanvasPhase phase);
std::optional<InputCanvasPhase> parseInputCanvasPhase(std::string_view rawValue);

enum class InputCanvasStopReason {
    userStop,
    canvasExit,
    appBackgrounded,
    sessionLost,
    receiverStopRequest
};

namespace InputCanvasStopReasons {
inline constexpr std::array allCases = {
    InputCanvasStopReason::userStop, InputCanvasStopReason::canvasExit,
    InputCanvasStopReason::appBackgrounded, InputCanvasStopReason::sessionLost,
    InputCanvasStopReason::receiverStopRequest};
}

std::string_view toString(InputCanvasStopReason reason);
std::optional<InputCanvasStopReason> parseInputCanvasStopReason(std::string_view rawValue);
std::string_view summary(InputCanvasStopReason reason);

class InputCanvasError : public Error {
public:
    enum class Case { cannotStartFromState, notCapturing };

    Case kind;
    InputCanvasPhase phase;

    static InputCanvasError cannotStartFromState(InputCanvasPhase phase);
    // Raised by the callers that feed telemetry outside active and degradedLatency.
    static InputCanvasError notCapturing(InputCanvasPhase phase);

    bool operator==(const InputCanvasError& other) const {
        return kind == other.kind && phase == other.phase;
    }

private:
    InputCanvasError(Case kind, InputCanvasPhase phase, std::string description);
};

// Whole milliseconds, rounded up from non-negative microseconds; never overflows.
std::int64_t p95Milliseconds(std::int64_t p95LatencyUs);

struct InputCanvasUIState {
    static constexpr std::string_view defaultInputSessionId = "input-session-001";

    InputCanvasPhase phase = InputCanvasPhase::unavailable;
    std::optional<std::string> inputSessionId;
    std::optional<std::string> sessionId;
    std::vector<std::string> sourceCapabilities;
    std::vector<std::string> receiverCapabilities;
    std::optional<std::int64_t> p95LatencyMs;
    std::int64_t eventCount = 0;
    std::optional<std::uint64_t> lastAckEventId;
    std::optional<std::int64_t> startedAtNs;
    std::optional<std::string> stoppedReason;
    std::string summary;
    std::string canvasText;
    std::string primaryActionTitle;
    std::optional<std::string> secondaryActionTitle;
    bool isStartEnabled = false;
    bool isStopVisible = false;
    bool canTroubleshoot = false;
    std::string touchStatus;
    std::string pencilStatus;
    std::string targetStatus;

    static InputCanvasUIState from(const ClientIdentity& identity,
                                        const BridgeHubState& bridgeHub);
    static InputCanvasUIState unavailableOnNonIPad();

    // Throws cannotStartFromState unless the phase is ready or stopped.
    InputCanvasUIState active(std::string_view inputSessionId, std::int64_t startedAtNs) const;
    InputCanvasUIState updating(const InputEventDiagnosticsSnapshot& diagnostics,
                                     std::int64_t degradedThresholdMs) const;
    InputCanvasUIState stopped(InputCanvasStopReason reason,
                                    const BridgeHubState& bridgeHub) const;
    InputCanvasUIState troubleshootingGuidance(const BridgeHubState& bridgeHub) const;

    bool operator==(const InputCanvasUIState&) const = default;
};

} // namespace quandrel

#pragma once

// The surface on which a client produces touch, pencil and pointer input for a
// Windows host, with the telemetry shown beside it. Plain values: each operation
// returns a complete new record; only starting checks the phase it comes from.

#include "Platform/Core/Error.hpp"
#include "QuandrelApple/Input/InputEventSenderCore.hpp"
#include "QuandrelApple/Protocol/AppleClientIdentity.hpp"
#include "QuandrelHarnessKit/BridgeClient/MacBridgeHubState.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

enum class AppleInputCanvasPhase { ready, active, degradedLatency, stopped, unavailable };

namespace AppleInputCanvasPhases {
inline constexpr std::array allCases = {AppleInputCanvasPhase::ready, AppleInputCanvasPhase::active,
                                        AppleInputCanvasPhase::degradedLatency,
                                        AppleInputCanvasPhase::stopped, AppleInputCanvasPhase::unavailable};
}

std::string_view toString(AppleInputCanvasPhase phase);
std::optional<AppleInputCanvasPhase> parseAppleInputCanvasPhase(std::string_view rawValue);

enum class AppleInputCanvasStopReason {
    userStop,
    canvasExit,
    appBackgrounded,
    sessionLost,
    receiverStopRequest
};

namespace AppleInputCanvasStopReasons {
inline constexpr std::array allCases = {
    AppleInputCanvasStopReason::userStop, AppleInputCanvasStopReason::canvasExit,
    AppleInputCanvasStopReason::appBackgrounded, AppleInputCanvasStopReason::sessionLost,
    AppleInputCanvasStopReason::receiverStopRequest};
}

std::string_view toString(AppleInputCanvasStopReason reason);
std::optional<AppleInputCanvasStopReason> parseAppleInputCanvasStopReason(std::string_view rawValue);
std::string_view summary(AppleInputCanvasStopReason reason);

class AppleInputCanvasError : public Error {
public:
    enum class Case { cannotStartFromState, notCapturing };

    Case kind;
    AppleInputCanvasPhase phase;

    static AppleInputCanvasError cannotStartFromState(AppleInputCanvasPhase phase);
    // Raised by the callers that feed telemetry outside active and degradedLatency.
    static AppleInputCanvasError notCapturing(AppleInputCanvasPhase phase);

    bool operator==(const AppleInputCanvasError& other) const {
        return kind == other.kind && phase == other.phase;
    }

private:
    AppleInputCanvasError(Case kind, AppleInputCanvasPhase phase, std::string description);
};

// Whole milliseconds, rounded up from non-negative microseconds; never overflows.
std::int64_t p95Milliseconds(std::int64_t p95LatencyUs);

struct AppleInputCanvasUIState {
    static constexpr std::string_view defaultInputSessionId = "input-session-001";

    AppleInputCanvasPhase phase = AppleInputCanvasPhase::unavailable;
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

    static AppleInputCanvasUIState from(const AppleClientIdentity& identity,
                                        const MacBridgeHubState& bridgeHub);
    static AppleInputCanvasUIState unavailableOnNonIPad();

    // Throws cannotStartFromState unless the phase is ready or stopped.
    AppleInputCanvasUIState active(std::string_view inputSessionId, std::int64_t startedAtNs) const;
    AppleInputCanvasUIState updating(const InputEventDiagnosticsSnapshot& diagnostics,
                                     std::int64_t degradedThresholdMs) const;
    AppleInputCanvasUIState stopped(AppleInputCanvasStopReason reason,
                                    const MacBridgeHubState& bridgeHub) const;
    AppleInputCanvasUIState troubleshootingGuidance(const MacBridgeHubState& bridgeHub) const;

    bool operator==(const AppleInputCanvasUIState&) const = default;
};

} // namespace quandrel

#pragma once

// The screen feature's state values: its phase, the snapshot the coordinator holds
// and hands out, the answer to each operation, and the reasons a share failed.

#include "QuandrelMacUnified/Screen/MacUnifiedScreenWire.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

enum class MacUnifiedScreenPhase { stopped, starting, active, degraded, stopping, failed };

namespace MacUnifiedScreenPhases {
inline constexpr std::array allCases = {MacUnifiedScreenPhase::stopped,  MacUnifiedScreenPhase::starting,
                                        MacUnifiedScreenPhase::active,   MacUnifiedScreenPhase::degraded,
                                        MacUnifiedScreenPhase::stopping, MacUnifiedScreenPhase::failed};
}

std::string_view toString(MacUnifiedScreenPhase phase);
std::optional<MacUnifiedScreenPhase> parseMacUnifiedScreenPhase(std::string_view rawValue);

// Why a share failed, as the user is told.
enum class MacUnifiedScreenFailureReason {
    permissionNeeded,
    extendDisplayUnavailable,
    connectionInterrupted,
    generic
};

struct MacUnifiedScreenSnapshot {
    MacUnifiedScreenPhase phase = MacUnifiedScreenPhase::stopped;
    std::int64_t targetFPS = 0;
    std::optional<MacUnifiedScreenOfferFrame> offer; // the exact offer of the current operation
    std::optional<std::string> lastError;

    // The settings may not change while a share starts, runs or stops.
    bool settingsLocked() const {
        return phase == MacUnifiedScreenPhase::starting || phase == MacUnifiedScreenPhase::active ||
               phase == MacUnifiedScreenPhase::degraded || phase == MacUnifiedScreenPhase::stopping;
    }

    bool operator==(const MacUnifiedScreenSnapshot&) const = default;
};

enum class MacUnifiedScreenTransitionCode {
    applied,
    invalidWorkspace,
    wrongRole,
    invalidState,
    staleOperation,
    unsupportedMode,
};

struct MacUnifiedScreenTransition {
    MacUnifiedScreenTransitionCode code = MacUnifiedScreenTransitionCode::invalidState;
    MacUnifiedScreenSnapshot snapshot;
    std::string message;

    bool applied() const { return code == MacUnifiedScreenTransitionCode::applied; }
    bool operator==(const MacUnifiedScreenTransition&) const = default;
};

} // namespace quandrel

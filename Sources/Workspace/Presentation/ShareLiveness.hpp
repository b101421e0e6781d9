#pragma once

// Whether this computer's outgoing screen share still produces frames; evaluated
// about once a second by the application model.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quandrel {

enum class MacShareLivenessState { hidden, updating, stalled };

namespace MacShareLivenessStates {
inline constexpr std::array allCases = {MacShareLivenessState::hidden, MacShareLivenessState::updating,
                                        MacShareLivenessState::stalled};
}

std::string_view toString(MacShareLivenessState state);
std::optional<MacShareLivenessState> parseMacShareLivenessState(std::string_view rawValue);

struct MacShareLivenessObservation {
    std::uint64_t frameCount = 0; // the counter when it last advanced, or when observation began
    double lastAdvancedAt = 0;    // seconds of the caller's monotonic clock at that moment
    double effectivePacketFPS = 0;

    bool operator==(const MacShareLivenessObservation&) const = default;
};

struct MacShareLivenessDecision {
    MacShareLivenessState state = MacShareLivenessState::hidden;
    std::optional<MacShareLivenessObservation> observation; // give back as `previous`; absent when hidden
    double timeSinceLastAdvance = 0;                        // 0 unless the counter stood still

    double effectivePacketFPS() const { return observation ? observation->effectivePacketFPS : 0; }

    static constexpr MacShareLivenessDecision hidden() { return {}; }

    bool operator==(const MacShareLivenessDecision&) const = default;
};

namespace MacShareLivenessResolver {

inline constexpr double stallThreshold = 3.0; // seconds

MacShareLivenessDecision resolve(bool screenActive, std::uint64_t frameCount,
                                 const std::optional<MacShareLivenessObservation>& previous,
                                 double now) noexcept;

} // namespace MacShareLivenessResolver

} // namespace quandrel

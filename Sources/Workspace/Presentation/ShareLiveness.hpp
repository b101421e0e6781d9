#pragma once

// Whether this computer's outgoing screen share still produces frames; evaluated
// about once a second by the application model.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quandrel {

enum class ShareLivenessState { hidden, updating, stalled };

namespace ShareLivenessStates {
inline constexpr std::array allCases = {ShareLivenessState::hidden, ShareLivenessState::updating,
                                        ShareLivenessState::stalled};
}

std::string_view toString(ShareLivenessState state);
std::optional<ShareLivenessState> parseShareLivenessState(std::string_view rawValue);

struct ShareLivenessObservation {
    std::uint64_t frameCount = 0; // the counter when it last advanced, or when observation began
    double lastAdvancedAt = 0;    // seconds of the caller's monotonic clock at that moment
    double effectivePacketFPS = 0;

    bool operator==(const ShareLivenessObservation&) const = default;
};

struct ShareLivenessDecision {
    ShareLivenessState state = ShareLivenessState::hidden;
    std::optional<ShareLivenessObservation> observation; // give back as `previous`; absent when hidden
    double timeSinceLastAdvance = 0;                        // 0 unless the counter stood still

    double effectivePacketFPS() const { return observation ? observation->effectivePacketFPS : 0; }

    static constexpr ShareLivenessDecision hidden() { return {}; }

    bool operator==(const ShareLivenessDecision&) const = default;
};

namespace ShareLivenessResolver {

inline constexpr double stallThreshold = 3.0; // seconds

ShareLivenessDecision resolve(bool screenActive, std::uint64_t frameCount,
                                 const std::optional<ShareLivenessObservation>& previous,
                                 double now) noexcept;

} // namespace ShareLivenessResolver

} // namespace quandrel

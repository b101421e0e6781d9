#include "QuandrelMacUnified/Presentation/MacShareLiveness.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacShareLivenessState, 3> livenessWords = {{
    {MacShareLivenessState::hidden, "hidden"},
    {MacShareLivenessState::updating, "updating"},
    {MacShareLivenessState::stalled, "stalled"},
}};

} // namespace

std::string_view toString(MacShareLivenessState state) {
    return platform::enumWord(livenessWords, state);
}

std::optional<MacShareLivenessState> parseMacShareLivenessState(std::string_view rawValue) {
    return platform::parseEnumWord(livenessWords, rawValue);
}

namespace MacShareLivenessResolver {

MacShareLivenessDecision resolve(bool screenActive, std::uint64_t frameCount,
                                 const std::optional<MacShareLivenessObservation>& previous,
                                 double now) noexcept {
    if (!screenActive) {
        return MacShareLivenessDecision::hidden();
    }
    if (!previous) {
        return {MacShareLivenessState::updating, MacShareLivenessObservation{frameCount, now, 0}, 0};
    }
    if (frameCount > previous->frameCount) {
        const double elapsed = now - previous->lastAdvancedAt;
        const double rate = elapsed > 0 ? static_cast<double>(frameCount - previous->frameCount) / elapsed
                                        : previous->effectivePacketFPS;
        return {MacShareLivenessState::updating, MacShareLivenessObservation{frameCount, now, rate}, 0};
    }
    // Standing still, or a counter that went back: keep the old observation.
    const double sinceAdvance = now - previous->lastAdvancedAt;
    const double stood = sinceAdvance >= 0 ? sinceAdvance : 0;
    return {stood >= stallThreshold ? MacShareLivenessState::stalled : MacShareLivenessState::updating,
            previous, stood};
}

} // namespace MacShareLivenessResolver

} // namespace quandrel

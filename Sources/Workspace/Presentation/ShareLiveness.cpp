#include "Workspace/Presentation/ShareLiveness.hpp"

#include "Platform/Core/EnumWords.hpp"

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ShareLivenessState, 3> livenessWords = {{
    {ShareLivenessState::hidden, "hidden"},
    {ShareLivenessState::updating, "updating"},
    {ShareLivenessState::stalled, "stalled"},
}};

} // namespace

std::string_view toString(ShareLivenessState state) {
    return platform::enumWord(livenessWords, state);
}

std::optional<ShareLivenessState> parseShareLivenessState(std::string_view rawValue) {
    return platform::parseEnumWord(livenessWords, rawValue);
}

namespace ShareLivenessResolver {

ShareLivenessDecision resolve(bool screenActive, std::uint64_t frameCount,
                                 const std::optional<ShareLivenessObservation>& previous,
                                 double now) noexcept {
    if (!screenActive) {
        return ShareLivenessDecision::hidden();
    }
    if (!previous) {
        return {ShareLivenessState::updating, ShareLivenessObservation{frameCount, now, 0}, 0};
    }
    if (frameCount > previous->frameCount) {
        const double elapsed = now - previous->lastAdvancedAt;
        const double rate = elapsed > 0 ? static_cast<double>(frameCount - previous->frameCount) / elapsed
                                        : previous->effectivePacketFPS;
        return {ShareLivenessState::updating, ShareLivenessObservation{frameCount, now, rate}, 0};
    }
    // Standing still, or a counter that went back: keep the old observation.
    const double sinceAdvance = now - previous->lastAdvancedAt;
    const double stood = sinceAdvance >= 0 ? sinceAdvance : 0;
    return {stood >= stallThreshold ? ShareLivenessState::stalled : ShareLivenessState::updating,
            previous, stood};
}

} // namespace ShareLivenessResolver

} // namespace quandrel

#pragma once

// How much of this computer's screen the peer can see right now.

#include "Workspace/Screen/Screen+Values.hpp"
#include "Workspace/Screen/Screen.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

enum class ScreenExposure { notShared, mirroringMainDisplay, extendedDesktopOnly };

namespace ScreenExposures {
inline constexpr std::array allCases = {ScreenExposure::notShared, ScreenExposure::mirroringMainDisplay,
                                        ScreenExposure::extendedDesktopOnly};
}

std::string_view toString(ScreenExposure exposure);
std::optional<ScreenExposure> parseScreenExposure(std::string_view rawValue);
bool revealsMainDisplay(ScreenExposure exposure);

namespace ScreenExposureResolver {

inline constexpr std::array liveScreenPhases = {ScreenPhase::active,
                                                ScreenPhase::degraded};

// Only a live share exposes anything; Extend shows the added desktop alone.
ScreenExposure exposure(ScreenPhase phase, ScreenMode mode) noexcept;

} // namespace ScreenExposureResolver

} // namespace quandrel

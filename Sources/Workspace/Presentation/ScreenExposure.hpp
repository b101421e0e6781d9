#pragma once

// How much of this computer's screen the peer can see right now.

#include "QuandrelMacUnified/Screen/MacUnifiedScreen+Values.hpp"
#include "QuandrelMacUnified/Screen/MacUnifiedScreen.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace quandrel {

enum class MacScreenExposure { notShared, mirroringMainDisplay, extendedDesktopOnly };

namespace MacScreenExposures {
inline constexpr std::array allCases = {MacScreenExposure::notShared, MacScreenExposure::mirroringMainDisplay,
                                        MacScreenExposure::extendedDesktopOnly};
}

std::string_view toString(MacScreenExposure exposure);
std::optional<MacScreenExposure> parseMacScreenExposure(std::string_view rawValue);
bool revealsMainDisplay(MacScreenExposure exposure);

namespace MacScreenExposureResolver {

inline constexpr std::array liveScreenPhases = {MacUnifiedScreenPhase::active,
                                                MacUnifiedScreenPhase::degraded};

// Only a live share exposes anything; Extend shows the added desktop alone.
MacScreenExposure exposure(MacUnifiedScreenPhase phase, MacUnifiedScreenMode mode) noexcept;

} // namespace MacScreenExposureResolver

} // namespace quandrel

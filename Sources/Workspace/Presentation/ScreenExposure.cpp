#include "QuandrelMacUnified/Presentation/MacScreenExposure.hpp"

#include "Platform/Core/EnumWords.hpp"

#include <algorithm>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<MacScreenExposure, 3> exposureWords = {{
    {MacScreenExposure::notShared, "notShared"},
    {MacScreenExposure::mirroringMainDisplay, "mirroringMainDisplay"},
    {MacScreenExposure::extendedDesktopOnly, "extendedDesktopOnly"},
}};

} // namespace

std::string_view toString(MacScreenExposure exposure) {
    return platform::enumWord(exposureWords, exposure);
}

std::optional<MacScreenExposure> parseMacScreenExposure(std::string_view rawValue) {
    return platform::parseEnumWord(exposureWords, rawValue);
}

bool revealsMainDisplay(MacScreenExposure exposure) {
    return exposure == MacScreenExposure::mirroringMainDisplay;
}

namespace MacScreenExposureResolver {

MacScreenExposure exposure(MacUnifiedScreenPhase phase, MacUnifiedScreenMode mode) noexcept {
    if (std::find(liveScreenPhases.begin(), liveScreenPhases.end(), phase) == liveScreenPhases.end()) {
        return MacScreenExposure::notShared;
    }
    return mode == MacUnifiedScreenMode::extend ? MacScreenExposure::extendedDesktopOnly
                                                : MacScreenExposure::mirroringMainDisplay;
}

} // namespace MacScreenExposureResolver

} // namespace quandrel

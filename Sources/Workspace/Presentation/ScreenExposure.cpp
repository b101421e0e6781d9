#include "Workspace/Presentation/ScreenExposure.hpp"

#include "Platform/Core/EnumWords.hpp"

#include <algorithm>

namespace quandrel {

namespace {

constexpr platform::EnumWordTable<ScreenExposure, 3> exposureWords = {{
    {ScreenExposure::notShared, "notShared"},
    {ScreenExposure::mirroringMainDisplay, "mirroringMainDisplay"},
    {ScreenExposure::extendedDesktopOnly, "extendedDesktopOnly"},
}};

} // namespace

std::string_view toString(ScreenExposure exposure) {
    return platform::enumWord(exposureWords, exposure);
}

std::optional<ScreenExposure> parseScreenExposure(std::string_view rawValue) {
    return platform::parseEnumWord(exposureWords, rawValue);
}

bool revealsMainDisplay(ScreenExposure exposure) {
    return exposure == ScreenExposure::mirroringMainDisplay;
}

namespace ScreenExposureResolver {

ScreenExposure exposure(ScreenPhase phase, ScreenMode mode) noexcept {
    if (std::find(liveScreenPhases.begin(), liveScreenPhases.end(), phase) == liveScreenPhases.end()) {
        return ScreenExposure::notShared;
    }
    return mode == ScreenMode::extend ? ScreenExposure::extendedDesktopOnly
                                                : ScreenExposure::mirroringMainDisplay;
}

} // namespace ScreenExposureResolver

} // namespace quandrel

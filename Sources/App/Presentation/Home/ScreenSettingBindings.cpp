#include "QuandrelMacApp/Presentation/Home/MacScreenSettingBindings.hpp"

namespace quandrel::MacScreenSettingBindings {

MacUnifiedScreenMode mode(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    return screen ? screen->preferences.mode() : MacUnifiedScreenMode::mirror;
}

MacUnifiedScreenResolution resolution(const std::optional<MacUnifiedScreenSnapshot>& screen) {
    if (screen && screen->preferences.resolution()) {
        return *screen->preferences.resolution();
    }
    return fallbackResolution;
}

MacUnifiedScreenResolution preferredExtendResolution(std::int64_t savedWidth) {
    for (const auto& listed : MacUnifiedScreenResolution::supported) {
        if (listed.width == savedWidth) {
            return listed;
        }
    }
    return fallbackResolution;
}

Configuration modeWrite(MacUnifiedScreenMode mode, std::int64_t savedWidth) {
    if (mode == MacUnifiedScreenMode::extend) {
        return {mode, preferredExtendResolution(savedWidth)};
    }
    return {mode, std::nullopt};
}

Configuration resolutionWrite(const MacUnifiedScreenResolution& size) {
    return {MacUnifiedScreenMode::extend, size};
}

MacValueBinding<MacUnifiedScreenMode>
modeBinding(std::function<std::optional<MacUnifiedScreenSnapshot>()> screen,
            std::function<std::int64_t()> savedWidth, std::function<void(const Configuration&)> configure) {
    return {[screen] { return mode(screen()); },
            [savedWidth, configure](MacUnifiedScreenMode next) { configure(modeWrite(next, savedWidth())); }};
}

MacValueBinding<MacUnifiedScreenResolution>
resolutionBinding(std::function<std::optional<MacUnifiedScreenSnapshot>()> screen,
                  std::function<void(const Configuration&)> configure) {
    return {[screen] { return resolution(screen()); },
            [configure](MacUnifiedScreenResolution next) { configure(resolutionWrite(next)); }};
}

} // namespace quandrel::MacScreenSettingBindings

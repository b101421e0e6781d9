#include "App/Presentation/Home/ScreenSettingBindings.hpp"

namespace quandrel::ScreenSettingBindings {

ScreenMode mode(const std::optional<ScreenSnapshot>& screen) {
    return screen ? screen->preferences.mode() : ScreenMode::mirror;
}

ScreenResolution resolution(const std::optional<ScreenSnapshot>& screen) {
    if (screen && screen->preferences.resolution()) {
        return *screen->preferences.resolution();
    }
    return fallbackResolution;
}

ScreenResolution preferredExtendResolution(std::int64_t savedWidth) {
    for (const auto& listed : ScreenResolution::supported) {
        if (listed.width == savedWidth) {
            return listed;
        }
    }
    return fallbackResolution;
}

Configuration modeWrite(ScreenMode mode, std::int64_t savedWidth) {
    if (mode == ScreenMode::extend) {
        return {mode, preferredExtendResolution(savedWidth)};
    }
    return {mode, std::nullopt};
}

Configuration resolutionWrite(const ScreenResolution& size) {
    return {ScreenMode::extend, size};
}

ValueBinding<ScreenMode>
modeBinding(std::function<std::optional<ScreenSnapshot>()> screen,
            std::function<std::int64_t()> savedWidth, std::function<void(const Configuration&)> configure) {
    return {[screen] { return mode(screen()); },
            [savedWidth, configure](ScreenMode next) { configure(modeWrite(next, savedWidth())); }};
}

ValueBinding<ScreenResolution>
resolutionBinding(std::function<std::optional<ScreenSnapshot>()> screen,
                  std::function<void(const Configuration&)> configure) {
    return {[screen] { return resolution(screen()); },
            [configure](ScreenResolution next) { configure(resolutionWrite(next)); }};
}

} // namespace quandrel::ScreenSettingBindings

// The share card's two settings as bindings over the model: they read the
// published screen snapshot and saved Extend width at every use and reconfigure
// through configureScreen, whose refusals become the notice as always.

#include "App/Model/AppModel.hpp"

namespace quandrel {

ValueBinding<ScreenMode> AppModel::screenModeBinding() {
    checkExecutor();
    const auto self = shared_from_this();
    return ScreenSettingBindings::modeBinding(
        [self] { return self->screenSnapshot(); },
        [self] { return self->appPreferences().extendResolutionWidth; },
        [self](const ScreenSettingBindings::Configuration& next) {
            self->configureScreen(next.mode, next.resolution, std::nullopt);
        });
}

ValueBinding<ScreenResolution> AppModel::screenResolutionBinding() {
    checkExecutor();
    const auto self = shared_from_this();
    return ScreenSettingBindings::resolutionBinding(
        [self] { return self->screenSnapshot(); },
        [self](const ScreenSettingBindings::Configuration& next) {
            self->configureScreen(next.mode, next.resolution, std::nullopt);
        });
}

} // namespace quandrel

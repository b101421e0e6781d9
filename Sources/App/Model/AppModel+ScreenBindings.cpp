// The share card's two settings as bindings over the model: they read the
// published screen snapshot and saved Extend width at every use and reconfigure
// through configureScreen, whose refusals become the notice as always.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

namespace quandrel {

MacValueBinding<MacUnifiedScreenMode> MacUnifiedAppModel::screenModeBinding() {
    checkExecutor();
    const auto self = shared_from_this();
    return MacScreenSettingBindings::modeBinding(
        [self] { return self->screenSnapshot(); },
        [self] { return self->appPreferences().extendResolutionWidth; },
        [self](const MacScreenSettingBindings::Configuration& next) {
            self->configureScreen(next.mode, next.resolution, std::nullopt);
        });
}

MacValueBinding<MacUnifiedScreenResolution> MacUnifiedAppModel::screenResolutionBinding() {
    checkExecutor();
    const auto self = shared_from_this();
    return MacScreenSettingBindings::resolutionBinding(
        [self] { return self->screenSnapshot(); },
        [self](const MacScreenSettingBindings::Configuration& next) {
            self->configureScreen(next.mode, next.resolution, std::nullopt);
        });
}

} // namespace quandrel

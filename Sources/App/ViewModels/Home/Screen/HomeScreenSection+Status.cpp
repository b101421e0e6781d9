// The share card's title and detail, and whether the share's settings are locked.

#include "App/Presentation/Home/ScreenStatusText.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/Screen/HomeScreenSection.hpp"

namespace quandrel {

std::string HomeScreenSection::screenStatusTitle(const Inputs& inputs) {
    return ScreenStatusText::title(inputs.screenSnapshot);
}

std::string HomeScreenSection::screenStatusDetail(const Inputs& inputs, bool canStartHostScreen) {
    const bool host =
        inputs.workspaceSnapshot && inputs.workspaceSnapshot->localRole == DesktopWorkspaceRole::host;
    const bool cannotShare = !inputs.hasWorkspaceService || !canStartHostScreen;
    if (host && !cannotShare && inputs.screenSnapshot && inputs.screenSnapshot->stoppedByViewer &&
        inputs.screenSnapshot->phase == ScreenPhase::stopped && !inputs.screenSnapshot->lastError) {
        return Strings::screenDetailStoppedByViewer();
    }
    return ScreenStatusText::detail(inputs.screenSnapshot, host && cannotShare);
}

bool HomeScreenSection::screenSettingsLocked(const Inputs& inputs) {
    return inputs.screenSnapshot && inputs.screenSnapshot->settingsLocked();
}

} // namespace quandrel

// The share card's title and detail, and whether the share's settings are locked.

#include "QuandrelMacApp/Presentation/Home/MacScreenStatusText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/Screen/MacHomeScreenRoom.hpp"

namespace quandrel {

std::string MacHomeScreenRoom::screenStatusTitle(const Inputs& inputs) {
    return MacScreenStatusText::title(inputs.screenSnapshot);
}

std::string MacHomeScreenRoom::screenStatusDetail(const Inputs& inputs, bool canStartHostScreen) {
    const bool host =
        inputs.workspaceSnapshot && inputs.workspaceSnapshot->localRole == MacDesktopWorkspaceRole::host;
    const bool cannotShare = !inputs.hasWorkspaceService || !canStartHostScreen;
    if (host && !cannotShare && inputs.screenSnapshot && inputs.screenSnapshot->stoppedByViewer &&
        inputs.screenSnapshot->phase == MacUnifiedScreenPhase::stopped && !inputs.screenSnapshot->lastError) {
        return MacStrings::screenDetailStoppedByViewer();
    }
    return MacScreenStatusText::detail(inputs.screenSnapshot, host && cannotShare);
}

bool MacHomeScreenRoom::screenSettingsLocked(const Inputs& inputs) {
    return inputs.screenSnapshot && inputs.screenSnapshot->settingsLocked();
}

} // namespace quandrel

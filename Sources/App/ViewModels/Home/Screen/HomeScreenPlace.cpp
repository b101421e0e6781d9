#include "App/ViewModels/Home/Screen/HomeScreenPlace.hpp"

namespace quandrel {

void HomeScreenPlace::hostPage(HostWorkspacePage& page, const HomeWorkspaceInputs& inputs) {
    page.share = HomeScreenSection::hostShareCard(inputs);
}

bool HomeScreenPlace::hostPageAction(std::string_view action, const HostWorkspacePage& built,
                                        HomeHostPress& press) const {
    if (action.starts_with(modeAction)) {
        const auto mode = parseScreenMode(action.substr(modeAction.size()));
        if (!mode) {
            return false;
        }
        screen_.chooseScreenMode(*mode, built.share);
        return true;
    }
    const auto parsed = parseHostScreenAction(action);
    if (!parsed) {
        return false;
    }
    if (const auto confirmation = screen_.perform(*parsed, built.share)) {
        press.showsConfirmation = *confirmation;
    }
    return true;
}

} // namespace quandrel

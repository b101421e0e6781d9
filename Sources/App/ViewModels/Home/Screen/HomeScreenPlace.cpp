#include "QuandrelMacApp/ViewModels/Home/Screen/MacHomeScreenPlace.hpp"

namespace quandrel {

void MacHomeScreenPlace::hostPage(MacHostWorkspacePage& page, const MacHomeWorkspaceInputs& inputs) {
    page.share = MacHomeScreenRoom::hostShareCard(inputs);
}

bool MacHomeScreenPlace::hostPageAction(std::string_view action, const MacHostWorkspacePage& built,
                                        MacHomeHostPress& press) const {
    if (action.starts_with(modeAction)) {
        const auto mode = parseMacUnifiedScreenMode(action.substr(modeAction.size()));
        if (!mode) {
            return false;
        }
        screen_.chooseScreenMode(*mode, built.share);
        return true;
    }
    const auto parsed = parseMacHostScreenAction(action);
    if (!parsed) {
        return false;
    }
    if (const auto confirmation = screen_.perform(*parsed, built.share)) {
        press.showsConfirmation = *confirmation;
    }
    return true;
}

} // namespace quandrel

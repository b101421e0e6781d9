#pragma once

// The host's screen share's place on the home (registered in AppFeatureList.hpp):
// its section, reached as the home's `screen()`, the share's status the workspace's
// values read (`screenStatusTitle`, `screenStatusDetail`), and the home's slots it
// fills: the share card on the host's workspace page and the card's controls, a
// press acting on the card as it was built. Main queue only.

#include "App/Model/Screen/AppScreenOperations.hpp"
#include "App/ViewModels/Home/Screen/HomeScreenSection.hpp"
#include "App/ViewModels/Home/Screen/HostScreenValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeFeatureSlots.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class HomeScreenPlace {
public:
    static constexpr std::string_view feature = "screen";
    // A mode choice's action: this prefix and the mode's word ("mode:extend").
    static constexpr std::string_view modeAction = "mode:";

    HomeScreenSection& screen() { return screen_; }
    const HomeScreenSection& screen() const { return screen_; }

    static std::string screenStatusTitle(const HomeWorkspaceInputs& inputs) {
        return HomeScreenSection::screenStatusTitle(inputs);
    }
    static std::string screenStatusDetail(const HomeWorkspaceInputs& inputs, bool canStartHostScreen) {
        return HomeScreenSection::screenStatusDetail(inputs, canStartHostScreen);
    }

    // ---- Slots ----
    void connect(std::shared_ptr<AppScreenOperations> operations) {
        screen_.setOperations(std::move(operations));
    }
    static void hostPage(HostWorkspacePage& page, const HomeWorkspaceInputs& inputs);
    // A button of the built share card (its action's word) or a mode choice of it
    // (`modeAction` and the mode); false for a word it does not know.
    bool hostPageAction(std::string_view action, const HostWorkspacePage& built,
                        HomeHostPress& press) const;

private:
    HomeScreenSection screen_;
};

} // namespace quandrel

#pragma once

// The host's screen share's place on the home (registered in MacAppFeatureList.hpp):
// its room, reached as the home's `screen()`, the share's status the workspace's
// values read (`screenStatusTitle`, `screenStatusDetail`), and the home's slots it
// fills: the share card on the host's workspace page and the card's controls, a
// press acting on the card as it was built. Main queue only.

#include "QuandrelMacApp/Model/Screen/MacAppScreenOperations.hpp"
#include "QuandrelMacApp/ViewModels/Home/Screen/MacHomeScreenRoom.hpp"
#include "QuandrelMacApp/ViewModels/Home/Screen/MacHostScreenValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeFeatureSlots.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class MacHomeScreenPlace {
public:
    static constexpr std::string_view feature = "screen";
    // A mode choice's action: this prefix and the mode's word ("mode:extend").
    static constexpr std::string_view modeAction = "mode:";

    MacHomeScreenRoom& screen() { return screen_; }
    const MacHomeScreenRoom& screen() const { return screen_; }

    static std::string screenStatusTitle(const MacHomeWorkspaceInputs& inputs) {
        return MacHomeScreenRoom::screenStatusTitle(inputs);
    }
    static std::string screenStatusDetail(const MacHomeWorkspaceInputs& inputs, bool canStartHostScreen) {
        return MacHomeScreenRoom::screenStatusDetail(inputs, canStartHostScreen);
    }

    // ---- Slots ----
    void connect(std::shared_ptr<MacAppScreenOperations> operations) {
        screen_.setOperations(std::move(operations));
    }
    static void hostPage(MacHostWorkspacePage& page, const MacHomeWorkspaceInputs& inputs);
    // A button of the built share card (its action's word) or a mode choice of it
    // (`modeAction` and the mode); false for a word it does not know.
    bool hostPageAction(std::string_view action, const MacHostWorkspacePage& built,
                        MacHomeHostPress& press) const;

private:
    MacHomeScreenRoom screen_;
};

} // namespace quandrel

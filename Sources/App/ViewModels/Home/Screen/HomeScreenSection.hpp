#pragma once

// The home's screen room: the host's share card (setup, status, display
// arrangement, buttons), the share's status title and detail, and what the card's
// buttons and mode choices do. What the card captured when it was built (its
// buttons, the offer on screen) is what a press acts on. Presses go straight to
// the model's screen port. Main queue only.

#include "QuandrelMacApp/Model/Screen/MacAppScreenOperations.hpp"
#include "QuandrelMacApp/Presentation/Home/MacHostScreenPresentation.hpp"
#include "QuandrelMacApp/ViewModels/Home/Screen/MacHostScreenValues.hpp"
#include "QuandrelMacApp/ViewModels/Home/Workspace/MacHomeWorkspaceInputs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class MacHomeScreenRoom {
public:
    using Inputs = MacHomeWorkspaceInputs;

    // The model's screen port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<MacAppScreenOperations> operations) {
        operations_ = std::move(operations);
    }

    // The share card (+ShareCard.cpp).
    static MacHostShareCard hostShareCard(const Inputs& inputs);
    static std::vector<MacHostScreenModeChoice> hostScreenSetupControls(const Inputs& inputs);
    static std::vector<std::string> hostScreenLockedSummary(const Inputs& inputs);
    static std::optional<MacHostScreenPresentation::StatusRow> hostScreenStatusRow(const Inputs& inputs);
    static std::vector<MacHostScreenButton> hostScreenActionRow(MacUnifiedScreenPhase phase, const Inputs& inputs);
    static std::optional<MacHostScreenPresentation::LivenessLabel> livenessLabel(const Inputs& inputs);
    static bool screenQuietIdle(const Inputs& inputs);
    // A button of `built` pressed; one the card did not show enabled does nothing.
    // The window-return confirmation's state when the press decides it (read
    // afresh after the preview), else none.
    std::optional<bool> perform(MacHostScreenAction action, const MacHostShareCard& built) const;
    // A mode choice of `built`; only a mode it listed, and only while it was enabled.
    void chooseScreenMode(MacUnifiedScreenMode mode, const MacHostShareCard& built) const;

    // The display arrangement (+Arrangement.cpp).
    static bool hostScreenUsesExtend(const Inputs& inputs);
    static MacHostArrangementCard hostScreenArrangement(const Inputs& inputs);

    // The share's status (+Status.cpp): the card's title and detail;
    // `canStartHostScreen` is the service's (false without one).
    static std::string screenStatusTitle(const Inputs& inputs);
    static std::string screenStatusDetail(const Inputs& inputs, bool canStartHostScreen);
    // The share's settings cannot change while it runs.
    static bool screenSettingsLocked(const Inputs& inputs);

private:
    std::shared_ptr<MacAppScreenOperations> operations_;
};

} // namespace quandrel

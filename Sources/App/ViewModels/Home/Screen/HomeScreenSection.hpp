#pragma once

// The home's screen section: the host's share card (setup, status, display
// arrangement, buttons), the share's status title and detail, and what the card's
// buttons and mode choices do. What the card captured when it was built (its
// buttons, the offer on screen) is what a press acts on. Presses go straight to
// the model's screen port. Main queue only.

#include "App/Model/Screen/AppScreenOperations.hpp"
#include "App/Presentation/Home/HostScreenPresentation.hpp"
#include "App/ViewModels/Home/Screen/HostScreenValues.hpp"
#include "App/ViewModels/Home/Workspace/HomeWorkspaceInputs.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class HomeScreenSection {
public:
    using Inputs = HomeWorkspaceInputs;

    // The model's screen port; none: the buttons do nothing.
    void setOperations(std::shared_ptr<AppScreenOperations> operations) {
        operations_ = std::move(operations);
    }

    // The share card (+ShareCard.cpp).
    static HostShareCard hostShareCard(const Inputs& inputs);
    static std::vector<HostScreenModeChoice> hostScreenSetupControls(const Inputs& inputs);
    static std::vector<std::string> hostScreenLockedSummary(const Inputs& inputs);
    static std::optional<HostScreenPresentation::StatusRow> hostScreenStatusRow(const Inputs& inputs);
    static std::vector<HostScreenButton> hostScreenActionRow(ScreenPhase phase, const Inputs& inputs);
    static std::optional<HostScreenPresentation::LivenessLabel> livenessLabel(const Inputs& inputs);
    static bool screenQuietIdle(const Inputs& inputs);
    // A button of `built` pressed; one the card did not show enabled does nothing.
    // The window-return confirmation's state when the press decides it (read
    // afresh after the preview), else none.
    std::optional<bool> perform(HostScreenAction action, const HostShareCard& built) const;
    // A mode choice of `built`; only a mode it listed, and only while it was enabled.
    void chooseScreenMode(ScreenMode mode, const HostShareCard& built) const;

    // The display arrangement (+Arrangement.cpp).
    static bool hostScreenUsesExtend(const Inputs& inputs);
    static HostArrangementCard hostScreenArrangement(const Inputs& inputs);

    // The share's status (+Status.cpp): the card's title and detail;
    // `canStartHostScreen` is the service's (false without one).
    static std::string screenStatusTitle(const Inputs& inputs);
    static std::string screenStatusDetail(const Inputs& inputs, bool canStartHostScreen);
    // The share's settings cannot change while it runs.
    static bool screenSettingsLocked(const Inputs& inputs);

private:
    std::shared_ptr<AppScreenOperations> operations_;
};

} // namespace quandrel

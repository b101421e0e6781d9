#include "QuandrelMacApp/Presentation/Home/MacScreenStatusText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quandrel {

namespace {

using Phase = MacUnifiedScreenPhase;
using Action = MacHostScreenAction;
using Inputs = MacUnifiedHomeView::WorkspaceInputs;

constexpr std::array<std::pair<Action, std::string_view>, 5> actionWords = {{
    {Action::start, "start"},
    {Action::stop, "stop"},
    {Action::cancel, "cancel"},
    {Action::windowReturn, "windowReturn"},
    {Action::openDisplaySettings, "openDisplaySettings"},
}};

Phase phaseOf(const Inputs& inputs) {
    return inputs.screenSnapshot ? inputs.screenSnapshot->phase : Phase::stopped;
}

bool canStart(const Inputs& inputs) {
    return inputs.hasWorkspaceService && inputs.canStartHostScreen;
}

bool extendPreferred(const Inputs& inputs) {
    return inputs.screenSnapshot && inputs.screenSnapshot->preferences.mode() == MacUnifiedScreenMode::extend;
}

MacHostScreenButton button(Action action, std::string title, std::string role, std::string identifier,
                           bool enabled = true) {
    return MacHostScreenButton{action, std::move(title), std::move(role), std::move(identifier), enabled};
}

} // namespace

std::string_view toString(MacHostScreenAction action) {
    for (const auto& [value, word] : actionWords) {
        if (value == action) {
            return word;
        }
    }
    return "start";
}

std::optional<MacHostScreenAction> parseMacHostScreenAction(std::string_view text) {
    for (const auto& [value, word] : actionWords) {
        if (word == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool MacUnifiedHomeView::screenQuietIdle(const WorkspaceInputs& inputs) {
    return MacHostScreenPresentation::screenQuietIdle(inputs.screenSnapshot, inputs.hasWorkspaceService,
                                                      inputs.canStartHostScreen);
}

std::optional<MacHostScreenPresentation::LivenessLabel> MacUnifiedHomeView::livenessLabel(const WorkspaceInputs& inputs) {
    return MacHostScreenPresentation::livenessLabel(inputs.shareLiveness, inputs.screenSnapshot);
}

std::vector<MacHostScreenModeChoice> MacUnifiedHomeView::hostScreenSetupControls(const WorkspaceInputs& inputs) {
    const std::vector<MacUnifiedScreenMode> modes =
        inputs.hasWorkspaceService ? inputs.availableScreenModes : std::vector{MacUnifiedScreenMode::mirror};
    std::vector<MacHostScreenModeChoice> choices;
    for (const auto mode : modes) {
        const bool extend = mode == MacUnifiedScreenMode::extend;
        choices.push_back({mode, extend ? MacStrings::extendOption() : MacStrings::mirrorMainDisplay(),
                           extend ? "screen.mode.extend" : "screen.mode.mirror", mode == inputs.screenModeBinding});
    }
    return choices;
}

std::vector<std::string> MacUnifiedHomeView::hostScreenLockedSummary(const WorkspaceInputs& inputs) {
    return {MacStrings::extendOption(), inputs.screenResolutionBinding.label()};
}

std::optional<MacHostScreenPresentation::StatusRow>
MacUnifiedHomeView::hostScreenStatusRow(const WorkspaceInputs& inputs) {
    const auto phase = phaseOf(inputs);
    if (phase == Phase::stopped || phase == Phase::active) {
        return std::nullopt;
    }
    return MacHostScreenPresentation::statusRow(livenessLabel(inputs), screenSettingsLocked(inputs));
}

std::vector<MacHostScreenButton> MacUnifiedHomeView::hostScreenActionRow(MacUnifiedScreenPhase phase,
                                                                         const WorkspaceInputs& inputs) {
    std::vector<MacHostScreenButton> buttons;
    switch (phase) {
    case Phase::active:
    case Phase::degraded:
        buttons.push_back(button(Action::stop, MacStrings::screenStopButton(), "danger", "screen.stop"));
        if (extendPreferred(inputs)) {
            buttons.push_back(button(Action::windowReturn, MacStrings::windowReturnAction(), "secondary",
                                     "screen.window-return"));
        }
        break;
    case Phase::starting:
        if (inputs.screenSnapshot && inputs.screenSnapshot->offer) {
            buttons.push_back(button(Action::cancel, MacStrings::commonCancel(), "secondary", "screen.start.cancel"));
        }
        break;
    case Phase::stopping:
        break;
    case Phase::stopped:
    case Phase::failed:
        buttons.push_back(button(Action::start, MacStrings::startSharing(), "primary", "screen.start",
                                 !screenSettingsLocked(inputs) && canStart(inputs)));
        break;
    }
    return buttons;
}

MacHostShareCard MacUnifiedHomeView::hostShareCard(const WorkspaceInputs& inputs) {
    const auto phase = phaseOf(inputs);
    const bool locked = screenSettingsLocked(inputs);
    const auto& screen = inputs.screenSnapshot;
    MacHostShareCard card;
    card.heading = MacStrings::screenSharePcTitle();
    card.detail = MacStrings::screenSharePcDetail();

    card.showsStatusBlock = !screenQuietIdle(inputs);
    if (card.showsStatusBlock) {
        card.statusTitle = screenStatusTitle(inputs);
        card.statusDetail = screenStatusDetail(inputs, canStart(inputs));
        // A live share that still moves says so nowhere but in the transition row.
        if (auto label = livenessLabel(inputs); MacScreenStatusText::showsLivenessLine(label, screen)) {
            card.livenessLine = std::move(label);
        }
    }

    if (!locked && inputs.hasWorkspaceService && inputs.incomingMediaBlocksHostScreen) {
        card.hint = MacHostScreenHint::blockedByIncoming;
        card.hintText = MacStrings::phoneScreenBlocksShare();
    } else if (!locked && !canStart(inputs)) {
        card.hint = MacHostScreenHint::unavailable;
        card.hintText = MacStrings::screenUnavailable();
    }

    card.shareModeTitle = MacStrings::shareMode();
    if (locked && extendPreferred(inputs)) {
        card.lockedSummary = hostScreenLockedSummary(inputs);
    } else {
        card.modes = hostScreenSetupControls(inputs);
        card.setupEnabled = !locked;
        card.setupOpacity = locked ? 0.5 : 1.0;
    }
    card.statusRow = hostScreenStatusRow(inputs);
    if (hostScreenUsesExtend(inputs) && locked && screen && screen->offer && screen->offer->placement) {
        card.arrangement = hostScreenArrangement(inputs);
    }
    if ((phase == Phase::active || phase == Phase::degraded) && screen && screen->offer &&
        screen->offer->mode == "extend") {
        card.guidance = MacHostArrangementGuidance{
            MacStrings::screenArrangementTitle(), MacStrings::screenArrangementDetail(),
            button(Action::openDisplaySettings, MacStrings::screenArrangementOpen(), "secondary",
                   "screen.arrangement.open")};
    }

    if (phase == Phase::starting) {
        card.progressText = MacStrings::screenStarting();
    } else if (phase == Phase::stopping) {
        card.progressText = MacStrings::screenStopping();
    }
    card.buttons = hostScreenActionRow(phase, inputs);
    if (phase == Phase::starting && screen && screen->offer) {
        card.cancelOffer = screen->offer;
    }
    return card;
}

void MacUnifiedHomeView::perform(MacHostScreenAction action, const MacHostShareCard& built) {
    const bool shown =
        std::any_of(built.buttons.begin(), built.buttons.end(),
                    [action](const MacHostScreenButton& b) { return b.action == action && b.enabled; }) ||
        (action == Action::openDisplaySettings && built.guidance);
    if (!shown) {
        return;
    }
    const auto& port = workspacePort_;
    switch (action) {
    case Action::start:
        if (port.startScreen) {
            port.startScreen();
        }
        return;
    case Action::stop:
        if (port.stopScreen) {
            port.stopScreen();
        }
        return;
    case Action::cancel:
        if (built.cancelOffer && port.cancelScreenStart) {
            port.cancelScreenStart(*built.cancelOffer);
        }
        return;
    case Action::windowReturn:
        if (port.previewWindowReturn) {
            port.previewWindowReturn();
        }
        // Read afresh: a refused preview leaves the confirmation closed.
        showsWindowReturnConfirmation_ =
            port.windowReturnPhase && port.windowReturnPhase() == MacUnifiedWindowReturnPhase::confirming;
        return;
    case Action::openDisplaySettings:
        if (port.openDisplayArrangementSettings) {
            port.openDisplayArrangementSettings();
        }
        return;
    }
}

void MacUnifiedHomeView::chooseScreenMode(MacUnifiedScreenMode mode, const MacHostShareCard& built) {
    const bool listed = std::any_of(built.modes.begin(), built.modes.end(),
                                    [mode](const MacHostScreenModeChoice& c) { return c.mode == mode; });
    if (!listed || !built.setupEnabled || !workspacePort_.setScreenModeBinding) {
        return;
    }
    workspacePort_.setScreenModeBinding(mode);
}

} // namespace quandrel

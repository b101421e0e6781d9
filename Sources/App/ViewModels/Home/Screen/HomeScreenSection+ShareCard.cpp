#include "Platform/Input/Input.hpp"
#include "QuandrelMacApp/Presentation/Home/MacScreenStatusText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/Screen/MacHomeScreenRoom.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quandrel {

namespace {

using Phase = MacUnifiedScreenPhase;
using Action = MacHostScreenAction;
using Inputs = MacHomeScreenRoom::Inputs;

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

bool MacHomeScreenRoom::screenQuietIdle(const Inputs& inputs) {
    return MacHostScreenPresentation::screenQuietIdle(inputs.screenSnapshot, inputs.hasWorkspaceService,
                                                      inputs.canStartHostScreen);
}

std::optional<MacHostScreenPresentation::LivenessLabel> MacHomeScreenRoom::livenessLabel(const Inputs& inputs) {
    return MacHostScreenPresentation::livenessLabel(inputs.shareLiveness, inputs.screenSnapshot);
}

std::vector<MacHostScreenModeChoice> MacHomeScreenRoom::hostScreenSetupControls(const Inputs& inputs) {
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

std::vector<std::string> MacHomeScreenRoom::hostScreenLockedSummary(const Inputs& inputs) {
    return {MacStrings::extendOption(), inputs.screenResolutionBinding.label()};
}

std::optional<MacHostScreenPresentation::StatusRow>
MacHomeScreenRoom::hostScreenStatusRow(const Inputs& inputs) {
    const auto phase = phaseOf(inputs);
    if (phase == Phase::stopped || phase == Phase::active) {
        return std::nullopt;
    }
    return MacHostScreenPresentation::statusRow(livenessLabel(inputs), screenSettingsLocked(inputs));
}

std::vector<MacHostScreenButton> MacHomeScreenRoom::hostScreenActionRow(MacUnifiedScreenPhase phase,
                                                                         const Inputs& inputs) {
    std::vector<MacHostScreenButton> buttons;
    switch (phase) {
    case Phase::active:
    case Phase::degraded:
        buttons.push_back(button(Action::stop, MacStrings::screenStopButton(), "danger", "screen.stop"));
        // A Wayland desktop keeps each program's windows to itself: nothing to offer.
        if (extendPreferred(inputs) && !platform::desktopAsksBeforeInput()) {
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

MacHostShareCard MacHomeScreenRoom::hostShareCard(const Inputs& inputs) {
    const auto phase = phaseOf(inputs);
    const bool locked = screenSettingsLocked(inputs);
    const auto& screen = inputs.screenSnapshot;
    MacHostShareCard card;
    card.heading = MacStrings::screenSharePcTitle();
    // Where the desktop shows a dialog of its own before a share, the card says so first.
    card.detail = platform::desktopAsksBeforeInput() ? MacStrings::screenSharePcDetailDesktopAsks()
                                                     : MacStrings::screenSharePcDetail();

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
        if (!locked && inputs.hasWorkspaceService &&
            inputs.extendSupport == MacUnifiedExtendSupport::desktopCannotAddDisplay) {
            card.modesNote = MacStrings::extendDesktopCannotAddDisplay();
        }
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
    if ((phase == Phase::active || phase == Phase::degraded) && extendPreferred(inputs) &&
        platform::desktopAsksBeforeInput()) {
        card.windowReturnNote = MacStrings::windowReturnUnavailableOnWayland();
    }
    if (phase == Phase::starting && screen && screen->offer) {
        card.cancelOffer = screen->offer;
    }
    return card;
}

std::optional<bool> MacHomeScreenRoom::perform(MacHostScreenAction action, const MacHostShareCard& built) const {
    const bool shown =
        std::any_of(built.buttons.begin(), built.buttons.end(),
                    [action](const MacHostScreenButton& b) { return b.action == action && b.enabled; }) ||
        (action == Action::openDisplaySettings && built.guidance);
    if (!shown) {
        return std::nullopt;
    }
    if (!operations_) {
        // Nothing to preview: the confirmation stays closed.
        return action == Action::windowReturn ? std::optional<bool>(false) : std::nullopt;
    }
    auto& model = *operations_;
    switch (action) {
    case Action::start:
        model.startScreenShare();
        return std::nullopt;
    case Action::stop:
        model.stopScreenShare();
        return std::nullopt;
    case Action::cancel:
        if (built.cancelOffer) {
            model.cancelScreenStart(*built.cancelOffer);
        }
        return std::nullopt;
    case Action::windowReturn:
        model.previewWindowReturn();
        // Read afresh: a refused preview leaves the confirmation closed.
        return model.windowReturnPhase() == MacUnifiedWindowReturnPhase::confirming;
    case Action::openDisplaySettings:
        model.openDisplayArrangementSettings();
        return std::nullopt;
    }
    return std::nullopt;
}

void MacHomeScreenRoom::chooseScreenMode(MacUnifiedScreenMode mode, const MacHostShareCard& built) const {
    const bool listed = std::any_of(built.modes.begin(), built.modes.end(),
                                    [mode](const MacHostScreenModeChoice& c) { return c.mode == mode; });
    if (!listed || !built.setupEnabled || !operations_) {
        return;
    }
    operations_->setScreenMode(mode);
}

} // namespace quandrel

#include "Platform/Input/Input.hpp"
#include "App/Presentation/Home/ScreenStatusText.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/Screen/HomeScreenSection.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quandrel {

namespace {

using Phase = ScreenPhase;
using Action = HostScreenAction;
using Inputs = HomeScreenSection::Inputs;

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
    return inputs.screenSnapshot && inputs.screenSnapshot->preferences.mode() == ScreenMode::extend;
}

HostScreenButton button(Action action, std::string title, std::string role, std::string identifier,
                           bool enabled = true) {
    return HostScreenButton{action, std::move(title), std::move(role), std::move(identifier), enabled};
}

} // namespace

std::string_view toString(HostScreenAction action) {
    for (const auto& [value, word] : actionWords) {
        if (value == action) {
            return word;
        }
    }
    return "start";
}

std::optional<HostScreenAction> parseHostScreenAction(std::string_view text) {
    for (const auto& [value, word] : actionWords) {
        if (word == text) {
            return value;
        }
    }
    return std::nullopt;
}

bool HomeScreenSection::screenQuietIdle(const Inputs& inputs) {
    return HostScreenPresentation::screenQuietIdle(inputs.screenSnapshot, inputs.hasWorkspaceService,
                                                      inputs.canStartHostScreen);
}

std::optional<HostScreenPresentation::LivenessLabel> HomeScreenSection::livenessLabel(const Inputs& inputs) {
    return HostScreenPresentation::livenessLabel(inputs.shareLiveness, inputs.screenSnapshot);
}

std::vector<HostScreenModeChoice> HomeScreenSection::hostScreenSetupControls(const Inputs& inputs) {
    const std::vector<ScreenMode> modes =
        inputs.hasWorkspaceService ? inputs.availableScreenModes : std::vector{ScreenMode::mirror};
    std::vector<HostScreenModeChoice> choices;
    for (const auto mode : modes) {
        const bool extend = mode == ScreenMode::extend;
        choices.push_back({mode, extend ? Strings::extendOption() : Strings::mirrorMainDisplay(),
                           extend ? "screen.mode.extend" : "screen.mode.mirror", mode == inputs.screenModeBinding});
    }
    return choices;
}

std::vector<std::string> HomeScreenSection::hostScreenLockedSummary(const Inputs& inputs) {
    return {Strings::extendOption(), inputs.screenResolutionBinding.label()};
}

std::optional<HostScreenPresentation::StatusRow>
HomeScreenSection::hostScreenStatusRow(const Inputs& inputs) {
    const auto phase = phaseOf(inputs);
    if (phase == Phase::stopped || phase == Phase::active) {
        return std::nullopt;
    }
    return HostScreenPresentation::statusRow(livenessLabel(inputs), screenSettingsLocked(inputs));
}

std::vector<HostScreenButton> HomeScreenSection::hostScreenActionRow(ScreenPhase phase,
                                                                         const Inputs& inputs) {
    std::vector<HostScreenButton> buttons;
    switch (phase) {
    case Phase::active:
    case Phase::degraded:
        buttons.push_back(button(Action::stop, Strings::screenStopButton(), "danger", "screen.stop"));
        // A Wayland desktop keeps each program's windows to itself: nothing to offer.
        if (extendPreferred(inputs) && !platform::desktopAsksBeforeInput()) {
            buttons.push_back(button(Action::windowReturn, Strings::windowReturnAction(), "secondary",
                                     "screen.window-return"));
        }
        break;
    case Phase::starting:
        if (inputs.screenSnapshot && inputs.screenSnapshot->offer) {
            buttons.push_back(button(Action::cancel, Strings::commonCancel(), "secondary", "screen.start.cancel"));
        }
        break;
    case Phase::stopping:
        break;
    case Phase::stopped:
    case Phase::failed:
        buttons.push_back(button(Action::start, Strings::startSharing(), "primary", "screen.start",
                                 !screenSettingsLocked(inputs) && canStart(inputs)));
        break;
    }
    return buttons;
}

HostShareCard HomeScreenSection::hostShareCard(const Inputs& inputs) {
    const auto phase = phaseOf(inputs);
    const bool locked = screenSettingsLocked(inputs);
    const auto& screen = inputs.screenSnapshot;
    HostShareCard card;
    card.heading = Strings::screenSharePcTitle();
    // Where the desktop shows a dialog of its own before a share, the card says so first.
    card.detail = platform::desktopAsksBeforeInput() ? Strings::screenSharePcDetailDesktopAsks()
                                                     : Strings::screenSharePcDetail();

    card.showsStatusBlock = !screenQuietIdle(inputs);
    if (card.showsStatusBlock) {
        card.statusTitle = screenStatusTitle(inputs);
        card.statusDetail = screenStatusDetail(inputs, canStart(inputs));
        // A live share that still moves says so nowhere but in the transition row.
        if (auto label = livenessLabel(inputs); ScreenStatusText::showsLivenessLine(label, screen)) {
            card.livenessLine = std::move(label);
        }
    }

    if (!locked && inputs.hasWorkspaceService && inputs.incomingMediaBlocksHostScreen) {
        card.hint = HostScreenHint::blockedByIncoming;
        card.hintText = Strings::phoneScreenBlocksShare();
    } else if (!locked && !canStart(inputs)) {
        card.hint = HostScreenHint::unavailable;
        card.hintText = Strings::screenUnavailable();
    }

    card.shareModeTitle = Strings::shareMode();
    if (locked && extendPreferred(inputs)) {
        card.lockedSummary = hostScreenLockedSummary(inputs);
    } else {
        card.modes = hostScreenSetupControls(inputs);
        card.setupEnabled = !locked;
        card.setupOpacity = locked ? 0.5 : 1.0;
        if (!locked && inputs.hasWorkspaceService &&
            inputs.extendSupport == ExtendSupport::desktopCannotAddDisplay) {
            card.modesNote = Strings::extendDesktopCannotAddDisplay();
        }
    }
    card.statusRow = hostScreenStatusRow(inputs);
    if (hostScreenUsesExtend(inputs) && locked && screen && screen->offer && screen->offer->placement) {
        card.arrangement = hostScreenArrangement(inputs);
    }
    if ((phase == Phase::active || phase == Phase::degraded) && screen && screen->offer &&
        screen->offer->mode == "extend") {
        card.guidance = HostArrangementGuidance{
            Strings::screenArrangementTitle(), Strings::screenArrangementDetail(),
            button(Action::openDisplaySettings, Strings::screenArrangementOpen(), "secondary",
                   "screen.arrangement.open")};
    }

    if (phase == Phase::starting) {
        card.progressText = Strings::screenStarting();
    } else if (phase == Phase::stopping) {
        card.progressText = Strings::screenStopping();
    }
    card.buttons = hostScreenActionRow(phase, inputs);
    if ((phase == Phase::active || phase == Phase::degraded) && extendPreferred(inputs) &&
        platform::desktopAsksBeforeInput()) {
        card.windowReturnNote = Strings::windowReturnUnavailableOnWayland();
    }
    if (phase == Phase::starting && screen && screen->offer) {
        card.cancelOffer = screen->offer;
    }
    return card;
}

std::optional<bool> HomeScreenSection::perform(HostScreenAction action, const HostShareCard& built) const {
    const bool shown =
        std::any_of(built.buttons.begin(), built.buttons.end(),
                    [action](const HostScreenButton& b) { return b.action == action && b.enabled; }) ||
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
        return model.windowReturnPhase() == WindowReturnPhase::confirming;
    case Action::openDisplaySettings:
        model.openDisplayArrangementSettings();
        return std::nullopt;
    }
    return std::nullopt;
}

void HomeScreenSection::chooseScreenMode(ScreenMode mode, const HostShareCard& built) const {
    const bool listed = std::any_of(built.modes.begin(), built.modes.end(),
                                    [mode](const HostScreenModeChoice& c) { return c.mode == mode; });
    if (!listed || !built.setupEnabled || !operations_) {
        return;
    }
    operations_->setScreenMode(mode);
}

} // namespace quandrel

#include "Platform/Text/Unicode.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"
#include "Workspace/Presentation/ServiceAttention.hpp"

namespace quandrel {

HomeHeading HomeView::commercialHeading(std::optional<std::string> eyebrow, std::string title,
                                                     std::string summary, CommercialHeadingScale scale) {
    HomeHeading heading;
    if (eyebrow) {
        // The root locale's mapping: the same capitals whatever the user's language.
        heading.eyebrow = platform::uppercased(*eyebrow);
    }
    heading.title = std::move(title);
    heading.summary = std::move(summary);
    if (scale == CommercialHeadingScale::compact) {
        heading.titleSize = 22;
        heading.titleBold = true;
        heading.titleRounded = true;
        heading.summaryMaximumWidth = 620;
    }
    return heading;
}

HomeComputerIcon HomeView::computerIcon(std::string symbol, double tile) {
    return {std::move(symbol), tile, tile * 0.5, 8};
}

HomeStatusPill HomeView::titlebarStatusPill(const StatusPillPresentation::Input& input,
                                                         std::string statusTitle, bool reduceMotion) {
    HomeStatusPill pill;
    pill.title = std::move(statusTitle);
    pill.tone = StatusPillPresentation::tone(input);
    pill.background = "";
    pill.textColor = "primary";
    switch (pill.tone) {
    case StatusPillTone::neutral:
        pill.toneColor = "muted";
        break;
    case StatusPillTone::accent:
        pill.toneColor = "accent";
        break;
    case StatusPillTone::attention:
        pill.toneColor = "attention";
        break;
    case StatusPillTone::waiting:
        pill.toneColor = "accent";
        pill.background = "accentSoft";
        pill.backgroundOpacity = 1;
        pill.textColor = "accentDeep";
        pill.dotBreathes = !reduceMotion;
        break;
    }
    // The other tones lay their own colour at 12 % under the text.
    if (pill.background.empty()) {
        pill.background = pill.toneColor;
    }
    return pill;
}

bool HomeView::settingsAvailable(const Inputs& inputs) const {
    return !inputs.workspaceStatus || *inputs.workspaceStatus == DesktopWorkspaceStatus::idle ||
           *inputs.workspaceStatus == DesktopWorkspaceStatus::active;
}

StatusPillQRPresenter HomeView::qrPresenterPillState() const {
    return idleSurface_ == IdleSurface::waitingForMobile && mobileWaitingQRCodeImage_
               ? StatusPillQRPresenter::waiting
               : StatusPillQRPresenter::hidden;
}

StatusPillPresentation::Input HomeView::statusPillInput(const Inputs& inputs) const {
    StatusPillPresentation::Input input;
    input.hasRequestOutcome = inputs.requestOutcomeStatusTitle.has_value();
    input.workspaceStatus = inputs.workspaceStatus;
    input.localRole = inputs.workspaceStatus ? inputs.localRole : DesktopWorkspaceRole::none;
    input.screenPhase = inputs.screenPhase;
    input.canStartHostScreen = inputs.canStartHostScreen;
    input.isDiscoverable = inputs.serviceAvailability == ServiceAvailability::discoverable;
    // The service's own attention is the tray's too.
    input.hasIdleIssue = inputs.hasIdentityError || inputs.notice.has_value() ||
                         serviceAttention(inputs.serviceAvailability) != ServiceAttention::none;
    input.isSearching = inputs.isSearching;
    input.isPreparing = inputs.serviceAvailability == ServiceAvailability::starting;
    input.hasPendingAttention = hasPendingAttention(inputs);
    input.qrPresenter = qrPresenterPillState();
    return input;
}

bool HomeView::statusOpensDetail(const Inputs& inputs) const {
    return !inputs.notice && !inputs.hasIdentityError &&
           serviceAttention(inputs.serviceAvailability) != ServiceAttention::none &&
           StatusPillPresentation::key(statusPillInput(inputs)) == StatusPillKey::idleIssue;
}

std::string HomeView::statusTitle(const Inputs& inputs) const {
    switch (StatusPillPresentation::key(statusPillInput(inputs))) {
    case StatusPillKey::idle:
        return Strings::statusNotConnected();
    case StatusPillKey::idleIssue:
        return Strings::statusNeedsAttention();
    case StatusPillKey::idleSearching:
        return Strings::statusSearching();
    case StatusPillKey::idlePreparing:
        return Strings::statusInProgress();
    case StatusPillKey::incoming:
        return Strings::statusIncoming();
    case StatusPillKey::awaitingHostApproval:
        return Strings::statusAwaitingHostApproval();
    case StatusPillKey::awaitingClientConfirmation:
        return Strings::statusAwaitingClientConfirmation();
    case StatusPillKey::awaitingHostActivation:
        return Strings::statusAwaitingHostActivation();
    case StatusPillKey::recovering:
        return Strings::statusRecovering();
    case StatusPillKey::hostReadyToShare:
        return Strings::statusConnected();
    case StatusPillKey::hostScreenUnavailable:
        return Strings::statusHostScreenUnavailable();
    case StatusPillKey::hostStarting:
        return Strings::statusHostStarting();
    case StatusPillKey::hostActive:
        return Strings::statusHostActive();
    case StatusPillKey::hostDegraded:
        return Strings::statusHostDegraded();
    case StatusPillKey::clientWaitingScreen:
        return Strings::statusClientWaitingScreen();
    case StatusPillKey::clientStarting:
        return Strings::statusClientStarting();
    case StatusPillKey::clientActive:
        return Strings::statusClientActive();
    case StatusPillKey::clientDegraded:
        return Strings::statusClientDegraded();
    case StatusPillKey::stopping:
        return Strings::statusStopping();
    case StatusPillKey::failed:
        return Strings::statusFailed();
    case StatusPillKey::connected:
        return Strings::statusConnected();
    case StatusPillKey::requestOutcome:
        return inputs.requestOutcomeStatusTitle.value_or(inputs.home.statusTitle);
    case StatusPillKey::pendingAttention:
        return Strings::attentionEyebrow();
    case StatusPillKey::waitingForConnection:
        return Strings::statusWaitingForConnection();
    case StatusPillKey::prerequisiteBlocked:
        return Strings::prepareBlockedTitle();
    }
    return Strings::statusNotConnected();
}

} // namespace quandrel

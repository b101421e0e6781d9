#include "Platform/Text/Unicode.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"
#include "QuandrelMacUnified/Presentation/MacServiceAttention.hpp"

namespace quandrel {

MacHomeHeading MacUnifiedHomeView::commercialHeading(std::optional<std::string> eyebrow, std::string title,
                                                     std::string summary, CommercialHeadingScale scale) {
    MacHomeHeading heading;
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

MacHomeComputerIcon MacUnifiedHomeView::computerIcon(std::string symbol, double tile) {
    return {std::move(symbol), tile, tile * 0.5, 8};
}

MacHomeStatusPill MacUnifiedHomeView::titlebarStatusPill(const MacStatusPillPresentation::Input& input,
                                                         std::string statusTitle, bool reduceMotion) {
    MacHomeStatusPill pill;
    pill.title = std::move(statusTitle);
    pill.tone = MacStatusPillPresentation::tone(input);
    pill.background = "";
    pill.textColor = "primary";
    switch (pill.tone) {
    case MacStatusPillTone::neutral:
        pill.toneColor = "muted";
        break;
    case MacStatusPillTone::accent:
        pill.toneColor = "accent";
        break;
    case MacStatusPillTone::attention:
        pill.toneColor = "attention";
        break;
    case MacStatusPillTone::waiting:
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

bool MacUnifiedHomeView::settingsAvailable(const Inputs& inputs) const {
    return !inputs.workspaceStatus || *inputs.workspaceStatus == MacDesktopWorkspaceStatus::idle ||
           *inputs.workspaceStatus == MacDesktopWorkspaceStatus::active;
}

MacStatusPillQRPresenter MacUnifiedHomeView::qrPresenterPillState() const {
    return idleSurface_ == IdleSurface::waitingForMobile && mobileWaitingQRCodeImage_
               ? MacStatusPillQRPresenter::waiting
               : MacStatusPillQRPresenter::hidden;
}

MacStatusPillPresentation::Input MacUnifiedHomeView::statusPillInput(const Inputs& inputs) const {
    MacStatusPillPresentation::Input input;
    input.hasRequestOutcome = inputs.requestOutcomeStatusTitle.has_value();
    input.workspaceStatus = inputs.workspaceStatus;
    input.localRole = inputs.workspaceStatus ? inputs.localRole : MacDesktopWorkspaceRole::none;
    input.screenPhase = inputs.screenPhase;
    input.canStartHostScreen = inputs.canStartHostScreen;
    input.isDiscoverable = inputs.serviceAvailability == MacUnifiedServiceAvailability::discoverable;
    // The service's own attention is the tray's too.
    input.hasIdleIssue = inputs.hasIdentityError || inputs.notice.has_value() ||
                         serviceAttention(inputs.serviceAvailability) != MacServiceAttention::none;
    input.isSearching = inputs.isSearching;
    input.isPreparing = inputs.serviceAvailability == MacUnifiedServiceAvailability::starting;
    input.hasPendingAttention = hasPendingAttention(inputs);
    input.qrPresenter = qrPresenterPillState();
    return input;
}

bool MacUnifiedHomeView::statusOpensDetail(const Inputs& inputs) const {
    return !inputs.notice && !inputs.hasIdentityError &&
           serviceAttention(inputs.serviceAvailability) != MacServiceAttention::none &&
           MacStatusPillPresentation::key(statusPillInput(inputs)) == MacStatusPillKey::idleIssue;
}

std::string MacUnifiedHomeView::statusTitle(const Inputs& inputs) const {
    switch (MacStatusPillPresentation::key(statusPillInput(inputs))) {
    case MacStatusPillKey::idle:
        return MacStrings::statusNotConnected();
    case MacStatusPillKey::idleIssue:
        return MacStrings::statusNeedsAttention();
    case MacStatusPillKey::idleSearching:
        return MacStrings::statusSearching();
    case MacStatusPillKey::idlePreparing:
        return MacStrings::statusInProgress();
    case MacStatusPillKey::incoming:
        return MacStrings::statusIncoming();
    case MacStatusPillKey::awaitingHostApproval:
        return MacStrings::statusAwaitingHostApproval();
    case MacStatusPillKey::awaitingClientConfirmation:
        return MacStrings::statusAwaitingClientConfirmation();
    case MacStatusPillKey::awaitingHostActivation:
        return MacStrings::statusAwaitingHostActivation();
    case MacStatusPillKey::recovering:
        return MacStrings::statusRecovering();
    case MacStatusPillKey::hostReadyToShare:
        return MacStrings::statusConnected();
    case MacStatusPillKey::hostScreenUnavailable:
        return MacStrings::statusHostScreenUnavailable();
    case MacStatusPillKey::hostStarting:
        return MacStrings::statusHostStarting();
    case MacStatusPillKey::hostActive:
        return MacStrings::statusHostActive();
    case MacStatusPillKey::hostDegraded:
        return MacStrings::statusHostDegraded();
    case MacStatusPillKey::clientWaitingScreen:
        return MacStrings::statusClientWaitingScreen();
    case MacStatusPillKey::clientStarting:
        return MacStrings::statusClientStarting();
    case MacStatusPillKey::clientActive:
        return MacStrings::statusClientActive();
    case MacStatusPillKey::clientDegraded:
        return MacStrings::statusClientDegraded();
    case MacStatusPillKey::stopping:
        return MacStrings::statusStopping();
    case MacStatusPillKey::failed:
        return MacStrings::statusFailed();
    case MacStatusPillKey::connected:
        return MacStrings::statusConnected();
    case MacStatusPillKey::requestOutcome:
        return inputs.requestOutcomeStatusTitle.value_or(inputs.home.statusTitle);
    case MacStatusPillKey::pendingAttention:
        return MacStrings::attentionEyebrow();
    case MacStatusPillKey::waitingForConnection:
        return MacStrings::statusWaitingForConnection();
    case MacStatusPillKey::prerequisiteBlocked:
        return MacStrings::prepareBlockedTitle();
    }
    return MacStrings::statusNotConnected();
}

} // namespace quandrel

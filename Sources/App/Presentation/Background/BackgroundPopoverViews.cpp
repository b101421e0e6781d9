#include "QuandrelMacApp/Presentation/Background/MacBackgroundPopoverViews.hpp"

#include "Platform/Input/Input.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacRequestOutcomeText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

// The desktop's blue, orange and green, drawn with the kit's tokens.
constexpr MacStyleColor stateBlue{TessalyTokens::infoAccent};
constexpr MacStyleColor stateOrange{TessalyTokens::attention};
constexpr MacStyleColor stateGreen{TessalyTokens::success};

// The router's name of the peer (the peer's own, or its fallback when there is none).
std::string peerInSentence(const std::string& name) {
    return platform::displayNameInSentence(name, MacStrings::nearbyDevice());
}

MacBackgroundButton decisionButton(std::string label, TessalyButtonStyle::Role role,
                                   MacBackgroundButtonKey key, std::string identifier,
                                   MacBackgroundButtonAction action) {
    return {std::move(label), TessalyButtonStyle{role, 36, true, 600}, key, std::move(identifier), action};
}

MacBackgroundButton noticeButton(std::string label, TessalyButtonStyle::Role role, double minimumHeight,
                                 MacBackgroundButtonKey key, std::string identifier,
                                 MacBackgroundButtonAction action) {
    return {std::move(label), TessalyButtonStyle{role, minimumHeight, false, 600}, key, std::move(identifier),
            action};
}

} // namespace

MacMenuBarStateLook menuBarStateLook(MacBackgroundStatusItemState state, MacServiceAttention service) {
    MacMenuBarStateLook look;
    switch (state) {
    case MacBackgroundStatusItemState::ready:
        look.symbol = "point.3.connected.trianglepath.dotted";
        look.tint = MacStyleColor{TessalyTokens::accent};
        look.title = MacStrings::menuBarReady();
        look.detail = MacStrings::menuBarReadyDetail();
        break;
    case MacBackgroundStatusItemState::connected:
        look.symbol = "link.circle.fill";
        look.tint = stateBlue;
        look.title = MacStrings::menuBarConnected();
        look.detail = MacStrings::menuBarConnectedDetail();
        break;
    case MacBackgroundStatusItemState::needsAttention:
        look.symbol = "exclamationmark.bubble.fill";
        look.tint = stateOrange;
        look.title = MacStrings::menuBarNeedsAttention();
        switch (service) {
        case MacServiceAttention::none:
            look.detail = MacStrings::menuBarNeedsAttentionDetail();
            break;
        case MacServiceAttention::noUsableNetwork:
            look.detail = MacStrings::menuBarNoNetworkDetail();
            break;
        case MacServiceAttention::serviceStopped:
            look.detail = MacStrings::statusStopped();
            break;
        }
        break;
    case MacBackgroundStatusItemState::active:
        look.symbol = "dot.radiowaves.left.and.right";
        look.tint = stateGreen;
        look.title = MacStrings::menuBarActive();
        look.detail = MacStrings::menuBarActiveDetail();
        break;
    }
    const auto& app = MacStrings::appName();
    look.toolTip = app + " \u2014 " + look.title;
    look.accessibilityLabel = app + ", " + look.title;
    look.headerCaption = look.title + " \u00B7 " + look.detail;
    return look;
}

MacMenuBarStateLook menuBarStateLook(const MacBackgroundPresentationSnapshot& presentation) {
    auto look = menuBarStateLook(presentation.statusItemState, presentation.serviceAttention);
    const bool connected = presentation.statusItemState == MacBackgroundStatusItemState::connected ||
                           presentation.statusItemState == MacBackgroundStatusItemState::active;
    if (const auto& files = presentation.receivedFiles; files && connected && files->count > 0) {
        look.detail =
            MacStrings::fileReceivedSummary(files->count, platform::formatFileByteCount(files->totalBytes));
        look.filesLocation = MacStrings::fileSavedLocation(platform::displayText(files->folder));
        look.headerCaption = look.title + " \u00B7 " + look.detail;
    }
    return look;
}

std::string backgroundJourneyName(WorkspaceEntryIntent intent) {
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return MacStrings::journeySignatureName();
    case WorkspaceEntryIntent::mobileCamera:
        return MacStrings::journeyCameraName();
    case WorkspaceEntryIntent::fileTransfer:
        return MacStrings::journeyFilesName();
    case WorkspaceEntryIntent::screenShare:
        return MacStrings::journeyScreenShareName();
    }
    return {};
}

std::string backgroundJourneyTitle(WorkspaceEntryIntent intent) {
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return MacStrings::signatureIntentTitle();
    case WorkspaceEntryIntent::mobileCamera:
        return MacStrings::cameraIntentTitle();
    case WorkspaceEntryIntent::fileTransfer:
        return MacStrings::filesIntentTitle();
    case WorkspaceEntryIntent::screenShare:
        return MacStrings::shareThisMacTitle();
    }
    return {};
}

std::vector<MacCardFact> backgroundApprovalFacts(const MacBackgroundApprovalPresentation& approval) {
    if (approval.kind != MacBackgroundApprovalKind::files) {
        return {};
    }
    return {MacCardFact{MacStrings::workspaceConnectedDevice(),
                        platform::displayName(approval.peerDisplayName, MacStrings::nearbyDevice())}};
}

MacBackgroundApprovalContent backgroundApprovalContent(const MacBackgroundApprovalPresentation& approval) {
    MacBackgroundApprovalContent content;
    const auto peer = peerInSentence(approval.peerDisplayName);
    switch (approval.kind) {
    case MacBackgroundApprovalKind::workspace:
        content.symbol = "person.badge.key";
        content.eyebrow =
            approval.journeyHint ? backgroundJourneyTitle(*approval.journeyHint) : std::string{};
        content.title = MacStrings::askIncomingTitle(peer);
        content.detail = approval.challenge ? MacStrings::askCheckCodeDetail() : std::string{};
        break;
    case MacBackgroundApprovalKind::control:
        content.symbol = "cursorarrow.motionlines";
        content.eyebrow = MacStrings::askControlEyebrow();
        content.title = MacStrings::askControlTitle(peer);
        content.detail = platform::desktopAsksBeforeInput() ? MacStrings::askControlDetailDesktopAsks()
                                                            : MacStrings::askControlDetail();
        break;
    case MacBackgroundApprovalKind::camera:
        content.symbol = "video.badge.ellipsis";
        content.eyebrow = MacStrings::askCameraEyebrow();
        content.title = MacStrings::askCameraTitle(peer, approval.cameraSourceKind);
        content.detail = MacStrings::askCameraDetail();
        content.showsCameraPurposePicker = true;
        content.popoverBodyMaximumHeight = 290;
        content.cardBodyMaximumHeight = 330;
        break;
    case MacBackgroundApprovalKind::files:
        content.symbol = "folder";
        content.eyebrow = MacStrings::fileTransferCenter();
        content.title = MacStrings::fileReceivePromptTitle(approval.fileCount);
        content.detail = platform::displayText(approval.fileSummary);
        content.cardBodyMaximumHeight = 260;
        break;
    }
    content.facts = backgroundApprovalFacts(approval);
    if (approval.challenge) {
        content.pairingCode = MacCardPairingCode{*approval.challenge, 40};
    }
    const bool files = approval.kind == MacBackgroundApprovalKind::files;
    content.allow = decisionButton(files ? MacStrings::filesAccept() : MacStrings::commonAllow(),
                                   TessalyButtonStyle::Role::primary, MacBackgroundButtonKey::defaultAction,
                                   "background.request.allow", MacBackgroundButtonAction::allow);
    content.deny = decisionButton(files ? MacStrings::filesDecline() : MacStrings::commonDeny(),
                                  TessalyButtonStyle::Role::secondary, MacBackgroundButtonKey::none,
                                  "background.request.deny", MacBackgroundButtonAction::deny);
    return content;
}

namespace {
// A remote end without a known cause was still the other device's end.
MacWorkspaceOutcomeCause endCauseOf(const MacBackgroundInformationalStatus& status) {
    const auto cause =
        status.outcomeReason ? status.outcomeReason->cause : MacWorkspaceOutcomeCause::unspecified;
    if (status.kind == MacBackgroundInformationalKind::remoteEnd &&
        cause != MacWorkspaceOutcomeCause::peerQuit) {
        return MacWorkspaceOutcomeCause::endedByPeer;
    }
    return cause;
}
} // namespace

std::string backgroundInformationalTitle(const MacBackgroundInformationalStatus& status) {
    switch (status.kind) {
    case MacBackgroundInformationalKind::connectionInterrupted:
    case MacBackgroundInformationalKind::remoteEnd:
        return workspaceEndText(endCauseOf(status), peerInSentence(status.peerDisplayName)).title;
    case MacBackgroundInformationalKind::journeyConflict:
        return MacStrings::connectedJourneyConflictTitle();
    case MacBackgroundInformationalKind::requestOutcome:
        if (const auto text = requestOutcomeText(status.outcome, status.outcomeReason,
                                                 peerInSentence(status.peerDisplayName))) {
            return text->title;
        }
        return {};
    }
    return {};
}

std::string backgroundInformationalDetail(const MacBackgroundInformationalStatus& status) {
    switch (status.kind) {
    case MacBackgroundInformationalKind::connectionInterrupted:
    case MacBackgroundInformationalKind::remoteEnd:
        return workspaceEndText(endCauseOf(status), peerInSentence(status.peerDisplayName)).detail;
    case MacBackgroundInformationalKind::journeyConflict:
        if (!status.journeyConflict) {
            return {};
        }
        return MacStrings::connectedJourneyConflict(
            peerInSentence(status.peerDisplayName),
            backgroundJourneyName(status.journeyConflict->localPreparedIntent),
            backgroundJourneyName(status.journeyConflict->requesterIntent));
    case MacBackgroundInformationalKind::requestOutcome:
        if (const auto text = requestOutcomeText(status.outcome, status.outcomeReason,
                                                 peerInSentence(status.peerDisplayName))) {
            return text->detail;
        }
        return {};
    }
    return {};
}

MacBackgroundInformationalContent
backgroundInformationalContent(const MacBackgroundInformationalStatus& status) {
    MacBackgroundInformationalContent content;
    // A request that did not lead to a workspace warns as a lost connection does.
    const bool interrupted = status.kind == MacBackgroundInformationalKind::connectionInterrupted ||
                             status.kind == MacBackgroundInformationalKind::requestOutcome;
    content.popoverSymbol = "info.circle.fill";
    content.cardSymbol = interrupted ? "exclamationmark.triangle.fill" : "info.circle.fill";
    content.cardEyebrow = status.journeyConflict
                              ? backgroundJourneyTitle(status.journeyConflict->requesterIntent)
                              : std::string{};
    content.title = backgroundInformationalTitle(status);
    content.detail = backgroundInformationalDetail(status);
    content.iconTint = MacStyleColor{interrupted ? TessalyTokens::danger : TessalyTokens::accentDeep};
    content.iconFill = MacStyleColor{interrupted ? TessalyTokens::dangerSoft : TessalyTokens::accentSoft};
    using Role = TessalyButtonStyle::Role;
    using Key = MacBackgroundButtonKey;
    using Action = MacBackgroundButtonAction;
    if (status.kind == MacBackgroundInformationalKind::journeyConflict) {
        const auto& label = MacStrings::connectedJourneyConflictAcknowledge();
        const std::string identifier = "background.journey-conflict.acknowledge";
        content.popoverButtons = {
            noticeButton(label, Role::primary, 42, Key::none, identifier, Action::dismiss)};
        content.cardButtons = {
            noticeButton(label, Role::primary, 32, Key::defaultAction, identifier, Action::dismiss)};
    } else {
        content.popoverButtons = {
            noticeButton(MacStrings::menuBarOpen(), Role::primary, 42, Key::none, "", Action::openMainWindow),
            noticeButton(MacStrings::dismiss(), Role::secondary, 42, Key::none, "", Action::dismiss)};
        content.cardButtons = {noticeButton(MacStrings::dismiss(), Role::secondary, 32, Key::cancelAction,
                                            "background.status.dismiss", Action::dismiss),
                               noticeButton(MacStrings::menuBarOpen(), Role::primary, 32, Key::none,
                                            "background.status.open", Action::openMainWindow)};
    }
    return content;
}

double MacMenuBarPopover::preferredHeight(const MacBackgroundPresentationSnapshot& presentation) {
    if (const auto& approval = presentation.approval) {
        if (approval->kind == MacBackgroundApprovalKind::camera) {
            return 500;
        }
        const double base = approval->challenge ? 440 : 360;
        return base + (approval->kind == MacBackgroundApprovalKind::workspace ? 56 : 0);
    }
    if (presentation.informationalStatus) {
        return 300;
    }
    // Room for the received files' location line.
    return menuBarStateLook(presentation).filesLocation.empty() ? 168 : 186;
}

MacMenuBarPopover::Middle MacMenuBarPopover::middle(const MacBackgroundPresentationSnapshot& presentation) {
    if (presentation.approval) {
        return Middle::approval;
    }
    return presentation.informationalStatus ? Middle::informational : Middle::state;
}

MacCameraPurposePickerPresentation backgroundCameraPurposePicker(const MacBackgroundPresentationSnapshot& presentation) {
    const auto& purpose = presentation.cameraPurpose;
    if (!presentation.approval || presentation.approval->kind != MacBackgroundApprovalKind::camera || !purpose) {
        return {};
    }
    return MacCameraPurposePicker::presentation(purpose->canChoosePurpose, purpose->canUseVirtual,
                                                purpose->useDirectView);
}

std::optional<MacBackgroundApprovalContent>
MacBackgroundApprovalCard::content(const MacBackgroundPresentationSnapshot& presentation) {
    if (!presentation.approval || !presentation.showsApprovalPanel()) {
        return std::nullopt;
    }
    return backgroundApprovalContent(*presentation.approval);
}

std::optional<MacBackgroundInformationalContent>
MacBackgroundInformationalCard::content(const MacBackgroundPresentationSnapshot& presentation) {
    if (!presentation.informationalStatus || !presentation.showsInformationalPanel()) {
        return std::nullopt;
    }
    return backgroundInformationalContent(*presentation.informationalStatus);
}

} // namespace quandrel

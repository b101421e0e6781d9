#include "App/Presentation/Background/BackgroundPopoverViews.hpp"

#include "Platform/Input/Input.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/RequestOutcomeText.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

// The desktop's blue, orange and green, drawn with the kit's tokens.
constexpr StyleColor stateBlue{TessalyTokens::infoAccent};
constexpr StyleColor stateOrange{TessalyTokens::attention};
constexpr StyleColor stateGreen{TessalyTokens::success};

// The router's name of the peer (the peer's own, or its fallback when there is none).
std::string peerInSentence(const std::string& name) {
    return platform::displayNameInSentence(name, Strings::nearbyDevice());
}

BackgroundButton decisionButton(std::string label, TessalyButtonStyle::Role role,
                                   BackgroundButtonKey key, std::string identifier,
                                   BackgroundButtonAction action) {
    return {std::move(label), TessalyButtonStyle{role, 36, true, 600}, key, std::move(identifier), action};
}

BackgroundButton noticeButton(std::string label, TessalyButtonStyle::Role role, double minimumHeight,
                                 BackgroundButtonKey key, std::string identifier,
                                 BackgroundButtonAction action) {
    return {std::move(label), TessalyButtonStyle{role, minimumHeight, false, 600}, key, std::move(identifier),
            action};
}

} // namespace

TrayStateLook menuBarStateLook(BackgroundStatusItemState state, ServiceAttention service) {
    TrayStateLook look;
    switch (state) {
    case BackgroundStatusItemState::ready:
        look.symbol = "point.3.connected.trianglepath.dotted";
        look.tint = StyleColor{TessalyTokens::accent};
        look.title = Strings::trayReady();
        look.detail = Strings::trayReadyDetail();
        break;
    case BackgroundStatusItemState::connected:
        look.symbol = "link.circle.fill";
        look.tint = stateBlue;
        look.title = Strings::trayConnected();
        look.detail = Strings::trayConnectedDetail();
        break;
    case BackgroundStatusItemState::needsAttention:
        look.symbol = "exclamationmark.bubble.fill";
        look.tint = stateOrange;
        look.title = Strings::trayNeedsAttention();
        switch (service) {
        case ServiceAttention::none:
            look.detail = Strings::trayNeedsAttentionDetail();
            break;
        case ServiceAttention::noUsableNetwork:
            look.detail = Strings::trayNoNetworkDetail();
            break;
        case ServiceAttention::serviceStopped:
            look.detail = Strings::statusStopped();
            break;
        }
        break;
    case BackgroundStatusItemState::active:
        look.symbol = "dot.radiowaves.left.and.right";
        look.tint = stateGreen;
        look.title = Strings::trayActive();
        look.detail = Strings::trayActiveDetail();
        break;
    }
    const auto& app = Strings::appName();
    look.toolTip = app + " \u2014 " + look.title;
    look.accessibilityLabel = app + ", " + look.title;
    look.headerCaption = look.title + " \u00B7 " + look.detail;
    return look;
}

TrayStateLook menuBarStateLook(const BackgroundPresentationSnapshot& presentation) {
    auto look = menuBarStateLook(presentation.statusItemState, presentation.serviceAttention);
    const bool connected = presentation.statusItemState == BackgroundStatusItemState::connected ||
                           presentation.statusItemState == BackgroundStatusItemState::active;
    if (const auto& files = presentation.receivedFiles; files && connected && files->count > 0) {
        look.detail =
            Strings::fileReceivedSummary(files->count, platform::formatFileByteCount(files->totalBytes));
        look.filesLocation = Strings::fileSavedLocation(platform::displayText(files->folder));
        look.headerCaption = look.title + " \u00B7 " + look.detail;
    }
    return look;
}

std::string backgroundJourneyName(WorkspaceEntryIntent intent) {
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return Strings::journeySignatureName();
    case WorkspaceEntryIntent::mobileCamera:
        return Strings::journeyCameraName();
    case WorkspaceEntryIntent::fileTransfer:
        return Strings::journeyFilesName();
    case WorkspaceEntryIntent::screenShare:
        return Strings::journeyScreenShareName();
    }
    return {};
}

std::string backgroundJourneyTitle(WorkspaceEntryIntent intent) {
    switch (intent) {
    case WorkspaceEntryIntent::signaturePad:
        return Strings::signatureIntentTitle();
    case WorkspaceEntryIntent::mobileCamera:
        return Strings::cameraIntentTitle();
    case WorkspaceEntryIntent::fileTransfer:
        return Strings::filesIntentTitle();
    case WorkspaceEntryIntent::screenShare:
        return Strings::shareThisComputerTitle();
    }
    return {};
}

std::vector<CardFact> backgroundApprovalFacts(const BackgroundApprovalPresentation& approval) {
    if (approval.kind != BackgroundApprovalKind::files) {
        return {};
    }
    return {CardFact{Strings::workspaceConnectedDevice(),
                        platform::displayName(approval.peerDisplayName, Strings::nearbyDevice())}};
}

BackgroundApprovalContent backgroundApprovalContent(const BackgroundApprovalPresentation& approval) {
    BackgroundApprovalContent content;
    const auto peer = peerInSentence(approval.peerDisplayName);
    switch (approval.kind) {
    case BackgroundApprovalKind::workspace:
        content.symbol = "person.badge.key";
        content.eyebrow =
            approval.journeyHint ? backgroundJourneyTitle(*approval.journeyHint) : std::string{};
        content.title = Strings::askIncomingTitle(peer);
        content.detail = approval.challenge ? Strings::askCheckCodeDetail() : std::string{};
        break;
    case BackgroundApprovalKind::control:
        content.symbol = "cursorarrow.motionlines";
        content.eyebrow = Strings::askControlEyebrow();
        content.title = Strings::askControlTitle(peer);
        content.detail = platform::desktopAsksBeforeInput() ? Strings::askControlDetailDesktopAsks()
                                                            : Strings::askControlDetail();
        break;
    case BackgroundApprovalKind::camera:
        content.symbol = "video.badge.ellipsis";
        content.eyebrow = Strings::askCameraEyebrow();
        content.title = Strings::askCameraTitle(peer, approval.cameraSourceKind);
        content.detail = Strings::askCameraDetail();
        content.showsCameraPurposePicker = true;
        content.popoverBodyMaximumHeight = 290;
        content.cardBodyMaximumHeight = 330;
        break;
    case BackgroundApprovalKind::files:
        content.symbol = "folder";
        content.eyebrow = Strings::fileTransferCenter();
        content.title = Strings::fileReceivePromptTitle(approval.fileCount);
        content.detail = platform::displayText(approval.fileSummary);
        content.cardBodyMaximumHeight = 260;
        break;
    }
    content.facts = backgroundApprovalFacts(approval);
    if (approval.challenge) {
        content.pairingCode = CardPairingCode{*approval.challenge, 40};
    }
    const bool files = approval.kind == BackgroundApprovalKind::files;
    content.allow = decisionButton(files ? Strings::filesAccept() : Strings::commonAllow(),
                                   TessalyButtonStyle::Role::primary, BackgroundButtonKey::defaultAction,
                                   "background.request.allow", BackgroundButtonAction::allow);
    content.deny = decisionButton(files ? Strings::filesDecline() : Strings::commonDeny(),
                                  TessalyButtonStyle::Role::secondary, BackgroundButtonKey::none,
                                  "background.request.deny", BackgroundButtonAction::deny);
    return content;
}

namespace {
// A remote end without a known cause was still the other device's end.
WorkspaceOutcomeCause endCauseOf(const BackgroundInformationalStatus& status) {
    const auto cause =
        status.outcomeReason ? status.outcomeReason->cause : WorkspaceOutcomeCause::unspecified;
    if (status.kind == BackgroundInformationalKind::remoteEnd &&
        cause != WorkspaceOutcomeCause::peerQuit) {
        return WorkspaceOutcomeCause::endedByPeer;
    }
    return cause;
}
} // namespace

std::string backgroundInformationalTitle(const BackgroundInformationalStatus& status) {
    switch (status.kind) {
    case BackgroundInformationalKind::connectionInterrupted:
    case BackgroundInformationalKind::remoteEnd:
        return workspaceEndText(endCauseOf(status), peerInSentence(status.peerDisplayName)).title;
    case BackgroundInformationalKind::journeyConflict:
        return Strings::connectedJourneyConflictTitle();
    case BackgroundInformationalKind::requestOutcome:
        if (const auto text = requestOutcomeText(status.outcome, status.outcomeReason,
                                                 peerInSentence(status.peerDisplayName))) {
            return text->title;
        }
        return {};
    }
    return {};
}

std::string backgroundInformationalDetail(const BackgroundInformationalStatus& status) {
    switch (status.kind) {
    case BackgroundInformationalKind::connectionInterrupted:
    case BackgroundInformationalKind::remoteEnd:
        return workspaceEndText(endCauseOf(status), peerInSentence(status.peerDisplayName)).detail;
    case BackgroundInformationalKind::journeyConflict:
        if (!status.journeyConflict) {
            return {};
        }
        return Strings::connectedJourneyConflict(
            peerInSentence(status.peerDisplayName),
            backgroundJourneyName(status.journeyConflict->localPreparedIntent),
            backgroundJourneyName(status.journeyConflict->requesterIntent));
    case BackgroundInformationalKind::requestOutcome:
        if (const auto text = requestOutcomeText(status.outcome, status.outcomeReason,
                                                 peerInSentence(status.peerDisplayName))) {
            return text->detail;
        }
        return {};
    }
    return {};
}

BackgroundInformationalContent
backgroundInformationalContent(const BackgroundInformationalStatus& status) {
    BackgroundInformationalContent content;
    // A request that did not lead to a workspace warns as a lost connection does.
    const bool interrupted = status.kind == BackgroundInformationalKind::connectionInterrupted ||
                             status.kind == BackgroundInformationalKind::requestOutcome;
    content.popoverSymbol = "info.circle.fill";
    content.cardSymbol = interrupted ? "exclamationmark.triangle.fill" : "info.circle.fill";
    content.cardEyebrow = status.journeyConflict
                              ? backgroundJourneyTitle(status.journeyConflict->requesterIntent)
                              : std::string{};
    content.title = backgroundInformationalTitle(status);
    content.detail = backgroundInformationalDetail(status);
    content.iconTint = StyleColor{interrupted ? TessalyTokens::danger : TessalyTokens::accentDeep};
    content.iconFill = StyleColor{interrupted ? TessalyTokens::dangerSoft : TessalyTokens::accentSoft};
    using Role = TessalyButtonStyle::Role;
    using Key = BackgroundButtonKey;
    using Action = BackgroundButtonAction;
    if (status.kind == BackgroundInformationalKind::journeyConflict) {
        const auto& label = Strings::connectedJourneyConflictAcknowledge();
        const std::string identifier = "background.journey-conflict.acknowledge";
        content.popoverButtons = {
            noticeButton(label, Role::primary, 42, Key::none, identifier, Action::dismiss)};
        content.cardButtons = {
            noticeButton(label, Role::primary, 32, Key::defaultAction, identifier, Action::dismiss)};
    } else {
        content.popoverButtons = {
            noticeButton(Strings::trayOpen(), Role::primary, 42, Key::none, "", Action::openMainWindow),
            noticeButton(Strings::dismiss(), Role::secondary, 42, Key::none, "", Action::dismiss)};
        content.cardButtons = {noticeButton(Strings::dismiss(), Role::secondary, 32, Key::cancelAction,
                                            "background.status.dismiss", Action::dismiss),
                               noticeButton(Strings::trayOpen(), Role::primary, 32, Key::none,
                                            "background.status.open", Action::openMainWindow)};
    }
    return content;
}

double TrayPopover::preferredHeight(const BackgroundPresentationSnapshot& presentation) {
    if (const auto& approval = presentation.approval) {
        if (approval->kind == BackgroundApprovalKind::camera) {
            return 500;
        }
        const double base = approval->challenge ? 440 : 360;
        return base + (approval->kind == BackgroundApprovalKind::workspace ? 56 : 0);
    }
    if (presentation.informationalStatus) {
        return 300;
    }
    // Room for the received files' location line.
    return menuBarStateLook(presentation).filesLocation.empty() ? 168 : 186;
}

TrayPopover::Middle TrayPopover::middle(const BackgroundPresentationSnapshot& presentation) {
    if (presentation.approval) {
        return Middle::approval;
    }
    return presentation.informationalStatus ? Middle::informational : Middle::state;
}

CameraPurposePickerPresentation backgroundCameraPurposePicker(const BackgroundPresentationSnapshot& presentation) {
    const auto& purpose = presentation.cameraPurpose;
    if (!presentation.approval || presentation.approval->kind != BackgroundApprovalKind::camera || !purpose) {
        return {};
    }
    return CameraPurposePicker::presentation(purpose->canChoosePurpose, purpose->canUseVirtual,
                                                purpose->useDirectView);
}

std::optional<BackgroundApprovalContent>
BackgroundApprovalCard::content(const BackgroundPresentationSnapshot& presentation) {
    if (!presentation.approval || !presentation.showsApprovalPanel()) {
        return std::nullopt;
    }
    return backgroundApprovalContent(*presentation.approval);
}

std::optional<BackgroundInformationalContent>
BackgroundInformationalCard::content(const BackgroundPresentationSnapshot& presentation) {
    if (!presentation.informationalStatus || !presentation.showsInformationalPanel()) {
        return std::nullopt;
    }
    return backgroundInformationalContent(*presentation.informationalStatus);
}

} // namespace quandrel

#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

namespace quandrel {

namespace {

MacSheetButton fillingButton(MacSheetAction action, std::string title, bool primary, std::string identifier,
                             MacSheetShortcut shortcut) {
    return {action, std::move(title),
            primary ? MacSheetButtonStyle::fillPrimary : MacSheetButtonStyle::fillSecondary,
            std::move(identifier), shortcut};
}

} // namespace

std::string MacUnifiedHomeView::requestSecondaryIdentifier(const std::string& secondaryTitle) {
    // Compared on the localized texts: a translation that gives Cancel Deny's words
    // makes that button the deny button.
    return secondaryTitle == MacStrings::commonDeny() ? "workspace.request.deny"
                                                      : "workspace.request.secondary";
}

std::string MacUnifiedHomeView::peerName(const std::optional<MacDesktopWorkspaceSnapshot>& snapshot) {
    if (snapshot && snapshot->peer) {
        const MacWorkspacePeer& peer = *snapshot->peer;
        return platform::displayName(peer.displayName(), platform::shortIdentifier(peer.deviceID()));
    }
    return MacStrings::nearbyDevice();
}

std::string MacUnifiedHomeView::peerNameInSentence(const MacWorkspacePeer& peer) {
    return platform::displayNameInSentence(peer.displayName(), platform::shortIdentifier(peer.deviceID()));
}

std::string MacUnifiedHomeView::platformName(const std::optional<MacWorkspacePeer>& peer) {
    if (!peer) {
        return MacStrings::device();
    }
    switch (peer->platform()) {
    case MacWorkspacePlatform::macOS:
        return MacStrings::peerPlatformMac();
    case MacWorkspacePlatform::iPadOS:
        return MacStrings::peerPlatformIPadOS();
    case MacWorkspacePlatform::android:
        return MacStrings::peerPlatformAndroid();
    case MacWorkspacePlatform::windows:
        return MacStrings::peerPlatformWindows();
    }
    return MacStrings::device();
}

std::string MacUnifiedHomeView::taskEyebrow(const std::optional<WorkspaceEntryIntent>& intent) {
    if (!intent) {
        return {};
    }
    switch (*intent) {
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

std::string MacUnifiedHomeView::taskName(WorkspaceEntryIntent intent) {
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

std::optional<MacWorkspaceRequestSheet>
MacUnifiedHomeView::workspaceRequestSheet(const MacHomeSheetState& state) const {
    if (!state.workspaceSnapshot) {
        return std::nullopt;
    }
    const MacDesktopWorkspaceSnapshot& snapshot = *state.workspaceSnapshot;
    const std::string name = peerName(state.workspaceSnapshot);
    const std::string nameInSentence =
        snapshot.peer ? MacUnifiedHomeView::peerNameInSentence(*snapshot.peer) : name;

    MacWorkspaceRequestSheet sheet;
    sheet.peerName = name;
    sheet.peerIcon = computerIcon(
        snapshot.peer && snapshot.peer->platform() == MacWorkspacePlatform::macOS ? "macbook" : "pc", 46);
    sheet.challenge = snapshot.pairingChallenge;
    const auto cancel = [&] {
        const std::string title = MacStrings::commonCancel();
        return requestSecondaryButton(title, MacSheetAction::requestCancel);
    };

    switch (snapshot.status) {
    case MacDesktopWorkspaceStatus::incoming:
        sheet.eyebrow = taskEyebrow(snapshot.journeyHint);
        sheet.title = MacStrings::askIncomingTitle(nameInSentence);
        sheet.detail = snapshot.requiresPairing ? MacStrings::askCheckCodeDetail() : std::string();
        sheet.primary = fillingButton(MacSheetAction::requestAllow, MacStrings::commonAllow(), true,
                                      "workspace.request.allow", MacSheetShortcut::defaultAction);
        sheet.secondary =
            fillingButton(MacSheetAction::requestDeny, MacStrings::commonDeny(), false,
                          requestSecondaryIdentifier(MacStrings::commonDeny()), MacSheetShortcut::none);
        break;
    case MacDesktopWorkspaceStatus::awaitingHostApproval:
        sheet.eyebrow =
            snapshot.requiresPairing ? MacStrings::firstPairing() : MacStrings::connectionRequest();
        sheet.title = MacStrings::pairingWaitingForApprovalTitle();
        sheet.detail =
            snapshot.requiresPairing ? MacStrings::sameDigitsHostAllow() : MacStrings::peerAllowsWorkspace();
        sheet.showsDeviceSummary = true;
        sheet.peerDetail =
            MacStrings::text(homePlaceOfUseText::waitingHostAllow, {platformName(snapshot.peer)});
        sheet.secondary = cancel();
        break;
    case MacDesktopWorkspaceStatus::awaitingClientConfirmation:
        if (snapshot.localRole == MacDesktopWorkspaceRole::client) {
            sheet.eyebrow = MacStrings::askConfirmEyebrow(nameInSentence);
            sheet.title = MacStrings::askConfirmTitle();
            sheet.detail = MacStrings::askCheckCodeDetail();
            sheet.primary = fillingButton(MacSheetAction::requestConfirm, MacStrings::askConfirmYes(), true,
                                          "workspace.request.primary", MacSheetShortcut::defaultAction);
            sheet.secondary =
                fillingButton(MacSheetAction::requestCancel, MacStrings::askConfirmNo(), false,
                              requestSecondaryIdentifier(MacStrings::askConfirmNo()), MacSheetShortcut::none);
            return sheet;
        }
        if (snapshot.localRole != MacDesktopWorkspaceRole::host) {
            return std::nullopt;
        }
        sheet.eyebrow = MacStrings::allowed();
        sheet.title = MacStrings::pairingWaitingForConfirmationTitle();
        sheet.detail = MacStrings::toolsUnavailableUntilComplete();
        sheet.showsDeviceSummary = true;
        sheet.peerDetail = MacStrings::waitingPairingConfirmation();
        sheet.secondary = cancel();
        break;
    case MacDesktopWorkspaceStatus::awaitingHostActivation: {
        const bool host = snapshot.localRole == MacDesktopWorkspaceRole::host;
        sheet.eyebrow = MacStrings::completingPairing();
        sheet.title = host ? MacStrings::securelyActivatingWorkspace() : MacStrings::waitingHostActivation();
        sheet.detail = host ? MacStrings::toolsUnavailableUntilComplete()
                            : MacStrings::toolsUnavailableUntilHostConfirm();
        sheet.showsDeviceSummary = true;
        sheet.peerDetail = MacStrings::savingTrust();
        sheet.secondary = cancel();
        break;
    }
    case MacDesktopWorkspaceStatus::idle:
    case MacDesktopWorkspaceStatus::active:
    case MacDesktopWorkspaceStatus::recovering:
        return std::nullopt;
    }
    if (!sheet.primary) {
        sheet.secondary.identifier = requestSecondaryIdentifier(sheet.secondary.title);
    }
    return sheet;
}

std::vector<MacCardFact> MacUnifiedHomeView::incomingTaskFacts(const MacDesktopWorkspaceSnapshot& snapshot) {
    if (!snapshot.journeyHint) {
        return {};
    }
    return {MacCardFact{MacStrings::incomingTaskLabel(), taskName(*snapshot.journeyHint)}};
}

std::string MacUnifiedHomeView::incomingWorkspaceDetail(const MacDesktopWorkspaceSnapshot& snapshot) const {
    std::string text =
        snapshot.requiresPairing ? MacStrings::incomingFirstNote() : MacStrings::incomingTrustedNote();
    if (!snapshot.journeyHint) {
        return text;
    }
    text += '\n';
    text += MacStrings::incomingJourneyNote();
    if (entryIntent_ && *entryIntent_ != *snapshot.journeyHint) {
        text += '\n';
        text += MacStrings::incomingJourneyConflict(taskName(*entryIntent_), taskName(*snapshot.journeyHint));
    }
    return text;
}

std::string MacUnifiedHomeView::incomingPanelDetail(const MacDesktopWorkspaceSnapshot& snapshot) const {
    const std::string name =
        snapshot.peer ? MacUnifiedHomeView::peerNameInSentence(*snapshot.peer) : MacStrings::nearbyDevice();
    std::string text = MacStrings::pairingWantsToConnect(name);
    for (const MacCardFact& fact : incomingTaskFacts(snapshot)) {
        text += "\n" + fact.label + ": " + fact.value;
    }
    return text + "\n\n" + incomingWorkspaceDetail(snapshot);
}

void MacUnifiedHomeView::resetJourneyPresentation() {
    if (port_.revokeWorkspaceQRInvitation) {
        port_.revokeWorkspaceQRInvitation();
    }
    preparedEntryIntent_.reset();
    entryIntent_.reset();
    // The image goes with its invitation, or a revoked code stays on screen.
    mobileWaitingQRInvitation_.reset();
    mobileWaitingQRCodeImage_.reset();
    if (port_.resetJourneyConflictAcknowledgement) {
        port_.resetJourneyConflictAcknowledgement();
    }
}

} // namespace quandrel

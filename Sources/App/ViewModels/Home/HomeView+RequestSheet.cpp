#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

namespace quandrel {

namespace {

SheetButton fillingButton(SheetAction action, std::string title, bool primary, std::string identifier,
                             SheetShortcut shortcut) {
    return {action, std::move(title),
            primary ? SheetButtonStyle::fillPrimary : SheetButtonStyle::fillSecondary,
            std::move(identifier), shortcut};
}

} // namespace

std::string HomeView::requestSecondaryIdentifier(const std::string& secondaryTitle) {
    // Compared on the localized texts: a translation that gives Cancel Deny's words
    // makes that button the deny button.
    return secondaryTitle == Strings::commonDeny() ? "workspace.request.deny"
                                                      : "workspace.request.secondary";
}

std::string HomeView::peerName(const std::optional<DesktopWorkspaceSnapshot>& snapshot) {
    if (snapshot && snapshot->peer) {
        const WorkspacePeer& peer = *snapshot->peer;
        return platform::displayName(peer.displayName(), platform::shortIdentifier(peer.deviceID()));
    }
    return Strings::nearbyDevice();
}

std::string HomeView::peerNameInSentence(const WorkspacePeer& peer) {
    return platform::displayNameInSentence(peer.displayName(), platform::shortIdentifier(peer.deviceID()));
}

std::string HomeView::platformName(const std::optional<WorkspacePeer>& peer) {
    if (!peer) {
        return Strings::device();
    }
    switch (peer->platform()) {
    case WorkspacePlatform::macOS:
        return Strings::peerPlatformMac();
    case WorkspacePlatform::iPadOS:
        return Strings::peerPlatformIPadOS();
    case WorkspacePlatform::android:
        return Strings::peerPlatformAndroid();
    case WorkspacePlatform::windows:
        return Strings::peerPlatformWindows();
    }
    return Strings::device();
}

std::string HomeView::taskEyebrow(const std::optional<WorkspaceEntryIntent>& intent) {
    if (!intent) {
        return {};
    }
    switch (*intent) {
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

std::string HomeView::taskName(WorkspaceEntryIntent intent) {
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

std::optional<WorkspaceRequestSheet>
HomeView::workspaceRequestSheet(const HomeSheetState& state) const {
    if (!state.workspaceSnapshot) {
        return std::nullopt;
    }
    const DesktopWorkspaceSnapshot& snapshot = *state.workspaceSnapshot;
    const std::string name = peerName(state.workspaceSnapshot);
    const std::string nameInSentence =
        snapshot.peer ? HomeView::peerNameInSentence(*snapshot.peer) : name;

    WorkspaceRequestSheet sheet;
    sheet.peerName = name;
    sheet.peerIcon = computerIcon(
        snapshot.peer && snapshot.peer->platform() == WorkspacePlatform::macOS ? "macbook" : "pc", 46);
    sheet.challenge = snapshot.pairingChallenge;
    const auto cancel = [&] {
        const std::string title = Strings::commonCancel();
        return requestSecondaryButton(title, SheetAction::requestCancel);
    };

    switch (snapshot.status) {
    case DesktopWorkspaceStatus::incoming:
        sheet.eyebrow = taskEyebrow(snapshot.journeyHint);
        sheet.title = Strings::askIncomingTitle(nameInSentence);
        sheet.detail = snapshot.requiresPairing ? Strings::askCheckCodeDetail() : std::string();
        sheet.primary = fillingButton(SheetAction::requestAllow, Strings::commonAllow(), true,
                                      "workspace.request.allow", SheetShortcut::defaultAction);
        sheet.secondary =
            fillingButton(SheetAction::requestDeny, Strings::commonDeny(), false,
                          requestSecondaryIdentifier(Strings::commonDeny()), SheetShortcut::none);
        break;
    case DesktopWorkspaceStatus::awaitingHostApproval:
        sheet.eyebrow =
            snapshot.requiresPairing ? Strings::firstPairing() : Strings::connectionRequest();
        sheet.title = Strings::pairingWaitingForApprovalTitle();
        sheet.detail =
            snapshot.requiresPairing ? Strings::sameDigitsHostAllow() : Strings::peerAllowsWorkspace();
        sheet.showsDeviceSummary = true;
        sheet.peerDetail =
            Strings::text(homePlaceOfUseText::waitingHostAllow, {platformName(snapshot.peer)});
        sheet.secondary = cancel();
        break;
    case DesktopWorkspaceStatus::awaitingClientConfirmation:
        if (snapshot.localRole == DesktopWorkspaceRole::client) {
            sheet.eyebrow = Strings::askConfirmEyebrow(nameInSentence);
            sheet.title = Strings::askConfirmTitle();
            sheet.detail = Strings::askCheckCodeDetail();
            sheet.primary = fillingButton(SheetAction::requestConfirm, Strings::askConfirmYes(), true,
                                          "workspace.request.primary", SheetShortcut::defaultAction);
            sheet.secondary =
                fillingButton(SheetAction::requestCancel, Strings::askConfirmNo(), false,
                              requestSecondaryIdentifier(Strings::askConfirmNo()), SheetShortcut::none);
            return sheet;
        }
        if (snapshot.localRole != DesktopWorkspaceRole::host) {
            return std::nullopt;
        }
        sheet.eyebrow = Strings::allowed();
        sheet.title = Strings::pairingWaitingForConfirmationTitle();
        sheet.detail = Strings::toolsUnavailableUntilComplete();
        sheet.showsDeviceSummary = true;
        sheet.peerDetail = Strings::waitingPairingConfirmation();
        sheet.secondary = cancel();
        break;
    case DesktopWorkspaceStatus::awaitingHostActivation: {
        const bool host = snapshot.localRole == DesktopWorkspaceRole::host;
        sheet.eyebrow = Strings::completingPairing();
        sheet.title = host ? Strings::securelyActivatingWorkspace() : Strings::waitingHostActivation();
        sheet.detail = host ? Strings::toolsUnavailableUntilComplete()
                            : Strings::toolsUnavailableUntilHostConfirm();
        sheet.showsDeviceSummary = true;
        sheet.peerDetail = Strings::savingTrust();
        sheet.secondary = cancel();
        break;
    }
    case DesktopWorkspaceStatus::idle:
    case DesktopWorkspaceStatus::active:
    case DesktopWorkspaceStatus::recovering:
        return std::nullopt;
    }
    if (!sheet.primary) {
        sheet.secondary.identifier = requestSecondaryIdentifier(sheet.secondary.title);
    }
    return sheet;
}

std::vector<CardFact> HomeView::incomingTaskFacts(const DesktopWorkspaceSnapshot& snapshot) {
    if (!snapshot.journeyHint) {
        return {};
    }
    return {CardFact{Strings::incomingTaskLabel(), taskName(*snapshot.journeyHint)}};
}

std::string HomeView::incomingWorkspaceDetail(const DesktopWorkspaceSnapshot& snapshot) const {
    std::string text =
        snapshot.requiresPairing ? Strings::incomingFirstNote() : Strings::incomingTrustedNote();
    if (!snapshot.journeyHint) {
        return text;
    }
    text += '\n';
    text += Strings::incomingJourneyNote();
    if (entryIntent_ && *entryIntent_ != *snapshot.journeyHint) {
        text += '\n';
        text += Strings::incomingJourneyConflict(taskName(*entryIntent_), taskName(*snapshot.journeyHint));
    }
    return text;
}

std::string HomeView::incomingPanelDetail(const DesktopWorkspaceSnapshot& snapshot) const {
    const std::string name =
        snapshot.peer ? HomeView::peerNameInSentence(*snapshot.peer) : Strings::nearbyDevice();
    std::string text = Strings::pairingWantsToConnect(name);
    for (const CardFact& fact : incomingTaskFacts(snapshot)) {
        text += "\n" + fact.label + ": " + fact.value;
    }
    return text + "\n\n" + incomingWorkspaceDetail(snapshot);
}

void HomeView::resetJourneyPresentation() {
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

#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacSheetAction, std::string_view>, 29> sheetActionNames = {{
    {MacSheetAction::requestRetry, "requestRetry"},
    {MacSheetAction::requestBack, "requestBack"},
    {MacSheetAction::requestAllow, "requestAllow"},
    {MacSheetAction::requestDeny, "requestDeny"},
    {MacSheetAction::requestCancel, "requestCancel"},
    {MacSheetAction::requestConfirm, "requestConfirm"},
    {MacSheetAction::endConfirm, "endConfirm"},
    {MacSheetAction::endCancel, "endCancel"},
    {MacSheetAction::windowReturnMove, "windowReturnMove"},
    {MacSheetAction::windowReturnCancel, "windowReturnCancel"},
    {MacSheetAction::remoteEndedDismiss, "remoteEndedDismiss"},
    {MacSheetAction::disconnectedDismiss, "disconnectedDismiss"},
    {MacSheetAction::noticeOK, "noticeOK"},
    {MacSheetAction::cameraOpenSettings, "cameraOpenSettings"},
    {MacSheetAction::cameraLater, "cameraLater"},
    {MacSheetAction::controlAllow, "controlAllow"},
    {MacSheetAction::controlDeny, "controlDeny"},
    {MacSheetAction::cameraAllow, "cameraAllow"},
    {MacSheetAction::cameraDeny, "cameraDeny"},
    {MacSheetAction::clipboardAccept, "clipboardAccept"},
    {MacSheetAction::clipboardDecline, "clipboardDecline"},
    {MacSheetAction::filesAccept, "filesAccept"},
    {MacSheetAction::filesDecline, "filesDecline"},
    {MacSheetAction::filesCancel, "filesCancel"},
    {MacSheetAction::filesChoose, "filesChoose"},
    {MacSheetAction::filesReveal, "filesReveal"},
    {MacSheetAction::supportLater, "supportLater"},
    {MacSheetAction::supportReport, "supportReport"},
    {MacSheetAction::journeyConflictAcknowledge, "journeyConflictAcknowledge"},
}};

void call(const std::function<void()>& function) {
    if (function) {
        function();
    }
}

// Decides `approval` when it is of `kind`; another kind, or none, does nothing.
void decide(const MacUnifiedHomeView::SheetPort& port,
            const std::optional<MacBackgroundApprovalPresentation>& approval, MacBackgroundApprovalKind kind,
            bool allowed) {
    if (approval && approval->kind == kind && port.decideBackgroundApproval) {
        port.decideBackgroundApproval(*approval, allowed);
    }
}

} // namespace

std::string_view toString(MacSheetAction action) {
    for (const auto& [value, name] : sheetActionNames) {
        if (value == action) {
            return name;
        }
    }
    return "";
}

std::optional<MacSheetAction> parseMacSheetAction(std::string_view text) {
    for (const auto& [value, name] : sheetActionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view toString(MacSheetButtonStyle style) {
    switch (style) {
    case MacSheetButtonStyle::primary:
        return "primary";
    case MacSheetButtonStyle::secondary:
        return "secondary";
    case MacSheetButtonStyle::destructive:
        return "destructive";
    case MacSheetButtonStyle::fillPrimary:
        return "fillPrimary";
    case MacSheetButtonStyle::fillSecondary:
        return "fillSecondary";
    case MacSheetButtonStyle::filePrimary:
        return "filePrimary";
    case MacSheetButtonStyle::fileSecondary:
        return "fileSecondary";
    case MacSheetButtonStyle::bordered:
        return "bordered";
    case MacSheetButtonStyle::smallPlain:
        return "smallPlain";
    case MacSheetButtonStyle::smallPrimary:
        return "smallPrimary";
    }
    return "primary";
}

std::string_view toString(MacSheetShortcut shortcut) {
    switch (shortcut) {
    case MacSheetShortcut::none:
        return "none";
    case MacSheetShortcut::defaultAction:
        return "return";
    case MacSheetShortcut::cancelAction:
        return "escape";
    }
    return "none";
}

std::optional<MacSheetAction> sheetEscapeAction(const std::vector<MacSheetButton>& buttons) {
    for (const auto& button : buttons) {
        if (button.shortcut == MacSheetShortcut::cancelAction) {
            return button.action;
        }
    }
    if (buttons.size() == 1 && (buttons.front().action == MacSheetAction::remoteEndedDismiss ||
                                buttons.front().action == MacSheetAction::disconnectedDismiss)) {
        return buttons.front().action;
    }
    return std::nullopt;
}

std::string_view toString(MacFocusedSheetKind kind) {
    switch (kind) {
    case MacFocusedSheetKind::none:
        return "none";
    case MacFocusedSheetKind::journeyConflict:
        return "journeyConflict";
    case MacFocusedSheetKind::controlDecision:
        return "controlDecision";
    case MacFocusedSheetKind::cameraDecision:
        return "cameraDecision";
    case MacFocusedSheetKind::clipboardDecision:
        return "clipboardDecision";
    case MacFocusedSheetKind::workspaceRequest:
        return "workspaceRequest";
    case MacFocusedSheetKind::requestOutcome:
        return "requestOutcome";
    case MacFocusedSheetKind::endWorkspace:
        return "endWorkspace";
    case MacFocusedSheetKind::windowReturn:
        return "windowReturn";
    case MacFocusedSheetKind::remoteHostEnded:
        return "remoteHostEnded";
    case MacFocusedSheetKind::workspaceDisconnected:
        return "workspaceDisconnected";
    case MacFocusedSheetKind::notice:
        return "notice";
    case MacFocusedSheetKind::cameraPermissionRecovery:
        return "cameraPermissionRecovery";
    }
    return "none";
}

// The makers attach no shortcut and no identifier: the sheet using a button does.
MacSheetButton MacUnifiedHomeView::requestPrimaryButton(std::string title, MacSheetAction action) {
    return {action, std::move(title), MacSheetButtonStyle::primary, {}, MacSheetShortcut::none};
}

MacSheetButton MacUnifiedHomeView::requestSecondaryButton(std::string title, MacSheetAction action) {
    return {action, std::move(title), MacSheetButtonStyle::secondary, {}, MacSheetShortcut::none};
}

MacSheetButton MacUnifiedHomeView::requestDestructiveButton(std::string title, MacSheetAction action) {
    return {action, std::move(title), MacSheetButtonStyle::destructive, {}, MacSheetShortcut::none};
}

MacFocusedMessage MacUnifiedHomeView::requestOutcomePanel(const MacHomeRequestOutcome& outcome) {
    MacFocusedMessage message{580, MacStrings::notConnected(), outcome.title, outcome.detail, {}};
    if (outcome.peerDeviceID) {
        auto retry = requestPrimaryButton(MacStrings::requestRetry(), MacSheetAction::requestRetry);
        retry.shortcut = MacSheetShortcut::defaultAction;
        message.buttons.push_back(std::move(retry));
    }
    message.buttons.push_back(requestSecondaryButton(MacStrings::requestBack(), MacSheetAction::requestBack));
    return message;
}

MacFocusedSheet MacUnifiedHomeView::focusedSheet(const MacHomeSheetState& state) const {
    MacFocusedSheet sheet;
    sheet.kind = focusedSheetKind(state);
    switch (sheet.kind) {
    case MacFocusedSheetKind::none:
        break;
    case MacFocusedSheetKind::journeyConflict:
        sheet.message = journeyConflictSheet(state);
        if (state.workspaceSnapshot) {
            sheet.capturedRequestID = state.workspaceSnapshot->requestID;
        }
        break;
    case MacFocusedSheetKind::controlDecision:
        sheet.message = controlDecisionSheet(state);
        break;
    case MacFocusedSheetKind::cameraDecision:
        sheet.message = cameraDecisionSheet(state);
        sheet.cameraPurposePicker = true;
        sheet.capturedApproval = state.approval;
        break;
    case MacFocusedSheetKind::clipboardDecision:
        sheet.message = clipboardDecisionSheet(state);
        break;
    case MacFocusedSheetKind::workspaceRequest:
        sheet.request = workspaceRequestSheet(state);
        sheet.capturedApproval = state.approval;
        if (!sheet.request) {
            sheet.kind = MacFocusedSheetKind::none;
        }
        break;
    case MacFocusedSheetKind::requestOutcome:
        sheet.message = requestOutcomePanel(*state.requestOutcome);
        break;
    case MacFocusedSheetKind::endWorkspace:
        sheet.message = endWorkspaceConfirmationSheet(state);
        break;
    case MacFocusedSheetKind::windowReturn:
        sheet.message = windowReturnConfirmationSheet(state);
        break;
    case MacFocusedSheetKind::remoteHostEnded:
        sheet.message = remoteHostEndedSheet(platform::displayTextInSentence(*state.remoteHostEndedPeerName),
                                             state.workspaceEndCause);
        break;
    case MacFocusedSheetKind::workspaceDisconnected:
        sheet.message = workspaceDisconnectedSheet(
            platform::displayTextInSentence(*state.workspaceDisconnectedPeerName), state.workspaceEndCause);
        // A registered feature may add the note of what the loss cut (below).
        break;
    case MacFocusedSheetKind::notice:
        sheet.message = noticeSheet(*state.notice);
        break;
    case MacFocusedSheetKind::cameraPermissionRecovery:
        sheet.message = cameraPermissionRecoverySheet();
        break;
    }
    // What a registered feature draws on a sheet (the clipboard offer's preview, the
    // transfer a lost workspace cut).
    MacAppFeatureList::sheet(sheet, state);
    return sheet;
}

void MacUnifiedHomeView::perform(MacSheetAction action, const MacFocusedSheet& built,
                                 const MacHomeSheetState& now) {
    const SheetPort& port = sheetPort_;
    switch (action) {
    case MacSheetAction::requestRetry:
        call(port.retryRequestOutcome);
        return;
    case MacSheetAction::requestBack:
        call(port.clearRequestOutcome);
        return;
    case MacSheetAction::requestAllow:
    case MacSheetAction::requestDeny:
        decide(port, built.capturedApproval, MacBackgroundApprovalKind::workspace,
               action == MacSheetAction::requestAllow);
        return;
    case MacSheetAction::requestCancel:
        call(port.cancelCurrentRequest);
        return;
    case MacSheetAction::requestConfirm:
        call(port.confirmPairingAsClient);
        return;
    case MacSheetAction::endConfirm:
        // The card goes first, so it is gone even when the end takes effect later.
        showsEndWorkspaceConfirmation_ = false;
        call(port.endWorkspace);
        return;
    case MacSheetAction::endCancel:
        showsEndWorkspaceConfirmation_ = false;
        return;
    case MacSheetAction::windowReturnMove:
        showsWindowReturnConfirmation_ = false;
        call(port.confirmWindowReturn);
        return;
    case MacSheetAction::windowReturnCancel:
        showsWindowReturnConfirmation_ = false;
        call(port.cancelWindowReturn);
        return;
    case MacSheetAction::remoteEndedDismiss:
        call(port.acknowledgeRemoteHostEnd);
        return;
    case MacSheetAction::disconnectedDismiss:
        call(port.acknowledgeWorkspaceDisconnected);
        return;
    case MacSheetAction::noticeOK:
        if (port.setNotice) {
            port.setNotice(std::nullopt);
        }
        return;
    case MacSheetAction::cameraOpenSettings:
        call(port.openCameraPrivacySettings);
        return;
    case MacSheetAction::cameraLater:
        if (port.setCameraPermissionRecoveryPresented) {
            port.setCameraPermissionRecoveryPresented(false);
        }
        return;
    case MacSheetAction::controlAllow:
    case MacSheetAction::controlDeny:
        // The approval current at the press, never one remembered from the build.
        decide(port, now.approval, MacBackgroundApprovalKind::control,
               action == MacSheetAction::controlAllow);
        return;
    case MacSheetAction::cameraAllow:
    case MacSheetAction::cameraDeny:
        decide(port, built.capturedApproval, MacBackgroundApprovalKind::camera,
               action == MacSheetAction::cameraAllow);
        return;
    case MacSheetAction::clipboardAccept:
    case MacSheetAction::clipboardDecline:
        // The offer's place, as the offer is at the press.
        (void)MacAppFeatureList::sheetAction(*this, action, now);
        return;
    case MacSheetAction::filesAccept:
    case MacSheetAction::filesDecline:
    case MacSheetAction::filesCancel:
    case MacSheetAction::filesChoose:
    case MacSheetAction::filesReveal:
        // The file controls are no focused sheet: their place takes the controls that drew them.
        return;
    case MacSheetAction::supportLater:
    case MacSheetAction::supportReport:
        performSupportAction(action);
        return;
    case MacSheetAction::journeyConflictAcknowledge:
        // The request the sheet was built for, none without a snapshot.
        if (built.kind == MacFocusedSheetKind::journeyConflict && port.acknowledgeJourneyConflict) {
            port.acknowledgeJourneyConflict(built.capturedRequestID);
        }
        return;
    }
}

} // namespace quandrel

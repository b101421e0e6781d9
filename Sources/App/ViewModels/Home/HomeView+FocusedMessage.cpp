#include "App/ViewModels/Home/HomeView.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<SheetAction, std::string_view>, 29> sheetActionNames = {{
    {SheetAction::requestRetry, "requestRetry"},
    {SheetAction::requestBack, "requestBack"},
    {SheetAction::requestAllow, "requestAllow"},
    {SheetAction::requestDeny, "requestDeny"},
    {SheetAction::requestCancel, "requestCancel"},
    {SheetAction::requestConfirm, "requestConfirm"},
    {SheetAction::endConfirm, "endConfirm"},
    {SheetAction::endCancel, "endCancel"},
    {SheetAction::windowReturnMove, "windowReturnMove"},
    {SheetAction::windowReturnCancel, "windowReturnCancel"},
    {SheetAction::remoteEndedDismiss, "remoteEndedDismiss"},
    {SheetAction::disconnectedDismiss, "disconnectedDismiss"},
    {SheetAction::noticeOK, "noticeOK"},
    {SheetAction::cameraOpenSettings, "cameraOpenSettings"},
    {SheetAction::cameraLater, "cameraLater"},
    {SheetAction::controlAllow, "controlAllow"},
    {SheetAction::controlDeny, "controlDeny"},
    {SheetAction::cameraAllow, "cameraAllow"},
    {SheetAction::cameraDeny, "cameraDeny"},
    {SheetAction::clipboardAccept, "clipboardAccept"},
    {SheetAction::clipboardDecline, "clipboardDecline"},
    {SheetAction::filesAccept, "filesAccept"},
    {SheetAction::filesDecline, "filesDecline"},
    {SheetAction::filesCancel, "filesCancel"},
    {SheetAction::filesChoose, "filesChoose"},
    {SheetAction::filesReveal, "filesReveal"},
    {SheetAction::supportLater, "supportLater"},
    {SheetAction::supportReport, "supportReport"},
    {SheetAction::journeyConflictAcknowledge, "journeyConflictAcknowledge"},
}};

void call(const std::function<void()>& function) {
    if (function) {
        function();
    }
}

// Decides `approval` when it is of `kind`; another kind, or none, does nothing.
void decide(const HomeView::SheetPort& port,
            const std::optional<BackgroundApprovalPresentation>& approval, BackgroundApprovalKind kind,
            bool allowed) {
    if (approval && approval->kind == kind && port.decideBackgroundApproval) {
        port.decideBackgroundApproval(*approval, allowed);
    }
}

} // namespace

std::string_view toString(SheetAction action) {
    for (const auto& [value, name] : sheetActionNames) {
        if (value == action) {
            return name;
        }
    }
    return "";
}

std::optional<SheetAction> parseSheetAction(std::string_view text) {
    for (const auto& [value, name] : sheetActionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::string_view toString(SheetButtonStyle style) {
    switch (style) {
    case SheetButtonStyle::primary:
        return "primary";
    case SheetButtonStyle::secondary:
        return "secondary";
    case SheetButtonStyle::destructive:
        return "destructive";
    case SheetButtonStyle::fillPrimary:
        return "fillPrimary";
    case SheetButtonStyle::fillSecondary:
        return "fillSecondary";
    case SheetButtonStyle::filePrimary:
        return "filePrimary";
    case SheetButtonStyle::fileSecondary:
        return "fileSecondary";
    case SheetButtonStyle::bordered:
        return "bordered";
    case SheetButtonStyle::smallPlain:
        return "smallPlain";
    case SheetButtonStyle::smallPrimary:
        return "smallPrimary";
    }
    return "primary";
}

std::string_view toString(SheetShortcut shortcut) {
    switch (shortcut) {
    case SheetShortcut::none:
        return "none";
    case SheetShortcut::defaultAction:
        return "return";
    case SheetShortcut::cancelAction:
        return "escape";
    }
    return "none";
}

std::optional<SheetAction> sheetEscapeAction(const std::vector<SheetButton>& buttons) {
    for (const auto& button : buttons) {
        if (button.shortcut == SheetShortcut::cancelAction) {
            return button.action;
        }
    }
    if (buttons.size() == 1 && (buttons.front().action == SheetAction::remoteEndedDismiss ||
                                buttons.front().action == SheetAction::disconnectedDismiss)) {
        return buttons.front().action;
    }
    return std::nullopt;
}

std::string_view toString(FocusedSheetKind kind) {
    switch (kind) {
    case FocusedSheetKind::none:
        return "none";
    case FocusedSheetKind::journeyConflict:
        return "journeyConflict";
    case FocusedSheetKind::controlDecision:
        return "controlDecision";
    case FocusedSheetKind::cameraDecision:
        return "cameraDecision";
    case FocusedSheetKind::clipboardDecision:
        return "clipboardDecision";
    case FocusedSheetKind::workspaceRequest:
        return "workspaceRequest";
    case FocusedSheetKind::requestOutcome:
        return "requestOutcome";
    case FocusedSheetKind::endWorkspace:
        return "endWorkspace";
    case FocusedSheetKind::windowReturn:
        return "windowReturn";
    case FocusedSheetKind::remoteHostEnded:
        return "remoteHostEnded";
    case FocusedSheetKind::workspaceDisconnected:
        return "workspaceDisconnected";
    case FocusedSheetKind::notice:
        return "notice";
    case FocusedSheetKind::cameraPermissionRecovery:
        return "cameraPermissionRecovery";
    }
    return "none";
}

// The makers attach no shortcut and no identifier: the sheet using a button does.
SheetButton HomeView::requestPrimaryButton(std::string title, SheetAction action) {
    return {action, std::move(title), SheetButtonStyle::primary, {}, SheetShortcut::none};
}

SheetButton HomeView::requestSecondaryButton(std::string title, SheetAction action) {
    return {action, std::move(title), SheetButtonStyle::secondary, {}, SheetShortcut::none};
}

SheetButton HomeView::requestDestructiveButton(std::string title, SheetAction action) {
    return {action, std::move(title), SheetButtonStyle::destructive, {}, SheetShortcut::none};
}

FocusedMessage HomeView::requestOutcomePanel(const HomeRequestOutcome& outcome) {
    FocusedMessage message{580, Strings::notConnected(), outcome.title, outcome.detail, {}};
    if (outcome.peerDeviceID) {
        auto retry = requestPrimaryButton(Strings::requestRetry(), SheetAction::requestRetry);
        retry.shortcut = SheetShortcut::defaultAction;
        message.buttons.push_back(std::move(retry));
    }
    message.buttons.push_back(requestSecondaryButton(Strings::requestBack(), SheetAction::requestBack));
    return message;
}

FocusedSheet HomeView::focusedSheet(const HomeSheetState& state) const {
    FocusedSheet sheet;
    sheet.kind = focusedSheetKind(state);
    switch (sheet.kind) {
    case FocusedSheetKind::none:
        break;
    case FocusedSheetKind::journeyConflict:
        sheet.message = journeyConflictSheet(state);
        if (state.workspaceSnapshot) {
            sheet.capturedRequestID = state.workspaceSnapshot->requestID;
        }
        break;
    case FocusedSheetKind::controlDecision:
        sheet.message = controlDecisionSheet(state);
        break;
    case FocusedSheetKind::cameraDecision:
        sheet.message = cameraDecisionSheet(state);
        sheet.cameraPurposePicker = true;
        sheet.capturedApproval = state.approval;
        break;
    case FocusedSheetKind::clipboardDecision:
        sheet.message = clipboardDecisionSheet(state);
        break;
    case FocusedSheetKind::workspaceRequest:
        sheet.request = workspaceRequestSheet(state);
        sheet.capturedApproval = state.approval;
        if (!sheet.request) {
            sheet.kind = FocusedSheetKind::none;
        }
        break;
    case FocusedSheetKind::requestOutcome:
        sheet.message = requestOutcomePanel(*state.requestOutcome);
        break;
    case FocusedSheetKind::endWorkspace:
        sheet.message = endWorkspaceConfirmationSheet(state);
        break;
    case FocusedSheetKind::windowReturn:
        sheet.message = windowReturnConfirmationSheet(state);
        break;
    case FocusedSheetKind::remoteHostEnded:
        sheet.message = remoteHostEndedSheet(platform::displayTextInSentence(*state.remoteHostEndedPeerName),
                                             state.workspaceEndCause);
        break;
    case FocusedSheetKind::workspaceDisconnected:
        sheet.message = workspaceDisconnectedSheet(
            platform::displayTextInSentence(*state.workspaceDisconnectedPeerName), state.workspaceEndCause);
        // A registered feature may add the note of what the loss cut (below).
        break;
    case FocusedSheetKind::notice:
        sheet.message = noticeSheet(*state.notice);
        break;
    case FocusedSheetKind::cameraPermissionRecovery:
        sheet.message = cameraPermissionRecoverySheet();
        break;
    }
    // What a registered feature draws on a sheet (the clipboard offer's preview, the
    // transfer a lost workspace cut).
    AppFeatureList::sheet(sheet, state);
    return sheet;
}

void HomeView::perform(SheetAction action, const FocusedSheet& built,
                                 const HomeSheetState& now) {
    const SheetPort& port = sheetPort_;
    switch (action) {
    case SheetAction::requestRetry:
        call(port.retryRequestOutcome);
        return;
    case SheetAction::requestBack:
        call(port.clearRequestOutcome);
        return;
    case SheetAction::requestAllow:
    case SheetAction::requestDeny:
        decide(port, built.capturedApproval, BackgroundApprovalKind::workspace,
               action == SheetAction::requestAllow);
        return;
    case SheetAction::requestCancel:
        call(port.cancelCurrentRequest);
        return;
    case SheetAction::requestConfirm:
        call(port.confirmPairingAsClient);
        return;
    case SheetAction::endConfirm:
        // The card goes first, so it is gone even when the end takes effect later.
        showsEndWorkspaceConfirmation_ = false;
        call(port.endWorkspace);
        return;
    case SheetAction::endCancel:
        showsEndWorkspaceConfirmation_ = false;
        return;
    case SheetAction::windowReturnMove:
        showsWindowReturnConfirmation_ = false;
        call(port.confirmWindowReturn);
        return;
    case SheetAction::windowReturnCancel:
        showsWindowReturnConfirmation_ = false;
        call(port.cancelWindowReturn);
        return;
    case SheetAction::remoteEndedDismiss:
        call(port.acknowledgeRemoteHostEnd);
        return;
    case SheetAction::disconnectedDismiss:
        call(port.acknowledgeWorkspaceDisconnected);
        return;
    case SheetAction::noticeOK:
        if (port.setNotice) {
            port.setNotice(std::nullopt);
        }
        return;
    case SheetAction::cameraOpenSettings:
        call(port.openCameraPrivacySettings);
        return;
    case SheetAction::cameraLater:
        if (port.setCameraPermissionRecoveryPresented) {
            port.setCameraPermissionRecoveryPresented(false);
        }
        return;
    case SheetAction::controlAllow:
    case SheetAction::controlDeny:
        // The approval current at the press, never one remembered from the build.
        decide(port, now.approval, BackgroundApprovalKind::control,
               action == SheetAction::controlAllow);
        return;
    case SheetAction::cameraAllow:
    case SheetAction::cameraDeny:
        decide(port, built.capturedApproval, BackgroundApprovalKind::camera,
               action == SheetAction::cameraAllow);
        return;
    case SheetAction::clipboardAccept:
    case SheetAction::clipboardDecline:
        // The offer's place, as the offer is at the press.
        (void)AppFeatureList::sheetAction(*this, action, now);
        return;
    case SheetAction::filesAccept:
    case SheetAction::filesDecline:
    case SheetAction::filesCancel:
    case SheetAction::filesChoose:
    case SheetAction::filesReveal:
        // The file controls are no focused sheet: their place takes the controls that drew them.
        return;
    case SheetAction::supportLater:
    case SheetAction::supportReport:
        performSupportAction(action);
        return;
    case SheetAction::journeyConflictAcknowledge:
        // The request the sheet was built for, none without a snapshot.
        if (built.kind == FocusedSheetKind::journeyConflict && port.acknowledgeJourneyConflict) {
            port.acknowledgeJourneyConflict(built.capturedRequestID);
        }
        return;
    }
}

} // namespace quandrel

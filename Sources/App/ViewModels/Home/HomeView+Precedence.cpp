#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

namespace {

bool workspaceActive(const HomeSheetState& state) {
    return state.workspaceSnapshot && state.workspaceSnapshot->status == DesktopWorkspaceStatus::active;
}

} // namespace

bool HomeView::showsControlDecisionSheet(const HomeSheetState& state) {
    return workspaceActive(state) && state.workspaceSnapshot->localRole == DesktopWorkspaceRole::host &&
           state.featureSnapshot.control.phase == ControlPhase::awaitingDecision;
}

bool HomeView::showsCameraDecisionSheet(const HomeSheetState& state) {
    return workspaceActive(state) && state.cameraSnapshot.phase == CameraPhase::requested &&
           !showsControlDecisionSheet(state);
}

bool HomeView::showsClipboardDecisionSheet(const HomeSheetState& state) {
    return workspaceActive(state) &&
           state.featureSnapshot.clipboard.phase == ClipboardPhase::offered &&
           !showsControlDecisionSheet(state) && !showsCameraDecisionSheet(state);
}

bool HomeView::showsWorkspaceRequestSheet(const HomeSheetState& state) {
    if (!state.workspaceSnapshot) {
        return false;
    }
    switch (state.workspaceSnapshot->status) {
    case DesktopWorkspaceStatus::incoming:
    case DesktopWorkspaceStatus::awaitingHostApproval:
        return true;
    case DesktopWorkspaceStatus::awaitingClientConfirmation:
    case DesktopWorkspaceStatus::awaitingHostActivation:
        return state.workspaceSnapshot->localRole != DesktopWorkspaceRole::none;
    case DesktopWorkspaceStatus::idle:
    case DesktopWorkspaceStatus::active:
    case DesktopWorkspaceStatus::recovering:
        return false;
    }
    return false;
}

bool HomeView::fileOfferNeedsAnswer(const HomeSheetState& state) {
    return workspaceActive(state) && state.featureSnapshot.files.phase == FilePhase::offered;
}

FocusedSheetKind HomeView::focusedSheetKind(const HomeSheetState& state) const {
    const bool control = showsControlDecisionSheet(state);
    const bool camera = showsCameraDecisionSheet(state);
    const bool clipboard = showsClipboardDecisionSheet(state);
    // A journey conflict gives way to the decisions and comes before everything else.
    if (state.journeyConflictNow && !control && !camera && !clipboard) {
        return FocusedSheetKind::journeyConflict;
    }
    if (control) {
        return FocusedSheetKind::controlDecision;
    }
    if (camera) {
        return FocusedSheetKind::cameraDecision;
    }
    if (clipboard) {
        return FocusedSheetKind::clipboardDecision;
    }
    if (showsWorkspaceRequestSheet(state)) {
        return FocusedSheetKind::workspaceRequest;
    }
    if (state.requestOutcome) {
        return FocusedSheetKind::requestOutcome;
    }
    if (showsEndWorkspaceConfirmation_) {
        return FocusedSheetKind::endWorkspace;
    }
    if (showsWindowReturnConfirmation_) {
        return FocusedSheetKind::windowReturn;
    }
    if (state.remoteHostEndedPeerName) {
        return FocusedSheetKind::remoteHostEnded;
    }
    if (state.workspaceDisconnectedPeerName) {
        return FocusedSheetKind::workspaceDisconnected;
    }
    if (state.cameraPermissionRecoveryPresented) {
        return FocusedSheetKind::cameraPermissionRecovery;
    }
    if (state.notice) {
        return FocusedSheetKind::notice;
    }
    return FocusedSheetKind::none;
}

bool HomeView::hasClipboardTools(const HomeSheetState& state) {
    const auto& c = state.featureSnapshot.capabilities;
    return c.canSendClipboard || c.canReceiveClipboard || c.canSendClipboardImage ||
           c.canReceiveClipboardImage ||
           state.featureSnapshot.clipboard.phase != ClipboardPhase::idle;
}

bool HomeView::hasSignatureTools(const HomeSheetState& state) {
    return state.featureSnapshot.capabilities.canHostSignaturePad ||
           state.featureSnapshot.signaturePad.offer.has_value();
}

bool HomeView::hasFileTools(const HomeSheetState& state) {
    const auto& c = state.featureSnapshot.capabilities;
    return c.canSendFiles || c.canReceiveFiles ||
           state.featureSnapshot.files.phase != FilePhase::idle;
}

bool HomeView::hasControlTools(const HomeSheetState& state) {
    const auto& c = state.featureSnapshot.capabilities;
    return c.canRequestControl || c.canHostControl ||
           state.featureSnapshot.control.phase != ControlPhase::unavailable;
}

// The root asks with its inputs. The sheets' own state decides once the bridge read
// it; without it the request sheet follows the workspace status alone and the
// decisions and the journey conflict ask for no layer.

std::optional<WorkspaceJourneyConflict> HomeView::journeyConflictNow(const Inputs& inputs) const {
    return inputs.sheets ? inputs.sheets->journeyConflictNow : std::nullopt;
}

bool HomeView::showsWorkspaceRequestSheet(const Inputs& inputs) const {
    if (inputs.sheets) {
        return showsWorkspaceRequestSheet(*inputs.sheets);
    }
    if (!inputs.workspaceStatus) {
        return false;
    }
    switch (*inputs.workspaceStatus) {
    case DesktopWorkspaceStatus::incoming:
    case DesktopWorkspaceStatus::awaitingHostApproval:
        return true;
    case DesktopWorkspaceStatus::awaitingClientConfirmation:
    case DesktopWorkspaceStatus::awaitingHostActivation:
        return inputs.localRole == DesktopWorkspaceRole::host ||
               inputs.localRole == DesktopWorkspaceRole::client;
    case DesktopWorkspaceStatus::idle:
    case DesktopWorkspaceStatus::active:
    case DesktopWorkspaceStatus::recovering:
        break;
    }
    return false;
}

bool HomeView::showsControlDecisionSheet(const Inputs& inputs) const {
    return inputs.sheets && showsControlDecisionSheet(*inputs.sheets);
}

bool HomeView::showsCameraDecisionSheet(const Inputs& inputs) const {
    return inputs.sheets && showsCameraDecisionSheet(*inputs.sheets);
}

bool HomeView::showsClipboardDecisionSheet(const Inputs& inputs) const {
    return inputs.sheets && showsClipboardDecisionSheet(*inputs.sheets);
}

} // namespace quandrel

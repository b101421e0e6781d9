#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

namespace {

bool workspaceActive(const MacHomeSheetState& state) {
    return state.workspaceSnapshot && state.workspaceSnapshot->status == MacDesktopWorkspaceStatus::active;
}

} // namespace

bool MacUnifiedHomeView::showsControlDecisionSheet(const MacHomeSheetState& state) {
    return workspaceActive(state) && state.workspaceSnapshot->localRole == MacDesktopWorkspaceRole::host &&
           state.featureSnapshot.control.phase == MacUnifiedControlPhase::awaitingDecision;
}

bool MacUnifiedHomeView::showsCameraDecisionSheet(const MacHomeSheetState& state) {
    return workspaceActive(state) && state.cameraSnapshot.phase == MacUnifiedCameraPhase::requested &&
           !showsControlDecisionSheet(state);
}

bool MacUnifiedHomeView::showsClipboardDecisionSheet(const MacHomeSheetState& state) {
    return workspaceActive(state) &&
           state.featureSnapshot.clipboard.phase == MacUnifiedClipboardPhase::offered &&
           !showsControlDecisionSheet(state) && !showsCameraDecisionSheet(state);
}

bool MacUnifiedHomeView::showsWorkspaceRequestSheet(const MacHomeSheetState& state) {
    if (!state.workspaceSnapshot) {
        return false;
    }
    switch (state.workspaceSnapshot->status) {
    case MacDesktopWorkspaceStatus::incoming:
    case MacDesktopWorkspaceStatus::awaitingHostApproval:
        return true;
    case MacDesktopWorkspaceStatus::awaitingClientConfirmation:
    case MacDesktopWorkspaceStatus::awaitingHostActivation:
        return state.workspaceSnapshot->localRole != MacDesktopWorkspaceRole::none;
    case MacDesktopWorkspaceStatus::idle:
    case MacDesktopWorkspaceStatus::active:
    case MacDesktopWorkspaceStatus::recovering:
        return false;
    }
    return false;
}

bool MacUnifiedHomeView::fileOfferNeedsAnswer(const MacHomeSheetState& state) {
    return workspaceActive(state) && state.featureSnapshot.files.phase == MacUnifiedFilePhase::offered;
}

MacFocusedSheetKind MacUnifiedHomeView::focusedSheetKind(const MacHomeSheetState& state) const {
    const bool control = showsControlDecisionSheet(state);
    const bool camera = showsCameraDecisionSheet(state);
    const bool clipboard = showsClipboardDecisionSheet(state);
    // A journey conflict gives way to the decisions and comes before everything else.
    if (state.journeyConflictNow && !control && !camera && !clipboard) {
        return MacFocusedSheetKind::journeyConflict;
    }
    if (control) {
        return MacFocusedSheetKind::controlDecision;
    }
    if (camera) {
        return MacFocusedSheetKind::cameraDecision;
    }
    if (clipboard) {
        return MacFocusedSheetKind::clipboardDecision;
    }
    if (showsWorkspaceRequestSheet(state)) {
        return MacFocusedSheetKind::workspaceRequest;
    }
    if (state.requestOutcome) {
        return MacFocusedSheetKind::requestOutcome;
    }
    if (showsEndWorkspaceConfirmation_) {
        return MacFocusedSheetKind::endWorkspace;
    }
    if (showsWindowReturnConfirmation_) {
        return MacFocusedSheetKind::windowReturn;
    }
    if (state.remoteHostEndedPeerName) {
        return MacFocusedSheetKind::remoteHostEnded;
    }
    if (state.workspaceDisconnectedPeerName) {
        return MacFocusedSheetKind::workspaceDisconnected;
    }
    if (state.cameraPermissionRecoveryPresented) {
        return MacFocusedSheetKind::cameraPermissionRecovery;
    }
    if (state.notice) {
        return MacFocusedSheetKind::notice;
    }
    return MacFocusedSheetKind::none;
}

bool MacUnifiedHomeView::hasClipboardTools(const MacHomeSheetState& state) {
    const auto& c = state.featureSnapshot.capabilities;
    return c.canSendClipboard || c.canReceiveClipboard || c.canSendClipboardImage ||
           c.canReceiveClipboardImage ||
           state.featureSnapshot.clipboard.phase != MacUnifiedClipboardPhase::idle;
}

bool MacUnifiedHomeView::hasSignatureTools(const MacHomeSheetState& state) {
    return state.featureSnapshot.capabilities.canHostSignaturePad ||
           state.featureSnapshot.signaturePad.offer.has_value();
}

bool MacUnifiedHomeView::hasFileTools(const MacHomeSheetState& state) {
    const auto& c = state.featureSnapshot.capabilities;
    return c.canSendFiles || c.canReceiveFiles ||
           state.featureSnapshot.files.phase != MacUnifiedFilePhase::idle;
}

bool MacUnifiedHomeView::hasControlTools(const MacHomeSheetState& state) {
    const auto& c = state.featureSnapshot.capabilities;
    return c.canRequestControl || c.canHostControl ||
           state.featureSnapshot.control.phase != MacUnifiedControlPhase::unavailable;
}

// The root asks with its inputs. The sheets' own state decides once the bridge read
// it; without it the request sheet follows the workspace status alone and the
// decisions and the journey conflict ask for no layer.

std::optional<WorkspaceJourneyConflict> MacUnifiedHomeView::journeyConflictNow(const Inputs& inputs) const {
    return inputs.sheets ? inputs.sheets->journeyConflictNow : std::nullopt;
}

bool MacUnifiedHomeView::showsWorkspaceRequestSheet(const Inputs& inputs) const {
    if (inputs.sheets) {
        return showsWorkspaceRequestSheet(*inputs.sheets);
    }
    if (!inputs.workspaceStatus) {
        return false;
    }
    switch (*inputs.workspaceStatus) {
    case MacDesktopWorkspaceStatus::incoming:
    case MacDesktopWorkspaceStatus::awaitingHostApproval:
        return true;
    case MacDesktopWorkspaceStatus::awaitingClientConfirmation:
    case MacDesktopWorkspaceStatus::awaitingHostActivation:
        return inputs.localRole == MacDesktopWorkspaceRole::host ||
               inputs.localRole == MacDesktopWorkspaceRole::client;
    case MacDesktopWorkspaceStatus::idle:
    case MacDesktopWorkspaceStatus::active:
    case MacDesktopWorkspaceStatus::recovering:
        break;
    }
    return false;
}

bool MacUnifiedHomeView::showsControlDecisionSheet(const Inputs& inputs) const {
    return inputs.sheets && showsControlDecisionSheet(*inputs.sheets);
}

bool MacUnifiedHomeView::showsCameraDecisionSheet(const Inputs& inputs) const {
    return inputs.sheets && showsCameraDecisionSheet(*inputs.sheets);
}

bool MacUnifiedHomeView::showsClipboardDecisionSheet(const Inputs& inputs) const {
    return inputs.sheets && showsClipboardDecisionSheet(*inputs.sheets);
}

} // namespace quandrel

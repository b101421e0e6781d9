#include "App/Bridge/HomeSheetModelPort.hpp"

#include <cstdlib>

namespace quandrel {

HomeView::SheetPort
HomeSheetModelPort::sheetPort(const std::shared_ptr<AppModel>& model) {
    // The service may come and go; each call looks for it at that moment.
    HomeView::SheetPort port;
    port.decideBackgroundApproval = [model](const BackgroundApprovalPresentation& approval, bool allowed) {
        (void)model->decideBackgroundApproval(approval, allowed);
    };
    port.retryRequestOutcome = [model] { model->retryRequestOutcome(); };
    port.clearRequestOutcome = [model] { model->clearRequestOutcome(); };
    port.cancelCurrentRequest = [model] { model->cancelCurrentRequest(); };
    port.confirmPairingAsClient = [model] { model->confirmPairingAsClient(); };
    port.endWorkspace = [model] { model->endWorkspace(); };
    port.confirmWindowReturn = [model] { model->confirmWindowReturn(); };
    port.cancelWindowReturn = [model] { model->cancelWindowReturn(); };
    port.acknowledgeRemoteHostEnd = [model] { model->acknowledgeRemoteHostEnd(); };
    port.acknowledgeWorkspaceDisconnected = [model] { model->acknowledgeWorkspaceDisconnected(); };
    port.setNotice = [model](std::optional<std::string> notice) { model->setNotice(std::move(notice)); };
    port.openCameraPrivacySettings = [model] { model->openCameraPrivacySettings(); };
    port.setCameraPermissionRecoveryPresented = [model](bool value) {
        model->setCameraPermissionRecoveryPresented(value);
    };
    port.clearSupportSuggestion = [model] { model->clearSupportSuggestion(); };
    port.openSuggestedSupportReport = [model] { model->openSuggestedSupportReport(); };
    port.acknowledgeJourneyConflict = [model](const std::optional<std::string>& requestID) {
        model->acknowledgeJourneyConflict(requestID);
    };
    return port;
}

HomeSheetState HomeSheetModelPort::sheetState(const AppModel& model) {
    HomeSheetState state;
    state.workspaceSnapshot = model.workspaceSnapshot();
    state.featureSnapshot = model.featureSnapshot();
    state.cameraSnapshot = model.cameraSnapshot();
    if (const auto& outcome = model.requestOutcome()) {
        state.requestOutcome = HomeRequestOutcome{outcome->title, outcome->detail, outcome->peerDeviceID};
    }
    state.remoteHostEndedPeerName = model.remoteHostEndedPeerName();
    state.workspaceDisconnectedPeerName = model.workspaceDisconnectedPeerName();
    state.workspaceEndCause = model.workspaceEndCause();
    state.cameraPermissionRecoveryPresented = model.cameraPermissionRecoveryPresented();
    state.notice = model.notice();
    if (const auto& service = model.workspaceService()) {
        state.hasWorkspaceService = true;
        state.peerCameraSourceCapabilities = service->cameraSourceCapabilities();
        state.maximumFileTransferBytes = service->maximumFileTransferBytes();
    }
    state.approval = model.backgroundPresentation().approval;
    state.windowReturnCandidates = model.windowReturnSnapshot().candidates;
    state.fileSelectionWarning = model.fileSelectionWarning();
    state.isPreparingFiles = model.isPreparingFiles();
    state.supportSuggestion = model.supportSuggestion();
    state.acknowledgedJourneyConflictRequestID = model.acknowledgedJourneyConflictRequestID();
    if (const char* home = std::getenv("HOME")) {
        state.homeDirectory = home;
    }
    return state;
}

HomeSheetState HomeSheetModelPort::sheetState(const AppModel& model, const HomeView& view) {
    auto state = sheetState(model);
    state.journeyConflictNow = view.journeyConflictNow(state);
    return state;
}

} // namespace quandrel

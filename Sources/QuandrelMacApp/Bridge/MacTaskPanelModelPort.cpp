#include "QuandrelMacApp/Bridge/MacTaskPanelModelPort.hpp"

#include <cstdlib>

namespace quandrel::MacTaskPanelModelPort {

MacUnifiedHomeView::TaskPort taskPort(const std::shared_ptr<MacUnifiedAppModel>& model) {
    // The service may come and go; each call looks for it at that moment.
    MacUnifiedHomeView::TaskPort port;
    port.chooseAndSendFiles = [model] { model->chooseAndSendFiles(); };
    port.revealReceivedFiles = [model](const std::string& operation,
                                       const std::vector<MacUnifiedReceivedFile>& files) {
        model->revealReceivedFiles(operation, files);
    };
    port.openFileReceiveFolder = [model] { return model->openFileReceiveFolder(); };
    port.sendClipboardContent = [model] { model->sendClipboardContent(); };
    port.cancelClipboardSend = [model](const MacUnifiedOperationOwner& owner) { model->cancelClipboardSend(owner); };
    port.requestClipboardPull = [model] {
        const auto& service = model->workspaceService();
        return service && service->requestClipboardPull();
    };
    return port;
}

MacUnifiedHomeView::TaskInputs taskInputs(const MacUnifiedAppModel& model) {
    MacUnifiedHomeView::TaskInputs in;
    in.workspaceSnapshot = model.workspaceSnapshot();
    in.featureSnapshot = model.featureSnapshot();
    in.fileSelectionWarning = model.fileSelectionWarning();
    in.isPreparingFiles = model.isPreparingFiles();
    in.fileReceiveRoot = model.fileReceiveRoot();
    if (const char* home = std::getenv("HOME")) {
        in.homeDirectory = home;
    }
    in.canObserveLocalClipboard = model.canObserveLocalClipboard();
    in.canSendClipboardContent = model.canSendClipboardContent();
    const auto facts = model.localPasteboardFacts();
    in.pasteboardHasImage = facts.hasImage;
    in.pasteboardHasText = facts.hasText;
    if (const auto& service = model.workspaceService()) {
        in.hasWorkspaceService = true;
        in.maximumFileTransferBytes = service->maximumFileTransferBytes();
        in.cancellableClipboardOwner = service->cancellableClipboardOwner();
        in.serviceCanPullClipboard = service->canPullClipboard();
    }
    return in;
}

} // namespace quandrel::MacTaskPanelModelPort

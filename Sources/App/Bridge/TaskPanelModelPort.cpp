#include "App/Bridge/TaskPanelModelPort.hpp"

#include <cstdlib>

namespace quandrel::TaskPanelModelPort {

HomeView::TaskInputs taskInputs(const AppModel& model) {
    HomeView::TaskInputs in;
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

} // namespace quandrel::TaskPanelModelPort

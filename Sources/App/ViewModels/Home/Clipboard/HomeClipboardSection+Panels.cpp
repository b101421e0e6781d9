#include "App/ViewModels/Home/Clipboard/HomeClipboardSection.hpp"

#include "App/Presentation/Home/TaskPanelRules.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

std::optional<std::string> HomeClipboardSection::clipboardKindText(const HomeTaskInputs& inputs) {
    const auto& capabilities = inputs.featureSnapshot.capabilities;
    const bool active =
        inputs.workspaceSnapshot && inputs.workspaceSnapshot->status == DesktopWorkspaceStatus::active;
    return TaskPanelRules::clipboardKindText(active, capabilities.canSendClipboardImage,
                                                capabilities.canSendClipboard, inputs.pasteboardHasImage,
                                                inputs.pasteboardHasText);
}

ClipboardPanels HomeClipboardSection::clipboardPanels(const HomeTaskInputs& inputs) {
    ClipboardPanels panels;
    panels.sendHeading = Strings::clipboardSendHeading();
    panels.sendDetail = Strings::clipboardSendContentDetail();
    panels.kindText = clipboardKindText(inputs);
    panels.send = {TaskPanelAction::clipboardSend, Strings::clipboardSendContent(), "primary",
                   "workspace.clipboard.send-content", inputs.canSendClipboardContent};
    if (inputs.hasWorkspaceService && inputs.cancellableClipboardOwner) {
        panels.capturedOwner = inputs.cancellableClipboardOwner;
        panels.cancel =
            TaskPanelButton{TaskPanelAction::clipboardCancel, Strings::clipboardCancelSend(),
                               "bordered", "workspace.clipboard.cancel-send", true};
    }
    panels.getHeading = Strings::clipboardGetHeading();
    panels.getDetail = Strings::clipboardGetDetail();
    if (!inputs.featureSnapshot.capabilities.canPullClipboard) {
        panels.getUnavailable = Strings::clipboardGetUnavailable();
    }
    panels.get = {TaskPanelAction::clipboardGet, Strings::clipboardGetAction(), "primary",
                  "workspace.clipboard.get",
                  inputs.canObserveLocalClipboard && inputs.hasWorkspaceService &&
                      inputs.serviceCanPullClipboard};
    return panels;
}

void HomeClipboardSection::performPanelAction(TaskPanelAction action, const ClipboardPanels& built,
                                              const HomeTaskInputs& now) const {
    if (!operations_) {
        return;
    }
    switch (action) {
    case TaskPanelAction::clipboardSend:
        if (built.send.enabled) {
            operations_->sendClipboardContent();
        }
        return;
    case TaskPanelAction::clipboardCancel:
        if (built.capturedOwner) {
            operations_->cancelClipboardSend(*built.capturedOwner);
        }
        return;
    case TaskPanelAction::clipboardGet:
        // The three conditions again, as they are at the press.
        if (now.canObserveLocalClipboard && now.hasWorkspaceService && now.serviceCanPullClipboard) {
            (void)operations_->requestClipboardPull();
        }
        return;
    default:
        return;
    }
}

void HomeClipboardSection::performDecision(SheetAction action, const HomeSheetState& now) const {
    if (!operations_) {
        return;
    }
    const bool image = now.featureSnapshot.clipboard.isImage();
    if (action == SheetAction::clipboardAccept) {
        if (image) {
            operations_->copyOfferedClipboardImage();
        } else {
            operations_->copyOfferedClipboard();
        }
    } else if (action == SheetAction::clipboardDecline && now.hasWorkspaceService) {
        operations_->declineOfferedClipboard(image);
    }
}

} // namespace quandrel

#include "QuandrelMacApp/ViewModels/Home/Clipboard/MacHomeClipboardRoom.hpp"

#include "QuandrelMacApp/Presentation/Home/MacTaskPanelRules.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::optional<std::string> MacHomeClipboardRoom::clipboardKindText(const MacHomeTaskInputs& inputs) {
    const auto& capabilities = inputs.featureSnapshot.capabilities;
    const bool active =
        inputs.workspaceSnapshot && inputs.workspaceSnapshot->status == MacDesktopWorkspaceStatus::active;
    return MacTaskPanelRules::clipboardKindText(active, capabilities.canSendClipboardImage,
                                                capabilities.canSendClipboard, inputs.pasteboardHasImage,
                                                inputs.pasteboardHasText);
}

MacClipboardPanels MacHomeClipboardRoom::clipboardPanels(const MacHomeTaskInputs& inputs) {
    MacClipboardPanels panels;
    panels.sendHeading = MacStrings::clipboardSendHeading();
    panels.sendDetail = MacStrings::clipboardSendContentDetail();
    panels.kindText = clipboardKindText(inputs);
    panels.send = {MacTaskPanelAction::clipboardSend, MacStrings::clipboardSendContent(), "primary",
                   "workspace.clipboard.send-content", inputs.canSendClipboardContent};
    if (inputs.hasWorkspaceService && inputs.cancellableClipboardOwner) {
        panels.capturedOwner = inputs.cancellableClipboardOwner;
        panels.cancel =
            MacTaskPanelButton{MacTaskPanelAction::clipboardCancel, MacStrings::clipboardCancelSend(),
                               "bordered", "workspace.clipboard.cancel-send", true};
    }
    panels.getHeading = MacStrings::clipboardGetHeading();
    panels.getDetail = MacStrings::clipboardGetDetail();
    if (!inputs.featureSnapshot.capabilities.canPullClipboard) {
        panels.getUnavailable = MacStrings::clipboardGetUnavailable();
    }
    panels.get = {MacTaskPanelAction::clipboardGet, MacStrings::clipboardGetAction(), "primary",
                  "workspace.clipboard.get",
                  inputs.canObserveLocalClipboard && inputs.hasWorkspaceService &&
                      inputs.serviceCanPullClipboard};
    return panels;
}

void MacHomeClipboardRoom::performPanelAction(MacTaskPanelAction action, const MacClipboardPanels& built,
                                              const MacHomeTaskInputs& now) const {
    if (!operations_) {
        return;
    }
    switch (action) {
    case MacTaskPanelAction::clipboardSend:
        if (built.send.enabled) {
            operations_->sendClipboardContent();
        }
        return;
    case MacTaskPanelAction::clipboardCancel:
        if (built.capturedOwner) {
            operations_->cancelClipboardSend(*built.capturedOwner);
        }
        return;
    case MacTaskPanelAction::clipboardGet:
        // The three conditions again, as they are at the press.
        if (now.canObserveLocalClipboard && now.hasWorkspaceService && now.serviceCanPullClipboard) {
            (void)operations_->requestClipboardPull();
        }
        return;
    default:
        return;
    }
}

void MacHomeClipboardRoom::performDecision(MacSheetAction action, const MacHomeSheetState& now) const {
    if (!operations_) {
        return;
    }
    const bool image = now.featureSnapshot.clipboard.isImage();
    if (action == MacSheetAction::clipboardAccept) {
        if (image) {
            operations_->copyOfferedClipboardImage();
        } else {
            operations_->copyOfferedClipboard();
        }
    } else if (action == MacSheetAction::clipboardDecline && now.hasWorkspaceService) {
        operations_->declineOfferedClipboard(image);
    }
}

} // namespace quandrel

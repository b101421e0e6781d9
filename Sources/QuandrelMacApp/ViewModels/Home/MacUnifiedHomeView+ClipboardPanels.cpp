#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "QuandrelMacApp/Presentation/Home/MacTaskPanelRules.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::optional<std::string> MacUnifiedHomeView::clipboardKindText(const TaskInputs& inputs) {
    const auto& capabilities = inputs.featureSnapshot.capabilities;
    const bool active =
        inputs.workspaceSnapshot && inputs.workspaceSnapshot->status == MacDesktopWorkspaceStatus::active;
    return MacTaskPanelRules::clipboardKindText(active, capabilities.canSendClipboardImage,
                                                capabilities.canSendClipboard, inputs.pasteboardHasImage,
                                                inputs.pasteboardHasText);
}

MacClipboardPanels MacUnifiedHomeView::clipboardPanels(const TaskInputs& inputs) {
    MacClipboardPanels panels;
    panels.sendHeading = MacStrings::clipboardSendHeading();
    panels.sendDetail = MacStrings::clipboardSendContentDetail();
    panels.kindText = clipboardKindText(inputs);
    panels.send = {MacTaskPanelAction::clipboardSend, MacStrings::clipboardSendContent(), "primary",
                   "workspace.clipboard.send-content", inputs.canSendClipboardContent};
    if (inputs.hasWorkspaceService && inputs.cancellableClipboardOwner) {
        panels.capturedOwner = inputs.cancellableClipboardOwner;
        panels.cancel = MacTaskPanelButton{MacTaskPanelAction::clipboardCancel, MacStrings::clipboardCancelSend(),
                                           "bordered", "workspace.clipboard.cancel-send", true};
    }
    panels.getHeading = MacStrings::clipboardGetHeading();
    panels.getDetail = MacStrings::clipboardGetDetail();
    if (!inputs.featureSnapshot.capabilities.canPullClipboard) {
        panels.getUnavailable = MacStrings::clipboardGetUnavailable();
    }
    panels.get = {MacTaskPanelAction::clipboardGet, MacStrings::clipboardGetAction(), "primary",
                  "workspace.clipboard.get",
                  inputs.canObserveLocalClipboard && inputs.hasWorkspaceService && inputs.serviceCanPullClipboard};
    return panels;
}

} // namespace quandrel

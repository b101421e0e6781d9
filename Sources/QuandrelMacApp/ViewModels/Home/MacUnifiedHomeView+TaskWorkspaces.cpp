#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacTaskPanelAction, std::string_view>, 6> actionNames{{
    {MacTaskPanelAction::filesChoose, "filesChoose"},
    {MacTaskPanelAction::filesReveal, "filesReveal"},
    {MacTaskPanelAction::filesOpenFolder, "filesOpenFolder"},
    {MacTaskPanelAction::clipboardSend, "clipboardSend"},
    {MacTaskPanelAction::clipboardCancel, "clipboardCancel"},
    {MacTaskPanelAction::clipboardGet, "clipboardGet"},
}};

} // namespace

std::string_view toString(MacTaskPanelAction action) {
    for (const auto& [value, name] : actionNames) {
        if (value == action) {
            return name;
        }
    }
    return "filesChoose";
}

std::optional<MacTaskPanelAction> parseMacTaskPanelAction(std::string_view text) {
    for (const auto& [value, name] : actionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<MacWorkspaceTaskCard> MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind page,
                                                                      const WorkspaceInputs& inputs) {
    switch (page) {
    case MacWorkspacePageKind::clipboard:
        return MacWorkspaceTaskCard{MacStrings::workspaceClipboard(), "clipboard", "clipboard",
                                    "workspace.clipboard.surface", std::nullopt};
    case MacWorkspacePageKind::signature:
        return MacWorkspaceTaskCard{MacStrings::signaturePad(), "signature", "signature",
                                    "workspace.intent.continuation", "workspace.secondary-tools"};
    case MacWorkspacePageKind::camera:
        return MacWorkspaceTaskCard{cameraTaskTitle(inputs), "camera", "camera", "workspace.intent.continuation",
                                    "workspace.secondary-tools"};
    case MacWorkspacePageKind::fileTransfer:
        // The file centre's own card; it carries no identifier of its own here.
        return MacWorkspaceTaskCard{MacStrings::fileTransferCenter(), "folder", "files", std::nullopt,
                                    std::nullopt};
    default:
        return std::nullopt;
    }
}

void MacUnifiedHomeView::performTaskAction(MacTaskPanelAction action, const MacFilePanels& files,
                                           const MacClipboardPanels& clipboard, const TaskInputs& now) {
    const TaskPort& port = taskPort_;
    switch (action) {
    case MacTaskPanelAction::filesChoose:
        if (files.choose && port.chooseAndSendFiles) {
            port.chooseAndSendFiles();
        }
        return;
    case MacTaskPanelAction::filesReveal:
        if (files.received && port.revealReceivedFiles) {
            port.revealReceivedFiles(files.received->operationID, files.received->files);
        }
        return;
    case MacTaskPanelAction::filesOpenFolder:
        if (!files.received && port.openFileReceiveFolder) {
            (void)port.openFileReceiveFolder();
        }
        return;
    case MacTaskPanelAction::clipboardSend:
        if (clipboard.send.enabled && port.sendClipboardContent) {
            port.sendClipboardContent();
        }
        return;
    case MacTaskPanelAction::clipboardCancel:
        if (clipboard.capturedOwner && port.cancelClipboardSend) {
            port.cancelClipboardSend(*clipboard.capturedOwner);
        }
        return;
    case MacTaskPanelAction::clipboardGet:
        // The three conditions again, as they are at the press.
        if (!now.canObserveLocalClipboard || !now.hasWorkspaceService || !now.serviceCanPullClipboard) {
            return;
        }
        if (port.requestClipboardPull) {
            (void)port.requestClipboardPull();
        }
        return;
    }
}

} // namespace quandrel

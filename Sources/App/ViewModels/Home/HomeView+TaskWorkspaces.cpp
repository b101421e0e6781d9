#include "App/ViewModels/Home/HomeView.hpp"

#include "App/Text/Strings.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<TaskPanelAction, std::string_view>, 6> taskActionNames{{
    {TaskPanelAction::filesChoose, "filesChoose"},
    {TaskPanelAction::filesReveal, "filesReveal"},
    {TaskPanelAction::filesOpenFolder, "filesOpenFolder"},
    {TaskPanelAction::clipboardSend, "clipboardSend"},
    {TaskPanelAction::clipboardCancel, "clipboardCancel"},
    {TaskPanelAction::clipboardGet, "clipboardGet"},
}};

} // namespace

std::string_view toString(TaskPanelAction action) {
    for (const auto& [value, name] : taskActionNames) {
        if (value == action) {
            return name;
        }
    }
    return "filesChoose";
}

std::optional<TaskPanelAction> parseTaskPanelAction(std::string_view text) {
    for (const auto& [value, name] : taskActionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<WorkspaceTaskCard> HomeView::taskWorkspace(WorkspacePageKind page,
                                                                      const WorkspaceInputs& inputs) {
    // A registered place's task page first.
    if (auto card = AppFeatureList::taskCard(page, inputs)) {
        return card;
    }
    switch (page) {
    case WorkspacePageKind::clipboard:
        return WorkspaceTaskCard{Strings::workspaceClipboard(), "clipboard", "clipboard",
                                    "workspace.clipboard.surface", std::nullopt};
    case WorkspacePageKind::signature:
        return WorkspaceTaskCard{Strings::signaturePad(), "signature", "signature",
                                    "workspace.intent.continuation", "workspace.secondary-tools"};
    case WorkspacePageKind::fileTransfer:
        // The file centre's own card; it carries no identifier of its own here.
        return WorkspaceTaskCard{Strings::fileTransferCenter(), "folder", "files", std::nullopt,
                                    std::nullopt};
    default:
        return std::nullopt;
    }
}

void HomeView::performTaskAction(TaskPanelAction action, const TaskInputs& now) {
    (void)AppFeatureList::taskAction(*this, action, now);
}

} // namespace quandrel

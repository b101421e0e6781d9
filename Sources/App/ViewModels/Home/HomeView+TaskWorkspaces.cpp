#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

#include <array>
#include <utility>

namespace quandrel {

namespace {

constexpr std::array<std::pair<MacTaskPanelAction, std::string_view>, 6> taskActionNames{{
    {MacTaskPanelAction::filesChoose, "filesChoose"},
    {MacTaskPanelAction::filesReveal, "filesReveal"},
    {MacTaskPanelAction::filesOpenFolder, "filesOpenFolder"},
    {MacTaskPanelAction::clipboardSend, "clipboardSend"},
    {MacTaskPanelAction::clipboardCancel, "clipboardCancel"},
    {MacTaskPanelAction::clipboardGet, "clipboardGet"},
}};

} // namespace

std::string_view toString(MacTaskPanelAction action) {
    for (const auto& [value, name] : taskActionNames) {
        if (value == action) {
            return name;
        }
    }
    return "filesChoose";
}

std::optional<MacTaskPanelAction> parseMacTaskPanelAction(std::string_view text) {
    for (const auto& [value, name] : taskActionNames) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<MacWorkspaceTaskCard> MacUnifiedHomeView::taskWorkspace(MacWorkspacePageKind page,
                                                                      const WorkspaceInputs& inputs) {
    // A registered place's task page first.
    if (auto card = MacAppFeatureList::taskCard(page, inputs)) {
        return card;
    }
    switch (page) {
    case MacWorkspacePageKind::clipboard:
        return MacWorkspaceTaskCard{MacStrings::workspaceClipboard(), "clipboard", "clipboard",
                                    "workspace.clipboard.surface", std::nullopt};
    case MacWorkspacePageKind::signature:
        return MacWorkspaceTaskCard{MacStrings::signaturePad(), "signature", "signature",
                                    "workspace.intent.continuation", "workspace.secondary-tools"};
    case MacWorkspacePageKind::fileTransfer:
        // The file centre's own card; it carries no identifier of its own here.
        return MacWorkspaceTaskCard{MacStrings::fileTransferCenter(), "folder", "files", std::nullopt,
                                    std::nullopt};
    default:
        return std::nullopt;
    }
}

void MacUnifiedHomeView::performTaskAction(MacTaskPanelAction action, const TaskInputs& now) {
    (void)MacAppFeatureList::taskAction(*this, action, now);
}

} // namespace quandrel

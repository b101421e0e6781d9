#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

// The sheets' conditions in their least form until the sheets land: the request
// sheet follows the workspace status alone; the decisions and the journey conflict
// ask for no layer yet.

namespace quandrel {

std::optional<WorkspaceJourneyConflict> MacUnifiedHomeView::journeyConflictNow(const Inputs&) const {
    return std::nullopt;
}

bool MacUnifiedHomeView::showsWorkspaceRequestSheet(const Inputs& inputs) const {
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

bool MacUnifiedHomeView::showsControlDecisionSheet(const Inputs&) const {
    return false;
}

bool MacUnifiedHomeView::showsCameraDecisionSheet(const Inputs&) const {
    return false;
}

bool MacUnifiedHomeView::showsClipboardDecisionSheet(const Inputs&) const {
    return false;
}

} // namespace quandrel

#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

std::string_view toString(WorkspacePageKind kind) {
    switch (kind) {
    case WorkspacePageKind::fileTransfer:
        return "fileTransfer";
    case WorkspacePageKind::clipboard:
        return "clipboard";
    case WorkspacePageKind::signature:
        return "signature";
    case WorkspacePageKind::camera:
        return "camera";
    case WorkspacePageKind::hostOverview:
        return "hostOverview";
    case WorkspacePageKind::clientOverview:
        return "clientOverview";
    case WorkspacePageKind::connectionStatus:
        return "connectionStatus";
    }
    return "connectionStatus";
}

WorkspacePageKind HomeView::workspacePage(const DesktopWorkspaceSnapshot& snapshot) const {
    const auto role = snapshot.localRole;
    if (workspaceSurface_ == WorkspaceSurface::fileTransfer) {
        return WorkspacePageKind::fileTransfer;
    }
    if (workspaceSurface_ == WorkspaceSurface::clipboard) {
        return WorkspacePageKind::clipboard;
    }
    // Only the host signs; a client on the signature tab sees its overview.
    if (role == DesktopWorkspaceRole::host && workspaceSurface_ == WorkspaceSurface::signature) {
        return WorkspacePageKind::signature;
    }
    if (workspaceSurface_ == WorkspaceSurface::camera) {
        return WorkspacePageKind::camera;
    }
    switch (role) {
    case DesktopWorkspaceRole::host:
        return WorkspacePageKind::hostOverview;
    case DesktopWorkspaceRole::client:
        return WorkspacePageKind::clientOverview;
    case DesktopWorkspaceRole::none:
        break;
    }
    return WorkspacePageKind::connectionStatus;
}

ActiveWorkspacePage HomeView::activeWorkspace(const DesktopWorkspaceSnapshot& snapshot,
                                                           bool reduceMotion) const {
    ActiveWorkspacePage page;
    page.page = workspacePage(snapshot);
    page.fillsVisibleHeight =
        workspaceSurface_ == WorkspaceSurface::overview && snapshot.localRole == DesktopWorkspaceRole::host;
    page.animationDuration = reduceMotion ? 0 : 0.22;
    switch (page.page) {
    case WorkspacePageKind::fileTransfer:
    case WorkspacePageKind::clipboard:
    case WorkspacePageKind::signature:
    case WorkspacePageKind::camera:
        page.pageIdentifier = "workspace.task.layout";
        break;
    default:
        break;
    }
    page.statusTitle = Strings::connectionStatus();
    page.statusDetail = Strings::workspaceCheckingRole();
    return page;
}

} // namespace quandrel

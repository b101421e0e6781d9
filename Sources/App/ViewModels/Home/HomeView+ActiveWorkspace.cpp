#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

std::string_view toString(MacWorkspacePageKind kind) {
    switch (kind) {
    case MacWorkspacePageKind::fileTransfer:
        return "fileTransfer";
    case MacWorkspacePageKind::clipboard:
        return "clipboard";
    case MacWorkspacePageKind::signature:
        return "signature";
    case MacWorkspacePageKind::camera:
        return "camera";
    case MacWorkspacePageKind::hostOverview:
        return "hostOverview";
    case MacWorkspacePageKind::clientOverview:
        return "clientOverview";
    case MacWorkspacePageKind::connectionStatus:
        return "connectionStatus";
    }
    return "connectionStatus";
}

MacWorkspacePageKind MacUnifiedHomeView::workspacePage(const MacDesktopWorkspaceSnapshot& snapshot) const {
    const auto role = snapshot.localRole;
    if (workspaceSurface_ == WorkspaceSurface::fileTransfer) {
        return MacWorkspacePageKind::fileTransfer;
    }
    if (workspaceSurface_ == WorkspaceSurface::clipboard) {
        return MacWorkspacePageKind::clipboard;
    }
    // Only the host signs; a client on the signature tab sees its overview.
    if (role == MacDesktopWorkspaceRole::host && workspaceSurface_ == WorkspaceSurface::signature) {
        return MacWorkspacePageKind::signature;
    }
    if (workspaceSurface_ == WorkspaceSurface::camera) {
        return MacWorkspacePageKind::camera;
    }
    switch (role) {
    case MacDesktopWorkspaceRole::host:
        return MacWorkspacePageKind::hostOverview;
    case MacDesktopWorkspaceRole::client:
        return MacWorkspacePageKind::clientOverview;
    case MacDesktopWorkspaceRole::none:
        break;
    }
    return MacWorkspacePageKind::connectionStatus;
}

MacActiveWorkspacePage MacUnifiedHomeView::activeWorkspace(const MacDesktopWorkspaceSnapshot& snapshot,
                                                           bool reduceMotion) const {
    MacActiveWorkspacePage page;
    page.page = workspacePage(snapshot);
    page.fillsVisibleHeight =
        workspaceSurface_ == WorkspaceSurface::overview && snapshot.localRole == MacDesktopWorkspaceRole::host;
    page.animationDuration = reduceMotion ? 0 : 0.22;
    switch (page.page) {
    case MacWorkspacePageKind::fileTransfer:
    case MacWorkspacePageKind::clipboard:
    case MacWorkspacePageKind::signature:
    case MacWorkspacePageKind::camera:
        page.pageIdentifier = "workspace.task.layout";
        break;
    default:
        break;
    }
    page.statusTitle = MacStrings::connectionStatus();
    page.statusDetail = MacStrings::workspaceCheckingRole();
    return page;
}

} // namespace quandrel

// The row of tabs under the active workspace page: one per tool the workspace can
// use, the overview always first. A tab switches the page's surface.

#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

std::string_view toString(HomeView::WorkspaceSurface surface) {
    using S = HomeView::WorkspaceSurface;
    switch (surface) {
    case S::overview:
        return "overview";
    case S::clipboard:
        return "clipboard";
    case S::signature:
        return "signature";
    case S::camera:
        return "camera";
    case S::fileTransfer:
        return "fileTransfer";
    }
    return "overview";
}

std::optional<HomeView::WorkspaceSurface> parseWorkspaceSurface(std::string_view text) {
    using S = HomeView::WorkspaceSurface;
    for (const S surface : {S::overview, S::clipboard, S::signature, S::camera, S::fileTransfer}) {
        if (toString(surface) == text) {
            return surface;
        }
    }
    return std::nullopt;
}

HomeView::Dock HomeView::workspaceDock(const WorkspaceInputs& workspace) const {
    const auto state = toolState(workspace);
    Dock dock;
    const auto add = [&](std::string icon, std::string title, std::string identifier,
                         WorkspaceSurface surface, bool attention) {
        DockTab tab{std::move(icon), std::move(title), std::move(identifier), surface, attention};
        tab.selected = workspaceSurface_ == surface;
        tab.pulses = tab.attention && !tab.selected;
        dock.tabs.push_back(std::move(tab));
    };
    add("display", Strings::screenSharing(), "workspace.overview.open", WorkspaceSurface::overview, false);
    if (hasFileTools(state)) {
        add("folder", Strings::fileTransferCenter(), "workspace.files.open",
            WorkspaceSurface::fileTransfer, fileOfferNeedsAnswer(state));
    }
    if (hasClipboardTools(state)) {
        add("clipboard", Strings::workspaceClipboard(), "workspace.clipboard.open",
            WorkspaceSurface::clipboard, false);
    }
    if (hasSignatureTools(state)) {
        add("signature", Strings::signaturePad(), "workspace.signature.open", WorkspaceSurface::signature,
            false);
    }
    // The registered places' tabs, after these.
    for (auto& entry : AppFeatureList::dockTabs(state, workspace)) {
        if (const auto surface = parseWorkspaceSurface(entry.surface)) {
            add(std::move(entry.icon), std::move(entry.title), std::move(entry.identifier), *surface,
                entry.attention);
        }
    }
    return dock;
}

bool HomeView::performDockTab(WorkspaceSurface surface, const WorkspaceInputs& workspace) {
    if (!workspace.workspaceSnapshot ||
        workspace.workspaceSnapshot->status != DesktopWorkspaceStatus::active) {
        return false;
    }
    if (workspaceSurface_ == surface) {
        return false;
    }
    // The reactions see the new surface at the next read, as for any other change of it.
    workspaceSurface_ = surface;
    return true;
}

} // namespace quandrel

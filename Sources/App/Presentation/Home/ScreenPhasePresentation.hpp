#pragma once

// One phase of the shared screen at a time on each side: the status pill and the
// client's page follow what the person sees of the picture, not only the share.
// Pure; main thread or any other.

#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <optional>
#include <string>

namespace quandrel::ScreenPhasePresentation {

// The screen phase the status pill tells. A live share reads as its picture does: on
// the host, one whose viewer lost its stream is `degraded`; on the client, a viewer
// that failed is `failed` and one still preparing is `starting`. Otherwise the
// share's own phase (`stopped` without a snapshot).
ScreenPhase pillPhase(DesktopWorkspaceRole role, const std::optional<ScreenSnapshot>& screen,
                                const std::optional<ViewerSnapshot>& viewer);

// The client page's line under its title: the share is shown, or is awaited; empty
// while the viewer prepares or failed, which its canvas tells.
std::string clientPageDetail(const std::optional<ViewerSnapshot>& viewer, bool rendering);

} // namespace quandrel::ScreenPhasePresentation

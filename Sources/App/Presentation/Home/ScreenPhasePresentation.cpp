#include "QuandrelMacApp/Presentation/Home/MacScreenPhasePresentation.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel::MacScreenPhasePresentation {

namespace {

using Phase = MacUnifiedScreenPhase;
using ViewerPhase = MacUnifiedViewerPhase;

bool live(Phase phase) {
    return phase == Phase::active || phase == Phase::degraded;
}

} // namespace

MacUnifiedScreenPhase pillPhase(MacDesktopWorkspaceRole role, const std::optional<MacUnifiedScreenSnapshot>& screen,
                                const std::optional<MacUnifiedViewerSnapshot>& viewer) {
    if (!screen) {
        return Phase::stopped;
    }
    if (!live(screen->phase)) {
        return screen->phase;
    }
    switch (role) {
    case MacDesktopWorkspaceRole::host:
        return screen->viewerDisconnected ? Phase::degraded : screen->phase;
    case MacDesktopWorkspaceRole::client:
        break;
    case MacDesktopWorkspaceRole::none:
        return screen->phase;
    }
    if (!viewer) {
        return screen->phase;
    }
    switch (viewer->phase) {
    case ViewerPhase::failed:
        return Phase::failed;
    case ViewerPhase::available:
    case ViewerPhase::connecting:
    case ViewerPhase::waitingForFirstFrame:
        return Phase::starting;
    case ViewerPhase::rendering:
    case ViewerPhase::unavailable:
    case ViewerPhase::stopped:
        break;
    }
    return screen->phase;
}

std::string clientPageDetail(const std::optional<MacUnifiedViewerSnapshot>& viewer, bool rendering) {
    if (rendering) {
        return MacStrings::screenIsBeingShared();
    }
    if (viewer) {
        switch (viewer->phase) {
        case ViewerPhase::available:
        case ViewerPhase::connecting:
        case ViewerPhase::waitingForFirstFrame:
        case ViewerPhase::failed:
            return {};
        case ViewerPhase::rendering:
        case ViewerPhase::unavailable:
        case ViewerPhase::stopped:
            break;
        }
    }
    return MacStrings::waitingForPeerScreen();
}

} // namespace quandrel::MacScreenPhasePresentation

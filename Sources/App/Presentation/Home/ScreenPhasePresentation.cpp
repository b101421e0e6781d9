#include "App/Presentation/Home/ScreenPhasePresentation.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel::ScreenPhasePresentation {

namespace {

using Phase = ScreenPhase;

bool live(Phase phase) {
    return phase == Phase::active || phase == Phase::degraded;
}

} // namespace

ScreenPhase pillPhase(DesktopWorkspaceRole role, const std::optional<ScreenSnapshot>& screen,
                                const std::optional<ViewerSnapshot>& viewer) {
    if (!screen) {
        return Phase::stopped;
    }
    if (!live(screen->phase)) {
        return screen->phase;
    }
    switch (role) {
    case DesktopWorkspaceRole::host:
        return screen->viewerDisconnected ? Phase::degraded : screen->phase;
    case DesktopWorkspaceRole::client:
        break;
    case DesktopWorkspaceRole::none:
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

std::string clientPageDetail(const std::optional<ViewerSnapshot>& viewer, bool rendering) {
    if (rendering) {
        return Strings::screenIsBeingShared();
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
    return Strings::waitingForPeerScreen();
}

} // namespace quandrel::ScreenPhasePresentation

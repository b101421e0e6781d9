// This machine as viewer of the peer's screen, on the service.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

MacUnifiedViewerTransition MacUnifiedWorkspaceService::closeViewer(bool screenStopped) {
    viewerRuntime_->stop();
    auto transition = viewerCoordinator_->close(screenStopped);
    emitViewer();
    return transition;
}

} // namespace quandrel

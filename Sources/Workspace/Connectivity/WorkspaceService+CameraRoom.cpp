// What the service does for the camera room (Rooms/Camera): the capabilities and
// the listener's endpoint follow the receiver's readiness, and a room's end of
// the workspace.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

void WorkspaceService::advertiseCameraReadinessLocked(
    const CameraReceiverReadiness& readiness) {
    hostCapabilities_ =
        DiscoveryContract::hostCapabilities(readiness, secureChannel_.advertisesCapability());
    connectionListener_->refreshEndpointCapabilitiesLocked(hostCapabilities_);
}

void WorkspaceService::endCurrentWorkspace() {
    (void)endWorkspace();
}

} // namespace quandrel

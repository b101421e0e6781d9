// What the service does for the camera room (Rooms/Camera): the capabilities and
// the listener's endpoint follow the receiver's readiness, and a room's end of
// the workspace.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::advertiseCameraReadinessLocked(
    const MacUnifiedCameraReceiverReadiness& readiness) {
    hostCapabilities_ =
        MacUnifiedDiscoveryContract::hostCapabilities(readiness, secureChannel_.advertisesCapability());
    listenerRoom_->refreshEndpointCapabilitiesLocked(hostCapabilities_);
}

void MacUnifiedWorkspaceService::endCurrentWorkspace() {
    (void)endWorkspace();
}

} // namespace quandrel

// What the application model reads of the service besides its coordinators.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

CameraReceiverReadiness WorkspaceService::cameraReceiverReadiness() const {
    return room<CameraRoom>().readiness();
}

} // namespace quandrel

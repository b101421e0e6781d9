// What the application model reads of the service besides its coordinators.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

MacUnifiedCameraReceiverReadiness MacUnifiedWorkspaceService::cameraReceiverReadiness() const {
    return room<MacUnifiedCameraRoom>().readiness();
}

} // namespace quandrel

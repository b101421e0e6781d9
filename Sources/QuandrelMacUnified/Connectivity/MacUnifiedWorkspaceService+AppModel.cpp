// What the application model reads of the service besides its coordinators.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

MacUnifiedCameraReceiverReadiness MacUnifiedWorkspaceService::cameraReceiverReadiness() const {
    std::lock_guard guard(lock_);
    return cameraReceiverReadiness_;
}

} // namespace quandrel

#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceClient.hpp"

namespace quandrel {

// The camera record as the dispatch clears it.
void IpadUnifiedWorkspaceClient::clearCurrentCamera(const WorkspaceCameraRequest& request) {
    if (currentCameraRequest_ && currentCameraRequest_->cameraOperationId == request.cameraOperationId) {
        currentCameraRequest_.reset();
        currentCameraStreamID_.reset();
    }
}

} // namespace quandrel

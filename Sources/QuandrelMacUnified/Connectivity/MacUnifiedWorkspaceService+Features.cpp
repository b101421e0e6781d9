// Stopping every feature operation of the workspace at once: when the workspace
// is no longer active, when the service stops and before the application quits.
// Nothing is sent to the peer and nothing can fail.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::stopFeatureOperations(bool reset, bool preserveScreenBroadcast) {
    {
        // No signature-pad stop interleaves; the other locks are taken inside it, one at a time.
        std::lock_guard stopLifecycle(signaturePad_->stopLifecycleLock());
        if (!preserveScreenBroadcast) {
            camera_->endWithWorkspace();
        }
        signaturePad_->closeInputAndStream();
        {
            std::lock_guard guard(lock_);
            files_->clearLocked();
            clipboard_->clearLocked();
            control_->clearLocked();
            signaturePad_->clearLocked();
        }
        control_->releaseInput();
        if (reset) {
            featureCoordinator_->reset();
        }
    }
    // The handlers run after every lock is released: one that stops the features
    // again, or ends the workspace, cannot deadlock the stop.
    if (!preserveScreenBroadcast) {
        camera_->setSnapshot(MacUnifiedCameraSnapshot::idle());
    }
    emitFeatures();
}

} // namespace quandrel

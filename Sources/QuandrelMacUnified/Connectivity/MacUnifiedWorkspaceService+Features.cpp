// Stopping every feature operation of the workspace at once: when the workspace
// is no longer active, when the service stops and before the application quits.
// Nothing is sent to the peer and nothing can fail.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::stopFeatureOperations(bool reset, bool preserveScreenBroadcast) {
    {
        // No signature-pad stop interleaves; the other locks are taken inside it, one at a time.
        std::lock_guard stopLifecycle(signaturePadStopLifecycleLock_);
        if (!preserveScreenBroadcast) {
            camera_->endWithWorkspace();
        }
        signaturePadInjector_->stop();
        try {
            signaturePadRuntime_->stop();
        } catch (...) {
            // The next stop or start tries again.
        }
        {
            std::lock_guard guard(lock_);
            filePreparationID_.reset();
            if (incomingFile_) {
                incomingFile_->cleanup();
                incomingFile_.reset();
            }
            // The send's evidence goes with it: a stopped send is never reported
            // later as confirmed.
            outgoingFile_.reset();
            analyticsFileSendEvidence_.reset();
            clipboardOffers_.clear();
            for (const auto& [operationID, receive] : clipboardImageReceives_) {
                receive->cancel();
            }
            clipboardImageReceives_.clear();
            clipboardImageSends_.clear();
            clipboardPullAwait_.clear();
            pulledClipboardImages_.clear();
            clipboardPullServeLimiter_.clear();
            control_->clearLocked();
            recentFileTerminals_.removeAll();
            currentSignaturePadOffer_.reset();
            currentSignaturePadStopReason_.reset();
            lastSignaturePadReselectionOffer_.reset();
            currentSignaturePadRegion_.reset();
            currentSignaturePadTargetProcessIdentifier_.reset();
            currentSignaturePadDeliveryMode_.reset();
            currentSignaturePadDraftApplyID_.reset();
            currentSignaturePadReusesScreenStream_ = false;
            currentSignaturePadDraftFinalBatchReceived_ = false;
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

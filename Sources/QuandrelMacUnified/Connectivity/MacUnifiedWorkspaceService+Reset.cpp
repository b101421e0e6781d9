// Making a stopped service as good as new: stop() takes it off the network and ends
// every feature, but the parts remember the session they served (the workspace and
// feature state, the handshake budget, the strangers' cool-downs, the row throttles,
// the trust records read, the rooms' retired operations). reset() forgets all of it,
// so that the next session runs as it would on a fresh service. What it keeps: the
// configuration it was made with, the handlers, the user's settings (discoverability,
// control requests admitted, the next screen frame rate), the listener's instance
// identifier, and what the application keeps for itself (the diagnostic log, the
// trust store, the session history). Counters that tell a stale job or state from a
// current one (connection generations, state versions, media generations) go on
// rising, so nothing left over from the old session can pass for the new one.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::reset() {
    if (availability() != MacUnifiedServiceAvailability::stopped) {
        stop();
    }
    room<MacUnifiedScreenRoom>().windowReturn().cancel(
        "The Workspace was reset, so window return was cancelled.");
    // The rooms with a lifecycle lock take it before the service lock.
    forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.forgetSession(); });
    admission_->forgetSession();
    featureCoordinator_->clear();
    screenCoordinator_->reset();
    (void)viewerCoordinator_->close(true);
    coordinator_->restart();
    trustRegistry_->forgetCache();
    {
        std::lock_guard guard(lock_);
        pendingPlaces_->forgetSessionLocked();
        pairing_->forgetSessionLocked();
        frameRejection_->forgetSessionLocked();
        publisher_->forgetSessionLocked();
        pendingConnections_.clear();
        pendingDiscoveryResolves_.clear();
        pendingQRInvitationToken_.reset();
        pendingPeerBindingKey_.reset();
        pendingPeerCapabilities_.clear();
        recentlyEndedWorkspaceLease_.reset();
        recentlyEndedWorkspaceConnectionID_.reset();
        outgoing_->clearLocked();
    }
}

// ---- The parts' own state (each declared beside its part) ----

void MacUnifiedRequestAdmission::forgetSession() {
    std::lock_guard guard(room_.serviceLock());
    handshakeBudget_ = MacUnifiedHandshakeBudget();
    strangerCoolDowns_ = MacUnifiedStrangerCoolDowns();
    rowThrottles_.clear();
    listenerLogThrottle_ = std::make_shared<SecureChannelV1LogThrottle>();
}

void MacUnifiedPendingConnections::forgetSessionLocked() { pendingConnectionAges_.clear(); }

void MacUnifiedPairingRoom::forgetSessionLocked() {
    lastOutcomeReason_.reset();
    heldBackBy_.reset();
    clientPairingCodeShownAt_.reset();
}

void MacUnifiedFrameRejection::forgetSessionLocked() {
    lastRejectionNoticeAt_.reset();
    rejectedFramesBeforeActivation_.clear();
}

void MacUnifiedWorkspacePublisher::forgetSessionLocked() {
    availability_ = MacUnifiedServiceAvailability::starting;
}

void MacUnifiedCameraRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (retainedScreenBroadcastWatchdog_) {
        retainedScreenBroadcastWatchdog_->cancel();
    }
    snapshot_ = MacUnifiedCameraSnapshot::idle();
    currentRequest_.reset();
    currentStreamID_.reset();
    retainedScreenBroadcast_.reset();
    retainedScreenBroadcastLastPacketUptimeNs_ = 0;
    retainedScreenBroadcastObservedPacketAfterLoss_ = false;
    retainedScreenBroadcastWatchdog_.reset();
    retainedScreenBroadcastEndedForRecovery_ = false;
    lastGeometryDiagnosticAt_ = 0;
    lastGeometryDiagnostic_.reset();
    outputPublisher_.reset();
    directOutput_ = false;
    videoDecoder_.reset();
    pictureBuffers_.reset();
}

void MacUnifiedClipboardRoom::forgetSession() {
    std::lock_guard lifecycle(sendLifecycleLock_);
    std::lock_guard guard(host_.serviceLock());
    offers_.clear();
    imageReceives_.clear();
    imageSends_.clear();
    pullAwait_ = ClipboardPullAwaitState();
    pulledImages_.clear();
    pullServeLimiter_.clear();
}

void MacUnifiedControlRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    eventID_ = 0;
    lastCursorDiagnosticAt_.reset();
    lastLatencyDiagnosticAt_.reset();
    latencyTelemetry_->reset();
}

void MacUnifiedFilesRoom::forgetSession() {
    std::lock_guard lifecycle(offerLifecycleLock_);
    {
        std::lock_guard guard(host_.serviceLock());
        preparationID_.reset();
        outgoing_.reset();
        analyticsSendEvidence_.reset();
        interruptedRecorded_.reset();
        incoming_.reset();
        incomingProgress_.reset();
        incomingProgressOf_.reset();
    }
    recentTerminals_.removeAll(); // has its own lock
}

void MacUnifiedScreenRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (startDeadlineJob_) {
        startDeadlineJob_->cancel();
    }
    startDeadline_.reset();
    startDeadlineJob_.reset();
    recentlyStoppedOffer_.reset();
}

void MacUnifiedSignaturePadRoom::forgetSession() {
    std::lock_guard lifecycle(stopLifecycleLock_);
    std::lock_guard guard(host_.serviceLock());
    offer_.reset();
    stopReason_.reset();
    lastReselectionOffer_.reset();
    region_.reset();
    targetProcessIdentifier_.reset();
    reusesScreenStream_ = false;
    deliveryMode_.reset();
    draftApplyID_.reset();
    draftFinalBatchReceived_ = false;
}

void MacUnifiedViewerRoom::forgetSession() {
    std::lock_guard guard(host_.serviceLock());
    if (lifecycleExpiryJob_) {
        lifecycleExpiryJob_->cancel();
    }
    retainedLifecycle_.reset();
    lifecycleExpiryJob_.reset();
}

} // namespace quandrel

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

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

void WorkspaceService::reset() {
    if (availability() != ServiceAvailability::stopped) {
        stop();
    }
    room<ScreenRoom>().windowReturn().cancel(
        "The Workspace was reset, so window return was cancelled.");
    // The rooms with a lifecycle lock take it before the service lock.
    forEachRoom([](WorkspaceRoom& room) { room.forgetSession(); });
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

// ---- The parts' own state (each declared beside its part; a feature room's
// forgetSession() is in its own Rooms/<Feature>/ file) ----

void RequestAdmission::forgetSession() {
    std::lock_guard guard(room_.serviceLock());
    handshakeBudget_ = HandshakeBudget();
    strangerCoolDowns_ = StrangerCoolDowns();
    rowThrottles_.clear();
    listenerLogThrottle_ = std::make_shared<SecureChannelV1LogThrottle>();
}

void PendingConnections::forgetSessionLocked() { pendingConnectionAges_.clear(); }

void PairingDesk::forgetSessionLocked() {
    lastOutcomeReason_.reset();
    heldBackBy_.reset();
    clientPairingCodeShownAt_.reset();
}

void FrameRejection::forgetSessionLocked() {
    lastRejectionNoticeAt_.reset();
    rejectedFramesBeforeActivation_.clear();
}

void WorkspacePublisher::forgetSessionLocked() {
    availability_ = ServiceAvailability::starting;
}

} // namespace quandrel

// The user's decisions on the current request or workspace: allow or deny (as
// host), confirm the pairing code (as client), cancel, end, and the trusted
// devices. A denial or cancel tells the peer first and then clears and closes the
// connection whatever the coordinator answers, except for a workspace that went
// on: a refused deny or cancel of an active workspace sends nothing and keeps
// its connection (the frame would be false, and the workspace would be left
// active with no connection and no way to recover).

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

namespace {

MacWorkspaceTransition refusal(const MacDesktopWorkspaceSnapshot& snapshot, std::string_view message) {
    return {MacWorkspaceTransitionCode::invalidState, snapshot, std::string(message)};
}

template <class Frame>
void sendDroppingErrors(const MacUnifiedWorkspaceConnection::Pointer& connection, const Frame& frame) {
    if (!connection) {
        return;
    }
    try {
        connection->send(frame);
    } catch (const std::exception&) {
    }
}

// A workspace that went on past its request: the coordinator refuses to deny or
// cancel an active one, and a recovering one has no request left to deny.
bool wentOn(const MacDesktopWorkspaceSnapshot& snapshot) {
    return snapshot.status == MacDesktopWorkspaceStatus::active ||
           snapshot.status == MacDesktopWorkspaceStatus::recovering;
}

} // namespace

std::unique_lock<std::mutex> MacUnifiedWorkspaceService::lockRequestDecision() {
    std::unique_lock decision(requestDecisionLock_, std::try_to_lock);
    if (!decision.owns_lock()) {
        if (requestDecisionWaitsForAdmission_) {
            requestDecisionWaitsForAdmission_();
        }
        decision.lock();
    }
    return decision;
}

MacWorkspaceTransition MacUnifiedWorkspaceService::allowIncomingRequest() {
    auto decision = lockRequestDecision();
    const auto snapshot = coordinator_->current();
    if (!snapshot.requestID) {
        return refusal(snapshot, "No incoming request.");
    }
    auto transition = coordinator_->approveIncomingRequest(*snapshot.requestID);
    if (!transition.applied()) {
        return transition;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        const bool pairing = transition.snapshot.requiresPairing;
        if (const auto frame = stateFrame(transition.snapshot, pairing ? "allowed" : "active",
                                          pairing ? "Host allowed; Client confirmation is required."
                                                  : "Host allowed this Workspace.")) {
            sendDroppingErrors(connection, *frame);
        }
    }
    if (transition.snapshot.status == MacDesktopWorkspaceStatus::active) {
        std::optional<std::string> token;
        {
            std::lock_guard guard(lock_);
            token = pendingQRInvitationToken_;
        }
        listenerRoom_->consumeQRInvitation(token);
    }
    decision.unlock();
    emitSnapshot();
    return transition;
}

MacWorkspaceTransition MacUnifiedWorkspaceService::denyIncomingRequest() {
    auto decision = lockRequestDecision();
    const auto snapshot = coordinator_->current();
    if (!snapshot.requestID) {
        return refusal(snapshot, "No incoming request.");
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    std::optional<MacWorkspaceTransition> transition;
    if (wentOn(snapshot)) {
        transition = coordinator_->denyIncomingRequest(*snapshot.requestID);
        if (!transition->applied()) {
            return *transition;
        }
    }
    // Denying a stranger must not just invite it back. Held back before it hears the
    // answer: a peer that closes at once can end the request before the transition below.
    bool heldBack = false;
    if (connection) {
        if (const auto frame = stateFrame(snapshot, "denied", "Host denied this request.")) {
            holdBackStranger(snapshot, connection);
            heldBack = true;
            sendDroppingErrors(connection, *frame);
        }
    }
    if (!transition) {
        transition = coordinator_->denyIncomingRequest(*snapshot.requestID);
    }
    if (transition->applied() && !heldBack) {
        holdBackStranger(snapshot, connection);
    }
    decision.unlock();
    clearActiveConnection(false);
    gracefullyClose(connection);
    emitSnapshot();
    return *transition;
}

MacWorkspaceTransition MacUnifiedWorkspaceService::confirmPairingAsClient() {
    const auto snapshot = coordinator_->current();
    if (!snapshot.requestID || !snapshot.pairingChallenge || !snapshot.hostDeviceID ||
        !snapshot.clientDeviceID || !snapshot.peer) {
        return refusal(snapshot, "Pairing context is incomplete.");
    }
    std::optional<std::string> bindingKey;
    ConnectionPointer connection;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(lock_);
        bindingKey = pendingPeerBindingKey_;
        connection = activeConnection_;
        capabilities = pendingPeerCapabilities_;
    }
    if (!bindingKey) {
        return refusal(snapshot, "Pairing context is incomplete.");
    }
    if (!connection) {
        return refusal(snapshot, "The pairing connection is no longer active.");
    }
    const auto failed = [&] {
        try {
            trustRegistry_->revoke(snapshot.peer->deviceID(), now());
        } catch (const std::exception&) {
        }
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(
            MacUnifiedWorkspaceNoticeKind::Case::pairingTrustSaveFailedWorkspaceStopped));
        return cancelCurrentRequest();
    };
    // The host's identity is the key its handshake proved, kept for the next time.
    const auto fingerprint = connection->securePeerIdentityFingerprint();
    try {
        if (!fingerprint) {
            throw MacUnifiedTrustStoreError::invalidRecord();
        }
        trustRegistry_->trust(*snapshot.peer, *bindingKey, capabilities, now(), *fingerprint);
    } catch (const std::exception&) {
        return failed();
    }
    auto transition = coordinator_->confirmPairingAsClient(*snapshot.requestID);
    if (!transition.applied()) {
        try {
            trustRegistry_->revoke(snapshot.peer->deviceID(), now());
        } catch (const std::exception&) {
        }
        return transition;
    }
    try {
        connection->send(MacUnifiedWorkspaceConfirmFrame(*snapshot.requestID, *snapshot.hostDeviceID,
                                                         *snapshot.clientDeviceID, *snapshot.pairingChallenge,
                                                         true));
    } catch (const std::exception&) {
        return failed();
    }
    emitSnapshot();
    return transition;
}

MacWorkspaceTransition MacUnifiedWorkspaceService::cancelCurrentRequest() {
    const auto snapshot = coordinator_->current();
    if (!snapshot.requestID || !snapshot.hostDeviceID || !snapshot.clientDeviceID) {
        return refusal(snapshot, "No request to cancel.");
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    std::optional<MacWorkspaceTransition> transition;
    if (wentOn(snapshot)) {
        transition = coordinator_->cancelRequest(*snapshot.requestID);
        if (!transition->applied()) {
            return *transition; // an active workspace is ended, not cancelled
        }
    }
    sendDroppingErrors(connection, MacUnifiedWorkspaceCancelFrame(*snapshot.requestID, *snapshot.hostDeviceID,
                                                                  *snapshot.clientDeviceID));
    if (!transition) {
        transition = coordinator_->cancelRequest(*snapshot.requestID);
    }
    if (const auto lease = snapshot.lease()) {
        std::lock_guard guard(lock_);
        recentlyEndedWorkspaceLease_ = lease;
        recentlyEndedWorkspaceConnectionID_ =
            connection ? std::optional<ConnectionID>(connection->identity()) : std::nullopt;
    }
    clearActiveConnection(false);
    gracefullyClose(connection);
    emitSnapshot();
    return *transition;
}

MacWorkspaceTransition MacUnifiedWorkspaceService::endWorkspace() {
    MacWorkspaceTransition transition;
    ConnectionPointer kept;
    {
        std::lock_guard lifecycle(screenStartLifecycleLock_);
        const auto snapshot = coordinator_->current();
        const auto lease = snapshot.lease();
        if (!lease || !snapshot.sessionID || !snapshot.connectionInstanceID) {
            return refusal(snapshot, "No active Workspace.");
        }
        kept = invalidateActiveConnectionAssumingScreenStartLifecycleLock();
        if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
            if (snapshot.localRole == MacDesktopWorkspaceRole::host) {
                stopScreenAssumingScreenStartLifecycleLock("workspace_end", kept);
            } else {
                screenCoordinator_->reset();
                emitScreen();
            }
        }
        closeViewer(true);
        {
            std::lock_guard guard(lock_);
            recentlyEndedWorkspaceLease_ = lease;
            recentlyEndedWorkspaceConnectionID_ =
                kept ? std::optional<ConnectionID>(kept->identity()) : std::nullopt;
        }
        if (kept) {
            std::optional<MacUnifiedWorkspaceStateFrame> ended;
            if (snapshot.localRole == MacDesktopWorkspaceRole::host) {
                ended = stateFrame(snapshot, "ended", "Workspace ended.");
            }
            if (ended) {
                sendDroppingErrors(kept, *ended);
            } else {
                sendDroppingErrors(kept, MacUnifiedWorkspaceEndFrame(*snapshot.sessionID,
                                                                     *snapshot.connectionInstanceID,
                                                                     identity_.deviceID));
            }
        }
        transition = coordinator_->endWorkspace(*snapshot.sessionID, *snapshot.connectionInstanceID);
        detachActiveConnectionAssumingScreenStartLifecycleLock();
    }
    // The detached connection is closed even when the coordinator refused: nobody
    // else holds it, and the peer has been told the workspace ended.
    gracefullyClose(kept);
    if (transition.applied()) {
        emitSnapshot();
    }
    return transition;
}

std::vector<MacUnifiedTrustedDevice> MacUnifiedWorkspaceService::trustedDevices() {
    return trustRegistry_->listActive();
}

bool MacUnifiedWorkspaceService::revokeTrust(const std::string& deviceID) {
    const auto snapshot = coordinator_->current();
    if (snapshot.peer && snapshot.peer->deviceID() == deviceID &&
        coordinator_->current().status != MacDesktopWorkspaceStatus::idle) {
        endOrCancelCurrent();
    }
    return trustRegistry_->revoke(deviceID, now());
}

MacWorkspaceTransition MacUnifiedWorkspaceService::endOrCancelCurrent() {
    const auto status = coordinator_->current().status;
    if (status == MacDesktopWorkspaceStatus::active || status == MacDesktopWorkspaceStatus::recovering) {
        return endWorkspace();
    }
    return cancelCurrentRequest();
}

} // namespace quandrel

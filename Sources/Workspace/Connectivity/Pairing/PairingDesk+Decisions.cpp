// The user's decisions on the current request or workspace: allow or deny (as
// host), confirm the pairing code (as client), cancel, end, and the trusted
// devices. A denial or cancel tells the peer first and then clears and closes the
// connection whatever the coordinator answers, except for a workspace that went
// on: a refused deny or cancel of an active workspace sends nothing and keeps
// its connection (the frame would be false, and the workspace would be left
// active with no connection and no way to recover).

#include "Workspace/Connectivity/Pairing/PairingDesk.hpp"

#include <mutex>

namespace quandrel {

namespace {

WorkspaceTransition refusal(const DesktopWorkspaceSnapshot& snapshot, std::string_view message) {
    return {WorkspaceTransitionCode::invalidState, snapshot, std::string(message)};
}

template <class Frame>
void sendDroppingErrors(const WorkspaceConnection::Pointer& connection, const Frame& frame) {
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
bool wentOn(const DesktopWorkspaceSnapshot& snapshot) {
    return snapshot.status == DesktopWorkspaceStatus::active ||
           snapshot.status == DesktopWorkspaceStatus::recovering;
}

} // namespace

WorkspaceTransition PairingDesk::allowIncomingRequest() {
    auto decision = pairing_.lockRequestDecision();
    const auto snapshot = host_.coordinator().current();
    if (!snapshot.requestID) {
        return refusal(snapshot, "No incoming request.");
    }
    auto transition = host_.coordinator().approveIncomingRequest(*snapshot.requestID);
    if (!transition.applied()) {
        return transition;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (connection) {
        const bool pairing = transition.snapshot.requiresPairing;
        if (const auto frame =
                pairing_.workspaceStateFrame(transition.snapshot, pairing ? "allowed" : "active",
                                             pairing ? "Host allowed; Client confirmation is required."
                                                     : "Host allowed this Workspace.")) {
            sendDroppingErrors(connection, *frame);
        }
    }
    if (transition.snapshot.status == DesktopWorkspaceStatus::active) {
        std::optional<std::string> token;
        {
            std::lock_guard guard(host_.serviceLock());
            token = pairing_.pendingQRInvitationTokenLocked();
        }
        pairing_.consumeQRInvitation(token);
    }
    decision.unlock();
    pairing_.emitWorkspaceSnapshot();
    return transition;
}

WorkspaceTransition PairingDesk::denyIncomingRequest() {
    auto decision = pairing_.lockRequestDecision();
    const auto snapshot = host_.coordinator().current();
    if (!snapshot.requestID) {
        return refusal(snapshot, "No incoming request.");
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    std::optional<WorkspaceTransition> transition;
    if (wentOn(snapshot)) {
        transition = host_.coordinator().denyIncomingRequest(*snapshot.requestID);
        if (!transition->applied()) {
            return *transition;
        }
    }
    // Denying a stranger must not just invite it back. Held back before it hears the
    // answer: a peer that closes at once can end the request before the transition below.
    bool heldBack = false;
    if (connection) {
        if (const auto frame =
                pairing_.workspaceStateFrame(snapshot, "denied", "Host denied this request.")) {
            pairing_.holdBackDeniedStranger(snapshot, connection);
            heldBack = true;
            sendDroppingErrors(connection, *frame);
        }
    }
    if (!transition) {
        transition = host_.coordinator().denyIncomingRequest(*snapshot.requestID);
    }
    if (transition->applied() && !heldBack) {
        pairing_.holdBackDeniedStranger(snapshot, connection);
    }
    decision.unlock();
    pairing_.dropActiveConnection(false);
    pairing_.closeGracefully(connection);
    pairing_.emitWorkspaceSnapshot();
    return *transition;
}

WorkspaceTransition PairingDesk::confirmPairingAsClient() {
    const auto snapshot = host_.coordinator().current();
    if (!snapshot.requestID || !snapshot.pairingChallenge || !snapshot.hostDeviceID ||
        !snapshot.clientDeviceID || !snapshot.peer) {
        return refusal(snapshot, "Pairing context is incomplete.");
    }
    std::optional<std::string> bindingKey;
    ConnectionPointer connection;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(host_.serviceLock());
        bindingKey = pairing_.pendingPeerBindingKeyLocked();
        connection = host_.activeConnectionLocked();
        capabilities = pairing_.peerCapabilitiesLocked();
    }
    if (!bindingKey) {
        return refusal(snapshot, "Pairing context is incomplete.");
    }
    if (!connection) {
        return refusal(snapshot, "The pairing connection is no longer active.");
    }
    const auto failed = [&] {
        try {
            pairing_.trustRegistry().revoke(snapshot.peer->deviceID(), host_.now());
        } catch (const std::exception&) {
        }
        host_.emitNotice(WorkspaceNoticeKind::of(
            WorkspaceNoticeKind::Case::pairingTrustSaveFailedWorkspaceStopped));
        return cancelCurrentRequest();
    };
    // The host's identity is the key its handshake proved, kept for the next time.
    const auto fingerprint = connection->securePeerIdentityFingerprint();
    try {
        if (!fingerprint) {
            throw TrustStoreError::invalidRecord();
        }
        pairing_.trustRegistry().trust(*snapshot.peer, *bindingKey, capabilities, host_.now(), *fingerprint);
    } catch (const std::exception&) {
        return failed();
    }
    auto transition = host_.coordinator().confirmPairingAsClient(*snapshot.requestID);
    if (!transition.applied()) {
        try {
            pairing_.trustRegistry().revoke(snapshot.peer->deviceID(), host_.now());
        } catch (const std::exception&) {
        }
        return transition;
    }
    try {
        connection->send(WorkspaceConfirmFrame(*snapshot.requestID, *snapshot.hostDeviceID,
                                                         *snapshot.clientDeviceID, *snapshot.pairingChallenge,
                                                         true));
    } catch (const std::exception&) {
        return failed();
    }
    pairing_.emitWorkspaceSnapshot();
    return transition;
}

WorkspaceTransition PairingDesk::cancelCurrentRequest() {
    const auto snapshot = host_.coordinator().current();
    if (!snapshot.requestID || !snapshot.hostDeviceID || !snapshot.clientDeviceID) {
        return refusal(snapshot, "No request to cancel.");
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    std::optional<WorkspaceTransition> transition;
    if (wentOn(snapshot)) {
        transition = host_.coordinator().cancelRequest(*snapshot.requestID);
        if (!transition->applied()) {
            return *transition; // an active workspace is ended, not cancelled
        }
    }
    sendDroppingErrors(connection, WorkspaceCancelFrame(*snapshot.requestID, *snapshot.hostDeviceID,
                                                                  *snapshot.clientDeviceID));
    if (!transition) {
        transition = host_.coordinator().cancelRequest(*snapshot.requestID);
    }
    if (const auto lease = snapshot.lease()) {
        pairing_.rememberRecentlyEndedWorkspace(*lease, connection);
    }
    pairing_.dropActiveConnection(false);
    pairing_.closeGracefully(connection);
    pairing_.emitWorkspaceSnapshot();
    return *transition;
}

WorkspaceTransition PairingDesk::endWorkspace() {
    WorkspaceTransition transition;
    ConnectionPointer kept;
    {
        std::lock_guard lifecycle(pairing_.screenStartLifecycleLock());
        const auto snapshot = host_.coordinator().current();
        const auto lease = snapshot.lease();
        if (!lease || !snapshot.sessionID || !snapshot.connectionInstanceID) {
            return refusal(snapshot, "No active Workspace.");
        }
        kept = pairing_.beginWorkspaceEndAssumingScreenStartLifecycleLock(snapshot);
        if (kept) {
            std::optional<WorkspaceStateFrame> ended;
            if (snapshot.localRole == DesktopWorkspaceRole::host) {
                ended = pairing_.workspaceStateFrame(snapshot, "ended", "Workspace ended.");
            }
            if (ended) {
                sendDroppingErrors(kept, *ended);
            } else {
                sendDroppingErrors(kept, WorkspaceEndFrame(*snapshot.sessionID,
                                                                     *snapshot.connectionInstanceID,
                                                                     host_.identity().deviceID));
            }
        }
        transition = host_.coordinator().endWorkspace(*snapshot.sessionID, *snapshot.connectionInstanceID);
        pairing_.finishWorkspaceEndAssumingScreenStartLifecycleLock();
    }
    // The detached connection is closed even when the coordinator refused: nobody
    // else holds it, and the peer has been told the workspace ended.
    pairing_.closeGracefully(kept);
    if (transition.applied()) {
        pairing_.emitWorkspaceSnapshot();
    }
    return transition;
}

std::vector<TrustedDevice> PairingDesk::trustedDevices() {
    return pairing_.trustRegistry().listActive();
}

bool PairingDesk::revokeTrust(const std::string& deviceID) {
    const auto snapshot = host_.coordinator().current();
    if (snapshot.peer && snapshot.peer->deviceID() == deviceID &&
        host_.coordinator().current().status != DesktopWorkspaceStatus::idle) {
        endOrCancelCurrent();
    }
    return pairing_.trustRegistry().revoke(deviceID, host_.now());
}

WorkspaceTransition PairingDesk::endOrCancelCurrent() {
    const auto status = host_.coordinator().current().status;
    if (status == DesktopWorkspaceStatus::active || status == DesktopWorkspaceStatus::recovering) {
        return endWorkspace();
    }
    return cancelCurrentRequest();
}

} // namespace quandrel

// The frames that move a request forward once it exists: the host's state (this
// machine as client), the client's confirmation (as host), a cancellation and an
// end from either side; and the rules that recognise frames arriving after the
// fact. Every one of them has already been bound to the request's connection.

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>

namespace quandrel {

namespace {

using Status = MacDesktopWorkspaceStatus;
using Role = MacDesktopWorkspaceRole;

// What a host answers "busy" with when a workspace is what keeps it busy.
constexpr std::string_view workspaceBusyText = "This device already has a Workspace.";

bool isSixAsciiDigits(const std::string& code) {
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::chrono::system_clock::duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
}

[[noreturn]] void stale(std::string text) {
    throw MacUnifiedWorkspaceWireError::stale(std::move(text));
}

} // namespace

MacWorkspaceOutcomeReason MacUnifiedWorkspaceService::outcomeReasonOfHostAnswer(std::string_view state,
                                                                                std::string_view message) {
    using C = MacWorkspaceOutcomeCause;
    if (state == "expired") {
        return {C::requestExpired, std::nullopt};
    }
    if (state == "cancelled") {
        // A host cancels a request of this machine only to let a trusted device in.
        return {C::requestWithdrawn, std::nullopt};
    }
    if (state == "busy") {
        // Busy with a workspace reads as the outcome says; any other reason (another
        // request waiting for its answer) in the host's own words, when they can be shown.
        constexpr std::size_t longestShownReason = 240;
        if (message.empty() || message == workspaceBusyText || message.size() > longestShownReason ||
            !platform::isPlainDisplayText(message)) {
            return {};
        }
        return {C::hostReason, std::nullopt, std::string(message)};
    }
    if (state != "invalid") {
        return {};
    }
    if (const auto seconds = parseCoolDownRefusal(message)) {
        return {C::heldBack, seconds};
    }
    if (message == "pairing_temporarily_unavailable") {
        return {C::pairingPaused, std::nullopt};
    }
    if (message == "Pairing code did not match.") {
        return {C::pairingCodeMismatch, std::nullopt};
    }
    if (message == "qr_invitation_unavailable") {
        return {C::invitationUnavailable, std::nullopt};
    }
    return {};
}

// ---------------------------------------------------------------------------
// State (this machine is the client)

void MacUnifiedWorkspaceService::receiveState(const MacUnifiedWorkspaceStateFrame& frame,
                                              const ConnectionPointer& connection) {
    const auto snapshot = coordinator_->current();
    const auto lease = snapshot.lease();
    if (!lease) {
        stale("No request owns this state.");
    }
    MacUnifiedWorkspaceWireValidator::validateState(frame, *lease);

    const auto& state = frame.state;
    const bool before = snapshot.status == Status::awaitingHostApproval ||
                        snapshot.status == Status::awaitingClientConfirmation ||
                        snapshot.status == Status::awaitingHostActivation;
    if ((state == "pending" || state == "allowed" || state == "active") && before &&
        snapshot.localRole == Role::client && snapshot.requiresPairing && !frame.requiresPairing) {
        // Only this machine decides whether the host has proven itself.
        failOutgoingRequestAsClient(connection, MacWorkspaceOutcome::failed, "host_skipped_required_pairing");
        return;
    }

    if (state == "pending") {
        std::optional<std::string> challenge = frame.challenge;
        std::optional<TimePoint> expiresAt;
        if (frame.pairingExpiresAtUnixMS) {
            expiresAt = TimePoint(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::milliseconds(*frame.pairingExpiresAtUnixMS)));
        }
        if (frame.requiresPairing) {
            // The code shown is the one this end derived from its own handshake;
            // a host (or a relay) that names another one is not believed.
            const auto ownCode = connection->securePairingCode();
            if (connection->isSecureChannelEstablished() &&
                (!ownCode || !frame.challenge || *frame.challenge != *ownCode)) {
                failOutgoingRequestAsClient(connection, MacWorkspaceOutcome::failed, "pairing_code_mismatch");
                return;
            }
            if (ownCode) {
                challenge = ownCode;
            }
            // The window is this end's own, from when it first showed the code.
            TimePoint shownAt = now();
            {
                std::lock_guard guard(lock_);
                if (clientPairingCodeShownAt_ && clientPairingCodeShownAt_->first == frame.requestID) {
                    shownAt = clientPairingCodeShownAt_->second;
                } else {
                    clientPairingCodeShownAt_.emplace(frame.requestID, shownAt);
                }
            }
            const auto ownDeadline = shownAt + secondsDuration(pairingCodeLifetime);
            if (!expiresAt || *expiresAt > ownDeadline) {
                expiresAt = ownDeadline;
            }
        }
        const auto transition =
            coordinator_->observeHostPending(frame.requestID, frame.requiresPairing, challenge, expiresAt);
        if (!transition.applied()) {
            stale(transition.message);
        }
        std::lock_guard guard(lock_);
        pendingPeerBindingKey_ = frame.hostBindingKey;
    } else if (state == "allowed") {
        if (!frame.sessionID || !frame.connectionInstanceID) {
            throw MacUnifiedWorkspaceWireError::malformed("Host approval is missing ownership.");
        }
        const auto transition =
            coordinator_->observeHostApproval(frame.requestID, *frame.sessionID, *frame.connectionInstanceID);
        if (!transition.applied()) {
            stale(transition.message);
        }
        if (frame.hostBindingKey) {
            std::lock_guard guard(lock_);
            pendingPeerBindingKey_ = frame.hostBindingKey;
        }
    } else if (state == "active") {
        if (!frame.sessionID || !frame.connectionInstanceID) {
            throw MacUnifiedWorkspaceWireError::malformed("Host activation is missing ownership.");
        }
        const auto transition = frame.requiresPairing
                                    ? coordinator_->observeHostActivation(frame.requestID, *frame.sessionID,
                                                                          *frame.connectionInstanceID)
                                    : coordinator_->observeHostApproval(frame.requestID, *frame.sessionID,
                                                                        *frame.connectionInstanceID);
        if (!transition.applied()) {
            stale(transition.message);
        }
    } else if (state == "denied" || state == "busy" || state == "identity_changed") {
        if (state == "busy") {
            noteOutcomeReason(frame.requestID, outcomeReasonOfHostAnswer(state, frame.message));
        }
        const auto transition =
            state == "denied"
                ? coordinator_->observeDenial(frame.requestID)
                : coordinator_->failRequest(frame.requestID, state == "busy"
                                                                 ? MacWorkspaceOutcome::busy
                                                                 : MacWorkspaceOutcome::identityChanged);
        // The request is over whatever the coordinator said; only an active
        // workspace keeps its connection, or it would be left with none.
        if (transition.applied() || snapshot.status != Status::active) {
            clearActiveConnection(true);
        }
    } else if (state == "cancelled" || state == "expired" || state == "invalid") {
        noteOutcomeReason(frame.requestID, outcomeReasonOfHostAnswer(state, frame.message));
        if (snapshot.requiresPairing && snapshot.localRole == Role::client &&
            snapshot.status == Status::awaitingHostActivation && snapshot.peer) {
            // The trust this machine stored when it confirmed must not outlive the pairing.
            try {
                trustRegistry_->revoke(snapshot.peer->deviceID(), now());
            } catch (const std::exception&) {
            }
        }
        const auto transition = coordinator_->failRequest(frame.requestID, MacWorkspaceOutcome::failed);
        if (transition.applied() || snapshot.status != Status::active) {
            clearActiveConnection(true);
        }
    } else if (state == "ended") {
        if (!frame.sessionID || !frame.connectionInstanceID) {
            throw MacUnifiedWorkspaceWireError::malformed("Workspace End is missing exact ownership.");
        }
        applyRemoteWorkspaceEnd(*frame.sessionID, *frame.connectionInstanceID, false,
                                frame.message == MacUnifiedWorkspaceWireContract::applicationQuitEndReason);
    }
    emitSnapshot();
}

void MacUnifiedWorkspaceService::failOutgoingRequestAsClient(const ConnectionPointer& connection,
                                                             MacWorkspaceOutcome outcome,
                                                             std::string_view reasonCode) {
    const auto snapshot = coordinator_->current();
    recordDiagnostic("workspace", "host_identity", "refused", "WARN", snapshot.requestID,
                     {{"reason_code", std::string(reasonCode)}});
    if (reasonCode == "host_skipped_required_pairing") {
        noteOutcomeReason(snapshot.requestID, {MacWorkspaceOutcomeCause::hostSkippedPairing, std::nullopt});
    } else if (reasonCode == "pairing_code_mismatch") {
        noteOutcomeReason(snapshot.requestID, {MacWorkspaceOutcomeCause::pairingCodeMismatch, std::nullopt});
    }
    bool applied = false;
    if (snapshot.requestID) {
        applied = coordinator_->failRequest(*snapshot.requestID, outcome).applied();
    }
    if (applied) {
        if (snapshot.status == Status::awaitingHostActivation && snapshot.peer) {
            try {
                trustRegistry_->revoke(snapshot.peer->deviceID(), now());
            } catch (const std::exception&) {
            }
        }
        clearActiveConnection(false);
    }
    connection->cancel();
    emitSnapshot();
}

void MacUnifiedWorkspaceService::noteOutcomeReason(const std::optional<std::string>& requestID,
                                                   MacWorkspaceOutcomeReason reason) {
    if (!requestID) {
        return;
    }
    std::lock_guard guard(lock_);
    lastOutcomeReason_.emplace(*requestID, reason);
}

std::optional<MacWorkspaceOutcomeReason> MacUnifiedWorkspaceService::outcomeReason(const std::string& requestID) const {
    std::lock_guard guard(lock_);
    if (lastOutcomeReason_ && lastOutcomeReason_->first == requestID) {
        return lastOutcomeReason_->second;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Confirmation (this machine is the host)

void MacUnifiedWorkspaceService::receiveConfirmation(const MacUnifiedWorkspaceConfirmFrame& frame,
                                                     const ConnectionPointer& connection) {
    const auto snapshot = coordinator_->current();
    const bool ownRequest = snapshot.status == Status::awaitingClientConfirmation &&
                            snapshot.localRole == Role::host && snapshot.requestID == frame.requestID &&
                            snapshot.hostDeviceID == frame.hostDeviceID &&
                            snapshot.clientDeviceID == frame.clientDeviceID && frame.confirmed;
    if (ownRequest && (!isSixAsciiDigits(frame.challenge) || snapshot.pairingChallenge != frame.challenge ||
                       connection->securePairingCode() != snapshot.pairingChallenge)) {
        // One code per connection and one try: a wrong code ends the request.
        failPairingAsHost(snapshot, "pairing_code_mismatch");
        return;
    }
    MacUnifiedWorkspaceWireValidator::validateConfirm(frame, snapshot);

    std::optional<std::string> bindingKey;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(lock_);
        bindingKey = pendingPeerBindingKey_;
        capabilities = pendingPeerCapabilities_;
    }
    const auto fingerprint = connection->securePeerIdentityFingerprint();
    if (!snapshot.peer || !bindingKey || !fingerprint) {
        stale("Client confirmation is incomplete.");
    }

    try {
        trustRegistry_->trust(*snapshot.peer, *bindingKey, capabilities, now(), *fingerprint);
    } catch (const std::exception& error) {
        recordDiagnostic("pairing", "trust_persist", "failed", "ERROR", snapshot.requestID, {}, &error);
        ConnectionPointer active;
        {
            std::lock_guard guard(lock_);
            active = activeConnection_;
        }
        if (const auto invalid = stateFrame(snapshot, "invalid", "Host could not persist pairing trust.");
            invalid && active) {
            try {
                active->send(*invalid);
            } catch (const std::exception&) {
            }
        }
        coordinator_->failRequest(frame.requestID, MacWorkspaceOutcome::failed);
        clearActiveConnection(false);
        gracefullyClose(active);
        emitSnapshot();
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(
            MacUnifiedWorkspaceNoticeKind::Case::pairingTrustSaveFailedRequestStopped));
        return;
    }

    const auto transition = coordinator_->observeClientConfirmation(frame.requestID);
    if (!transition.applied()) {
        stale("Client confirmation could not activate this Workspace.");
    }
    settleIncomingHandshake(connection->identity());
    std::optional<std::string> token;
    ConnectionPointer active;
    {
        std::lock_guard guard(lock_);
        token = pendingQRInvitationToken_;
        active = activeConnection_;
    }
    listenerRoom_->consumeQRInvitation(token);
    if (const auto activeFrame = stateFrame(transition.snapshot, "active", "Workspace active.");
        activeFrame && active) {
        active->send(*activeFrame);
    }
    emitSnapshot();
}

void MacUnifiedWorkspaceService::failPairingAsHost(const MacDesktopWorkspaceSnapshot& snapshot,
                                                   std::string_view reasonCode) {
    recordDiagnostic("pairing", "confirm", "refused", "WARN", snapshot.requestID,
                     {{"reason_code", std::string(reasonCode)}});
    ConnectionPointer active;
    {
        std::lock_guard guard(lock_);
        active = activeConnection_;
    }
    if (const auto invalid = stateFrame(snapshot, "invalid", "Pairing code did not match.");
        invalid && active) {
        try {
            active->send(*invalid);
        } catch (const std::exception&) {
        }
    }
    if (snapshot.requestID &&
        coordinator_->failRequest(*snapshot.requestID, MacWorkspaceOutcome::failed).applied()) {
        clearActiveConnection(false);
        gracefullyClose(active);
    }
    emitSnapshot();
    emitNotice(MacUnifiedWorkspaceNoticeKind::of(
        MacUnifiedWorkspaceNoticeKind::Case::rejectedForeignWorkspaceMessage));
}

// ---------------------------------------------------------------------------
// Cancellation and end (either side)

void MacUnifiedWorkspaceService::receiveCancellation(const MacUnifiedWorkspaceCancelFrame& frame) {
    MacUnifiedWorkspaceWireValidator::validateCancel(frame, coordinator_->current());
    const auto transition = coordinator_->cancelRequest(frame.requestID);
    // An active workspace is not cancelled, and keeps its connection: without it
    // the workspace would stay active with nothing to carry it or notice its loss.
    if (!transition.applied()) {
        recordDiagnostic("workspace", "cancel", "ignored", "INFO", frame.requestID,
                         {{"reason_code", "workspace_not_cancellable"}});
        return;
    }
    clearActiveConnection(true);
    emitSnapshot();
}

void MacUnifiedWorkspaceService::applyRemoteWorkspaceEnd(const std::string& sessionID,
                                                         const std::string& connectionInstanceID,
                                                         bool acknowledge, bool quit) {
    std::unique_lock lifecycle(screenStartLifecycleLock_);
    const auto snapshot = coordinator_->current();
    if (snapshot.sessionID != sessionID || snapshot.connectionInstanceID != connectionInstanceID) {
        stale("Workspace End belongs to another owner.");
    }
    noteOutcomeReason(
        snapshot.requestID,
        {quit ? MacWorkspaceOutcomeCause::peerQuit : MacWorkspaceOutcomeCause::endedByPeer, std::nullopt});
    const auto kept = invalidateActiveConnectionAssumingScreenStartLifecycleLock();
    if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
        if (snapshot.localRole == Role::host) {
            stopScreenAssumingScreenStartLifecycleLock("workspace_end", kept);
        } else {
            screenCoordinator_->reset();
            emitScreen();
        }
    }
    closeViewer(true);
    if (const auto lease = snapshot.lease()) {
        std::lock_guard guard(lock_);
        recentlyEndedWorkspaceLease_ = lease;
        recentlyEndedWorkspaceConnectionID_ =
            kept ? std::optional<ConnectionID>(kept->identity()) : std::nullopt;
    }
    if (acknowledge && kept) {
        if (const auto ended = stateFrame(snapshot, "ended", "Workspace ended.")) {
            // Best effort: a dead connection must not keep the workspace active.
            try {
                kept->send(*ended);
            } catch (const std::exception& error) {
                recordDiagnostic("workspace", "end_acknowledgement", "failed", "WARN", snapshot.requestID, {},
                                 &error);
            }
        }
    }
    const auto transition = coordinator_->endWorkspace(sessionID, connectionInstanceID);
    if (!transition.applied()) {
        stale(transition.message);
    }
    detachActiveConnectionAssumingScreenStartLifecycleLock();
    lifecycle.unlock();
    gracefullyClose(kept);
    emitSnapshot();
}

// ---------------------------------------------------------------------------
// Rules

bool MacUnifiedWorkspaceService::isExactWorkspaceEndAcknowledgement(
    const MacUnifiedWorkspaceStateFrame& frame, const std::optional<MacWorkspaceLease>& recentlyEndedLease,
    bool sameConnection) {
    if (!sameConnection || frame.state != "ended" || !recentlyEndedLease || !recentlyEndedLease->sessionID ||
        !recentlyEndedLease->connectionInstanceID || !frame.sessionID || !frame.connectionInstanceID ||
        frame.sessionID != recentlyEndedLease->sessionID ||
        frame.connectionInstanceID != recentlyEndedLease->connectionInstanceID) {
        return false;
    }
    try {
        MacUnifiedWorkspaceWireValidator::validateState(frame, *recentlyEndedLease);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool MacUnifiedWorkspaceService::shouldAbsorbRecentlyEndedWorkspaceError(
    const std::exception& error, const std::optional<MacWorkspaceLease>& recentlyEndedLease,
    bool sameConnection) {
    const auto* wireError = dynamic_cast<const MacUnifiedWorkspaceWireError*>(&error);
    return sameConnection && recentlyEndedLease && wireError &&
           wireError->kind == MacUnifiedWorkspaceWireError::Case::stale;
}

} // namespace quandrel

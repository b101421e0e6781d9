// The frames that move a request forward once it exists: the host's state (this
// machine as client), the client's confirmation (as host), a cancellation and an
// end from either side; and the rules that recognise frames arriving after the
// fact. Every one of them has already been bound to the request's connection.

#include "Workspace/Connectivity/Pairing/PairingDesk.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "Workspace/Connectivity/Admission/HandshakeBudget.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quandrel {

namespace {

using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;

// What a host answers "busy" with when a workspace is what keeps it busy, and when
// another device's request waits for its answer.
constexpr std::string_view workspaceBusyText = "This device already has a Workspace.";
constexpr std::string_view requestWaitingText =
    "This device is answering another Workspace request. Try again later.";

bool isSixAsciiDigits(const std::string& code) {
    return code.size() == 6 &&
           std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::chrono::system_clock::duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
}

[[noreturn]] void stale(std::string text) {
    throw WorkspaceWireError::stale(std::move(text));
}

} // namespace

WorkspaceOutcomeReason PairingDesk::outcomeReasonOfHostAnswer(std::string_view state,
                                                                           std::string_view message) {
    using C = WorkspaceOutcomeCause;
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
        if (message == requestWaitingText) {
            return {C::hostAnsweringRequest,
                    std::nullopt}; // in this side's words: the host's say "this device"
        }
        if (message.empty() || message == workspaceBusyText || message.size() > longestShownReason ||
            !platform::isPlainDisplayText(message)) {
            return {};
        }
        return {C::hostReason, std::nullopt, std::string(message)};
    }
    if (state != "invalid") {
        return {};
    }
    if (const auto seconds = StrangerCoolDowns::parseRefusal(message)) {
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

void PairingDesk::receiveState(const WorkspaceStateFrame& frame,
                                         const ConnectionPointer& connection) {
    const auto snapshot = host_.coordinator().current();
    const auto lease = snapshot.lease();
    if (!lease) {
        stale("No request owns this state.");
    }
    WorkspaceWireValidator::validateState(frame, *lease);

    const auto& state = frame.state;
    const bool before = snapshot.status == Status::awaitingHostApproval ||
                        snapshot.status == Status::awaitingClientConfirmation ||
                        snapshot.status == Status::awaitingHostActivation;
    if ((state == "pending" || state == "allowed" || state == "active") && before &&
        snapshot.localRole == Role::client && snapshot.requiresPairing && !frame.requiresPairing) {
        // Only this machine decides whether the host has proven itself.
        failOutgoingRequestAsClient(connection, WorkspaceOutcome::failed, "host_skipped_required_pairing");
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
                failOutgoingRequestAsClient(connection, WorkspaceOutcome::failed, "pairing_code_mismatch");
                return;
            }
            if (ownCode) {
                challenge = ownCode;
            }
            // The window is this end's own, from when it first showed the code.
            TimePoint shownAt = host_.now();
            {
                std::lock_guard guard(host_.serviceLock());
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
        const auto transition = host_.coordinator().observeHostPending(frame.requestID, frame.requiresPairing,
                                                                       challenge, expiresAt);
        if (!transition.applied()) {
            stale(transition.message);
        }
        std::lock_guard guard(host_.serviceLock());
        pairing_.setPendingPeerBindingKeyLocked(frame.hostBindingKey);
    } else if (state == "allowed") {
        if (!frame.sessionID || !frame.connectionInstanceID) {
            throw WorkspaceWireError::malformed("Host approval is missing ownership.");
        }
        const auto transition = host_.coordinator().observeHostApproval(frame.requestID, *frame.sessionID,
                                                                        *frame.connectionInstanceID);
        if (!transition.applied()) {
            stale(transition.message);
        }
        if (frame.hostBindingKey) {
            std::lock_guard guard(host_.serviceLock());
            pairing_.setPendingPeerBindingKeyLocked(frame.hostBindingKey);
        }
    } else if (state == "active") {
        if (!frame.sessionID || !frame.connectionInstanceID) {
            throw WorkspaceWireError::malformed("Host activation is missing ownership.");
        }
        const auto transition =
            frame.requiresPairing ? host_.coordinator().observeHostActivation(
                                        frame.requestID, *frame.sessionID, *frame.connectionInstanceID)
                                  : host_.coordinator().observeHostApproval(frame.requestID, *frame.sessionID,
                                                                            *frame.connectionInstanceID);
        if (!transition.applied()) {
            stale(transition.message);
        }
    } else if (state == "denied" || state == "busy" || state == "identity_changed") {
        if (state == "busy") {
            noteOutcomeReason(frame.requestID, outcomeReasonOfHostAnswer(state, frame.message));
        }
        const auto transition =
            state == "denied" ? host_.coordinator().observeDenial(frame.requestID)
                              : host_.coordinator().failRequest(
                                    frame.requestID, state == "busy" ? WorkspaceOutcome::busy
                                                                     : WorkspaceOutcome::identityChanged);
        // The request is over whatever the coordinator said; only an active
        // workspace keeps its connection, or it would be left with none.
        if (transition.applied() || snapshot.status != Status::active) {
            pairing_.dropActiveConnection(true);
        }
    } else if (state == "cancelled" || state == "expired" || state == "invalid") {
        const auto reason = outcomeReasonOfHostAnswer(state, frame.message);
        if (reason.cause == WorkspaceOutcomeCause::heldBack && reason.retryAfterSeconds &&
            snapshot.hostDeviceID) {
            std::lock_guard guard(host_.serviceLock());
            heldBackBy_.emplace(*snapshot.hostDeviceID,
                                host_.now() + secondsDuration(*reason.retryAfterSeconds));
        }
        noteOutcomeReason(frame.requestID, reason);
        if (snapshot.requiresPairing && snapshot.localRole == Role::client &&
            snapshot.status == Status::awaitingHostActivation && snapshot.peer) {
            // The trust this machine stored when it confirmed must not outlive the pairing.
            try {
                pairing_.trustRegistry().revoke(snapshot.peer->deviceID(), host_.now());
            } catch (const std::exception&) {
            }
        }
        const auto transition = host_.coordinator().failRequest(frame.requestID, WorkspaceOutcome::failed);
        if (transition.applied() || snapshot.status != Status::active) {
            pairing_.dropActiveConnection(true);
        }
    } else if (state == "ended") {
        if (!frame.sessionID || !frame.connectionInstanceID) {
            throw WorkspaceWireError::malformed("Workspace End is missing exact ownership.");
        }
        applyRemoteWorkspaceEnd(*frame.sessionID, *frame.connectionInstanceID, false,
                                frame.message == WorkspaceWireContract::applicationQuitEndReason);
    }
    pairing_.emitWorkspaceSnapshot();
}

void PairingDesk::failOutgoingRequestAsClient(const ConnectionPointer& connection,
                                                        WorkspaceOutcome outcome,
                                                        std::string_view reasonCode) {
    const auto snapshot = host_.coordinator().current();
    host_.recordDiagnostic("workspace", "host_identity", "refused", "WARN", snapshot.requestID,
                           {{"reason_code", std::string(reasonCode)}});
    if (reasonCode == "host_skipped_required_pairing") {
        noteOutcomeReason(snapshot.requestID, {WorkspaceOutcomeCause::hostSkippedPairing, std::nullopt});
    } else if (reasonCode == "pairing_code_mismatch") {
        noteOutcomeReason(snapshot.requestID, {WorkspaceOutcomeCause::pairingCodeMismatch, std::nullopt});
    }
    bool applied = false;
    if (snapshot.requestID) {
        applied = host_.coordinator().failRequest(*snapshot.requestID, outcome).applied();
    }
    if (applied) {
        if (snapshot.status == Status::awaitingHostActivation && snapshot.peer) {
            try {
                pairing_.trustRegistry().revoke(snapshot.peer->deviceID(), host_.now());
            } catch (const std::exception&) {
            }
        }
        pairing_.dropActiveConnection(false);
    }
    connection->cancel();
    pairing_.emitWorkspaceSnapshot();
}

void PairingDesk::noteOutcomeReason(const std::optional<std::string>& requestID,
                                              WorkspaceOutcomeReason reason) {
    if (!requestID) {
        return;
    }
    std::lock_guard guard(host_.serviceLock());
    lastOutcomeReason_.emplace(*requestID, reason);
}

WorkspaceOutcomeReason PairingDesk::reasonOfCloseBeforeAnswer(const std::string& hostDeviceID,
                                                                           bool hostAnswered) const {
    // A host under load answers no hello beyond its budget, not even with the wait
    // it told this machine before: that wait still holds, and says more.
    std::lock_guard guard(host_.serviceLock());
    const auto at = host_.now();
    if (heldBackBy_ && heldBackBy_->first == hostDeviceID && heldBackBy_->second > at) {
        const auto left = std::chrono::duration<double>(heldBackBy_->second - at).count();
        return {WorkspaceOutcomeCause::heldBack, std::max(1, static_cast<int>(std::ceil(left)))};
    }
    if (!hostAnswered) {
        return {WorkspaceOutcomeCause::hostDidNotAnswer, std::nullopt};
    }
    return {WorkspaceOutcomeCause::hostUnderLoad, std::nullopt};
}

std::optional<WorkspaceOutcomeReason>
PairingDesk::outcomeReason(const std::string& requestID) const {
    std::lock_guard guard(host_.serviceLock());
    if (lastOutcomeReason_ && lastOutcomeReason_->first == requestID) {
        return lastOutcomeReason_->second;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// Confirmation (this machine is the host)

void PairingDesk::receiveConfirmation(const WorkspaceConfirmFrame& frame,
                                                const ConnectionPointer& connection) {
    const auto snapshot = host_.coordinator().current();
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
    WorkspaceWireValidator::validateConfirm(frame, snapshot);

    std::optional<std::string> bindingKey;
    std::vector<std::string> capabilities;
    {
        std::lock_guard guard(host_.serviceLock());
        bindingKey = pairing_.pendingPeerBindingKeyLocked();
        capabilities = pairing_.peerCapabilitiesLocked();
    }
    const auto fingerprint = connection->securePeerIdentityFingerprint();
    if (!snapshot.peer || !bindingKey || !fingerprint) {
        stale("Client confirmation is incomplete.");
    }

    try {
        pairing_.trustRegistry().trust(*snapshot.peer, *bindingKey, capabilities, host_.now(), *fingerprint);
    } catch (const std::exception& error) {
        host_.recordDiagnostic("pairing", "trust_persist", "failed", "ERROR", snapshot.requestID, {}, &error);
        ConnectionPointer active;
        {
            std::lock_guard guard(host_.serviceLock());
            active = host_.activeConnectionLocked();
        }
        if (const auto invalid =
                pairing_.workspaceStateFrame(snapshot, "invalid", "Host could not persist pairing trust.");
            invalid && active) {
            try {
                active->send(*invalid);
            } catch (const std::exception&) {
            }
        }
        host_.coordinator().failRequest(frame.requestID, WorkspaceOutcome::failed);
        pairing_.dropActiveConnection(false);
        pairing_.closeGracefully(active);
        pairing_.emitWorkspaceSnapshot();
        host_.emitNotice(WorkspaceNoticeKind::of(
            WorkspaceNoticeKind::Case::pairingTrustSaveFailedRequestStopped));
        return;
    }

    const auto transition = host_.coordinator().observeClientConfirmation(frame.requestID);
    if (!transition.applied()) {
        stale("Client confirmation could not activate this Workspace.");
    }
    pairing_.settleAnsweredHandshake(connection->identity());
    std::optional<std::string> token;
    ConnectionPointer active;
    {
        std::lock_guard guard(host_.serviceLock());
        token = pairing_.pendingQRInvitationTokenLocked();
        active = host_.activeConnectionLocked();
    }
    pairing_.consumeQRInvitation(token);
    if (const auto activeFrame =
            pairing_.workspaceStateFrame(transition.snapshot, "active", "Workspace active.");
        activeFrame && active) {
        active->send(*activeFrame);
    }
    pairing_.emitWorkspaceSnapshot();
}

void PairingDesk::failPairingAsHost(const DesktopWorkspaceSnapshot& snapshot,
                                              std::string_view reasonCode) {
    host_.recordDiagnostic("pairing", "confirm", "refused", "WARN", snapshot.requestID,
                           {{"reason_code", std::string(reasonCode)}});
    ConnectionPointer active;
    {
        std::lock_guard guard(host_.serviceLock());
        active = host_.activeConnectionLocked();
    }
    if (const auto invalid = pairing_.workspaceStateFrame(snapshot, "invalid", "Pairing code did not match.");
        invalid && active) {
        try {
            active->send(*invalid);
        } catch (const std::exception&) {
        }
    }
    if (snapshot.requestID &&
        host_.coordinator().failRequest(*snapshot.requestID, WorkspaceOutcome::failed).applied()) {
        pairing_.dropActiveConnection(false);
        pairing_.closeGracefully(active);
    }
    pairing_.emitWorkspaceSnapshot();
    host_.emitNotice(WorkspaceNoticeKind::of(
        WorkspaceNoticeKind::Case::rejectedForeignWorkspaceMessage));
}

// ---------------------------------------------------------------------------
// Cancellation and end (either side)

void PairingDesk::receiveCancellation(const WorkspaceCancelFrame& frame) {
    WorkspaceWireValidator::validateCancel(frame, host_.coordinator().current());
    const auto transition = host_.coordinator().cancelRequest(frame.requestID);
    // An active workspace is not cancelled, and keeps its connection: without it
    // the workspace would stay active with nothing to carry it or notice its loss.
    if (!transition.applied()) {
        host_.recordDiagnostic("workspace", "cancel", "ignored", "INFO", frame.requestID,
                               {{"reason_code", "workspace_not_cancellable"}});
        return;
    }
    pairing_.dropActiveConnection(true);
    pairing_.emitWorkspaceSnapshot();
}

void PairingDesk::applyRemoteWorkspaceEnd(const std::string& sessionID,
                                                    const std::string& connectionInstanceID, bool acknowledge,
                                                    bool quit) {
    std::unique_lock lifecycle(pairing_.screenStartLifecycleLock());
    const auto snapshot = host_.coordinator().current();
    if (snapshot.sessionID != sessionID || snapshot.connectionInstanceID != connectionInstanceID) {
        stale("Workspace End belongs to another owner.");
    }
    noteOutcomeReason(
        snapshot.requestID,
        {quit ? WorkspaceOutcomeCause::peerQuit : WorkspaceOutcomeCause::endedByPeer, std::nullopt});
    const auto kept = pairing_.beginWorkspaceEndAssumingScreenStartLifecycleLock(snapshot);
    if (acknowledge && kept) {
        if (const auto ended = pairing_.workspaceStateFrame(snapshot, "ended", "Workspace ended.")) {
            // Best effort: a dead connection must not keep the workspace active.
            try {
                kept->send(*ended);
            } catch (const std::exception& error) {
                host_.recordDiagnostic("workspace", "end_acknowledgement", "failed", "WARN",
                                       snapshot.requestID, {}, &error);
            }
        }
    }
    const auto transition = host_.coordinator().endWorkspace(sessionID, connectionInstanceID);
    if (!transition.applied()) {
        stale(transition.message);
    }
    pairing_.finishWorkspaceEndAssumingScreenStartLifecycleLock();
    lifecycle.unlock();
    pairing_.closeGracefully(kept);
    pairing_.emitWorkspaceSnapshot();
}

// ---------------------------------------------------------------------------
// Rules

bool PairingDesk::isExactWorkspaceEndAcknowledgement(
    const WorkspaceStateFrame& frame, const std::optional<WorkspaceLease>& recentlyEndedLease,
    bool sameConnection) {
    if (!sameConnection || frame.state != "ended" || !recentlyEndedLease || !recentlyEndedLease->sessionID ||
        !recentlyEndedLease->connectionInstanceID || !frame.sessionID || !frame.connectionInstanceID ||
        frame.sessionID != recentlyEndedLease->sessionID ||
        frame.connectionInstanceID != recentlyEndedLease->connectionInstanceID) {
        return false;
    }
    try {
        WorkspaceWireValidator::validateState(frame, *recentlyEndedLease);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool PairingDesk::shouldAbsorbRecentlyEndedWorkspaceError(
    const std::exception& error, const std::optional<WorkspaceLease>& recentlyEndedLease,
    bool sameConnection) {
    const auto* wireError = dynamic_cast<const WorkspaceWireError*>(&error);
    return sameConnection && recentlyEndedLease && wireError &&
           wireError->kind == WorkspaceWireError::Case::stale;
}

} // namespace quandrel

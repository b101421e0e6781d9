// Connection events, request sending, the publication of the service's state,
// and the ways the active connection is detached, invalidated and closed.

#include "Platform/Text/Text.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace quandrel {

namespace {

using Kind = platform::ConnectionState::Kind;

} // namespace

// ---------------------------------------------------------------------------
// Connection states

void MacUnifiedWorkspaceService::connectionStateChanged(const platform::ConnectionState& state,
                                                        const ConnectionPointer& connection) {
    switch (state.kind) {
    case Kind::failed: {
        std::size_t suppressed = 0;
        if (const auto failure = connection->secureChannelFailure();
            failure && passRowThrottle("secure_channel_closed:" + std::string(failure->code()), suppressed)) {
            recordDiagnostic("workspace", "secure_channel", "closed", "WARN", std::nullopt,
                             {{"reason_code", std::string(failure->code())},
                              {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
        }
        connectionClosed(connection, state.error.value_or(platform::NetworkError::posix(EIO)));
        return;
    }
    case Kind::ready: {
        {
            std::lock_guard lifecycle(screenStartLifecycleLock_);
            std::lock_guard guard(lock_);
            if (activeConnection_ != connection ||
                activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::terminal) {
                return;
            }
            activeConnectionLifecycle_ = MacUnifiedActiveConnectionLifecycle::ready;
        }
        if (coordinator_->current().localRole == MacDesktopWorkspaceRole::client) {
            beginOutgoingSession(connection);
        }
        return;
    }
    case Kind::cancelled:
        connectionClosed(connection, std::nullopt);
        return;
    case Kind::preparing:
        armUnreachableDeadline(connection);
        return;
    case Kind::waiting:
        // Refused or unrouted: retried for the first seconds, as a host starting up or a
        // link coming back would be; the deadline armed above then tells.
        if (state.error) {
            std::size_t suppressed = 0;
            if (passRowThrottle("connect_waiting", suppressed)) {
                recordDiagnostic(
                    "workspace", "connect", "waiting", "WARN", coordinator_->current().requestID,
                    {{"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}},
                    &*state.error);
            }
        }
        return;
    case Kind::setup:
        return;
    }
}

void MacUnifiedWorkspaceService::armUnreachableDeadline(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection ||
            activeConnectionLifecycle_ != MacUnifiedActiveConnectionLifecycle::starting) {
            return; // an accepted connection, or one kept from discovery: up already
        }
    }
    if (coordinator_->current().localRole != MacDesktopWorkspaceRole::client) {
        return;
    }
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    std::weak_ptr<MacUnifiedWorkspaceConnection> weakConnection = connection;
    connection->scheduleWhileOpen(platform::durationFromSeconds(unreachableTimeout), [weak, weakConnection] {
        const auto service = weak.lock();
        const auto dialled = weakConnection.lock();
        if (service && dialled) {
            service->giveUpUnreachedHost(dialled);
        }
    });
}

void MacUnifiedWorkspaceService::giveUpUnreachedHost(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection ||
            activeConnectionLifecycle_ != MacUnifiedActiveConnectionLifecycle::starting) {
            return; // it came up, or ended on its own
        }
    }
    const auto snapshot = coordinator_->current();
    if (snapshot.localRole != MacDesktopWorkspaceRole::client || !snapshot.requestID) {
        return;
    }
    recordDiagnostic("workspace", "connect", "unreachable", "WARN", snapshot.requestID,
                     {{"reason_code", "host_unreachable"}});
    noteOutcomeReason(snapshot.requestID, {MacWorkspaceOutcomeCause::hostUnreachable, std::nullopt});
    connectionClosed(connection, platform::NetworkError::posix(ETIMEDOUT));
    connection->cancel();
}

void MacUnifiedWorkspaceService::connectionClosed(const ConnectionPointer& connection,
                                                  const std::optional<platform::NetworkError>& error) {
    {
        std::lock_guard guard(lock_);
        pendingConnections_.erase(connection->identity());
        pendingDiscoveryResolves_.erase(connection->identity());
        frameRejection_->forgetConnectionLocked(connection->identity());
    }
    bool wasReady = false; // connected: the host took the connection
    {
        std::lock_guard lifecycle(screenStartLifecycleLock_);
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection ||
            activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::terminal) {
            return; // pending, no longer active, or a second report
        }
        wasReady = activeConnectionLifecycle_ == MacUnifiedActiveConnectionLifecycle::ready;
        activeConnectionLifecycle_ = MacUnifiedActiveConnectionLifecycle::terminal;
        ++activeConnectionGeneration_;
    }
    forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.connectionDetached(); });
    if (error) {
        recordDiagnostic("workspace", "connection", "failed", "ERROR", std::nullopt, {}, &*error);
    } else {
        recordDiagnostic("workspace", "connection", "cancelled", "INFO");
    }

    const auto snapshot = coordinator_->current();
    const MacUnifiedConnectionLoss loss{snapshot, connection->secureChannelFailure().has_value()};
    forEachRoom([&](MacUnifiedWorkspaceRoom& room) { room.connectionLost(loss); });

    if (snapshot.status == MacDesktopWorkspaceStatus::active && snapshot.sessionID &&
        snapshot.connectionInstanceID) {
        // A close without an end frame is the peer's doing; an error is the network's,
        // unless the channel itself failed: then the connection was not valid.
        const auto cause = !error                              ? MacWorkspaceOutcomeCause::peerClosed
                           : connection->secureChannelFailure() ? MacWorkspaceOutcomeCause::unspecified
                                                                : MacWorkspaceOutcomeCause::connectionLost;
        noteOutcomeReason(snapshot.requestID, {cause, std::nullopt});
        if (coordinator_->markConnectionLost(*snapshot.sessionID, *snapshot.connectionInstanceID).applied()) {
            // Recorded as the loss is learned: the workspace may end before its
            // recovering state is ever published.
            forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.workspaceRecovering(); });
            armRecoveryExpiry(coordinator_->current());
        }
    } else if (snapshot.requestID && snapshot.status != MacDesktopWorkspaceStatus::idle) {
        // A client that confirmed the pairing stored the host's trust; the
        // pairing never finished, so that trust must not stay.
        if (snapshot.requiresPairing && snapshot.localRole == MacDesktopWorkspaceRole::client &&
            snapshot.status == MacDesktopWorkspaceStatus::awaitingHostActivation && snapshot.peer) {
            try {
                trustRegistry_->revoke(snapshot.peer->deviceID(), now());
            } catch (const std::exception& revokeError) {
                recordDiagnostic("trust", "revoke_unfinished_pairing", "failed", "ERROR", std::nullopt, {},
                                 &revokeError);
            }
        }
        if (snapshot.localRole == MacDesktopWorkspaceRole::client && connection->isSecureChannelEstablished()) {
            // It was up: the request went out and the connection ended under it.
            noteOutcomeReason(snapshot.requestID, {MacWorkspaceOutcomeCause::connectionLost, std::nullopt});
        } else if (snapshot.localRole == MacDesktopWorkspaceRole::client && wasReady &&
                   snapshot.hostDeviceID && !connection->secureChannelFailure() &&
                   (!error || (error->kind == platform::NetworkError::Case::posix &&
                               (error->code == ECONNRESET || error->code == EPIPE)))) {
            // The host took the connection and closed it (its end read, or a reset)
            // before the channel was up: after answering the hello it answers no more
            // than its budget; without a word it was no host that said why.
            noteOutcomeReason(
                snapshot.requestID,
                pairing_->reasonOfCloseBeforeAnswer(*snapshot.hostDeviceID, connection->hasHeardFromPeer()));
        }
        coordinator_->failRequest(*snapshot.requestID, MacWorkspaceOutcome::failed);
        clearActiveConnection(false);
    }
    emitSnapshot();
}

// A lost workspace is not kept for ever: nothing here resumes it on a new
// connection (the peer asks anew), so once its time runs out it ends as lost.
void MacUnifiedWorkspaceService::armRecoveryExpiry(const MacDesktopWorkspaceSnapshot& lost) {
    if (lost.status != MacDesktopWorkspaceStatus::recovering || !lost.sessionID ||
        !lost.connectionInstanceID) {
        return;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return;
    }
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(recoveryTimeout_),
                              [weak, sessionID = *lost.sessionID, instanceID = *lost.connectionInstanceID] {
                                  if (const auto service = weak.lock()) {
                                      service->expireRecovery(sessionID, instanceID);
                                  }
                              });
}

void MacUnifiedWorkspaceService::expireRecovery(const std::string& sessionID,
                                                const std::string& connectionInstanceID) {
    const auto snapshot = coordinator_->current();
    if (snapshot.status != MacDesktopWorkspaceStatus::recovering || snapshot.sessionID != sessionID ||
        snapshot.connectionInstanceID != connectionInstanceID) {
        return; // ended, or replaced meanwhile
    }
    if (room<MacUnifiedCameraRoom>().isRetainingScreenBroadcast()) {
        return; // its own watchdog ends it with the broadcast
    }
    recordDiagnostic(
        "workspace", "recovery", "expired", "WARN", snapshot.requestID,
        {{"reason_code", "connection_lost"},
         {"timeout_ms", platform::decimal(static_cast<std::int64_t>(recoveryTimeout_ * 1000.0))}});
    (void)endWorkspace();
}

bool MacUnifiedWorkspaceService::endLostWorkspaceOf(const std::string& peerDeviceID,
                                                    const std::optional<std::string>& identityFingerprint,
                                                    std::string_view askedBy,
                                                    const std::optional<std::string>& newRequestID) {
    const auto snapshot = coordinator_->current();
    if (snapshot.status != MacDesktopWorkspaceStatus::recovering || !snapshot.peer ||
        snapshot.peer->deviceID() != peerDeviceID || !identityFingerprint) {
        return false;
    }
    ConnectionPointer lost;
    {
        std::lock_guard guard(lock_);
        if (room<MacUnifiedCameraRoom>().isRetainingScreenBroadcastLocked()) {
            return false; // the broadcast still runs on it; its own watchdog ends it
        }
        lost = activeConnection_;
    }
    // The key the lost connection proved, not the id alone: anyone who watched
    // discovery can name the device.
    if (!lost || lost->securePeerIdentityFingerprint() != identityFingerprint) {
        return false;
    }
    DiagnosticDetails details{{"reason_code", "connection_lost"}, {"asked_by", std::string(askedBy)}};
    if (newRequestID) {
        details["new_request_id"] = *newRequestID;
    }
    recordDiagnostic("workspace", "dead_workspace", "ended", "WARN", snapshot.requestID, std::move(details));
    (void)endWorkspace();
    return coordinator_->current().status == MacDesktopWorkspaceStatus::idle;
}

// ---------------------------------------------------------------------------
// Frames and challenges

std::optional<MacUnifiedWorkspaceStateFrame>
MacUnifiedWorkspaceService::stateFrame(const MacDesktopWorkspaceSnapshot& snapshot, std::string_view state,
                                       std::string_view message) const {
    if (!snapshot.requestID || !snapshot.hostDeviceID || !snapshot.clientDeviceID) {
        return std::nullopt;
    }
    std::optional<std::int64_t> expiresAtUnixMS;
    if (snapshot.pairingExpiresAt) {
        expiresAtUnixMS = std::chrono::duration_cast<std::chrono::milliseconds>(
                              snapshot.pairingExpiresAt->time_since_epoch())
                              .count();
    }
    return MacUnifiedWorkspaceStateFrame(
        *snapshot.requestID, *snapshot.hostDeviceID, *snapshot.clientDeviceID, std::string(state),
        snapshot.requiresPairing, snapshot.pairingChallenge, expiresAtUnixMS, identity_.bindingKey,
        snapshot.sessionID, snapshot.connectionInstanceID, std::string(message));
}

std::string MacUnifiedWorkspaceService::makePairingChallenge() const {
    std::array<std::uint8_t, 4> bytes{};
    try {
        random().fill(bytes);
    } catch (...) {
        throw MacUnifiedDeviceIdentityStoreError::randomGenerationFailed(-1);
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    char text[8];
    std::snprintf(text, sizeof text, "%06" PRIu32, value % 1'000'000u);
    return text;
}

// ---------------------------------------------------------------------------
// The active connection

void MacUnifiedWorkspaceService::clearActiveConnection(bool cancel) {
    {
        std::lock_guard guard(lock_);
        pendingQRInvitationToken_.reset();
    }
    forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.connectionDetached(); });
    ConnectionPointer detached;
    {
        std::lock_guard lifecycle(screenStartLifecycleLock_);
        detached = detachActiveConnectionAssumingScreenStartLifecycleLock();
    }
    if (cancel && detached) {
        detached->cancel();
    }
}

MacUnifiedWorkspaceService::ConnectionPointer
MacUnifiedWorkspaceService::detachActiveConnectionAssumingScreenStartLifecycleLock() {
    std::lock_guard guard(lock_);
    auto former = std::move(activeConnection_);
    activeConnection_.reset();
    if (former) {
        if (activeConnectionLifecycle_ != MacUnifiedActiveConnectionLifecycle::terminal) {
            ++activeConnectionGeneration_;
        }
        outgoing_->forgetConnectionLocked(former->identity());
    }
    activeConnectionLifecycle_.reset();
    pendingPeerBindingKey_.reset();
    pendingPeerCapabilities_.clear();
    return former;
}

MacUnifiedWorkspaceService::ConnectionPointer
MacUnifiedWorkspaceService::invalidateActiveConnectionAssumingScreenStartLifecycleLock() {
    std::lock_guard guard(lock_);
    if (!activeConnection_) {
        activeConnectionLifecycle_.reset();
        return nullptr;
    }
    if (activeConnectionLifecycle_ != MacUnifiedActiveConnectionLifecycle::terminal) {
        ++activeConnectionGeneration_;
    }
    activeConnectionLifecycle_ = MacUnifiedActiveConnectionLifecycle::terminal;
    return activeConnection_;
}

void MacUnifiedWorkspaceService::gracefullyClose(const ConnectionPointer& connection) {
    if (!connection) {
        return;
    }
    // The job holds the connection: the last frame leaves even if nobody else keeps it.
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(gracefulCloseDelay),
                              [connection] { connection->cancel(); });
}

} // namespace quandrel

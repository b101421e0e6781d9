// Connection events, request sending, the publication of the service's state,
// and the ways the active connection is detached, invalidated and closed.

#include "Platform/Text/Text.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"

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

void WorkspaceService::connectionStateChanged(const platform::ConnectionState& state,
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
                activeConnectionLifecycle_ == ActiveConnectionLifecycle::terminal) {
                return;
            }
            activeConnectionLifecycle_ = ActiveConnectionLifecycle::ready;
        }
        if (coordinator_->current().localRole == DesktopWorkspaceRole::client) {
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

void WorkspaceService::armUnreachableDeadline(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection ||
            activeConnectionLifecycle_ != ActiveConnectionLifecycle::starting) {
            return; // an accepted connection, or one kept from discovery: up already
        }
    }
    if (coordinator_->current().localRole != DesktopWorkspaceRole::client) {
        return;
    }
    std::weak_ptr<WorkspaceService> weak = weak_from_this();
    std::weak_ptr<WorkspaceConnection> weakConnection = connection;
    connection->scheduleWhileOpen(platform::durationFromSeconds(unreachableTimeout), [weak, weakConnection] {
        const auto service = weak.lock();
        const auto dialled = weakConnection.lock();
        if (service && dialled) {
            service->giveUpUnreachedHost(dialled);
        }
    });
}

void WorkspaceService::giveUpUnreachedHost(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection ||
            activeConnectionLifecycle_ != ActiveConnectionLifecycle::starting) {
            return; // it came up, or ended on its own
        }
    }
    const auto snapshot = coordinator_->current();
    if (snapshot.localRole != DesktopWorkspaceRole::client || !snapshot.requestID) {
        return;
    }
    recordDiagnostic("workspace", "connect", "unreachable", "WARN", snapshot.requestID,
                     {{"reason_code", "host_unreachable"}});
    noteOutcomeReason(snapshot.requestID, {WorkspaceOutcomeCause::hostUnreachable, std::nullopt});
    connectionClosed(connection, platform::NetworkError::posix(ETIMEDOUT));
    connection->cancel();
}

void WorkspaceService::connectionClosed(const ConnectionPointer& connection,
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
            activeConnectionLifecycle_ == ActiveConnectionLifecycle::terminal) {
            return; // pending, no longer active, or a second report
        }
        wasReady = activeConnectionLifecycle_ == ActiveConnectionLifecycle::ready;
        activeConnectionLifecycle_ = ActiveConnectionLifecycle::terminal;
        ++activeConnectionGeneration_;
    }
    forEachRoom([](WorkspaceRoom& room) { room.connectionDetached(); });
    if (error) {
        recordDiagnostic("workspace", "connection", "failed", "ERROR", std::nullopt, {}, &*error);
    } else {
        recordDiagnostic("workspace", "connection", "cancelled", "INFO");
    }

    const auto snapshot = coordinator_->current();
    const ConnectionLoss loss{snapshot, connection->secureChannelFailure().has_value()};
    forEachRoom([&](WorkspaceRoom& room) { room.connectionLost(loss); });

    if (snapshot.status == DesktopWorkspaceStatus::active && snapshot.sessionID &&
        snapshot.connectionInstanceID) {
        // A close without an end frame is the peer's doing; an error is the network's,
        // unless the channel itself failed: then the connection was not valid.
        const auto cause = !error                              ? WorkspaceOutcomeCause::peerClosed
                           : connection->secureChannelFailure() ? WorkspaceOutcomeCause::unspecified
                                                                : WorkspaceOutcomeCause::connectionLost;
        noteOutcomeReason(snapshot.requestID, {cause, std::nullopt});
        if (coordinator_->markConnectionLost(*snapshot.sessionID, *snapshot.connectionInstanceID).applied()) {
            // Recorded as the loss is learned: the workspace may end before its
            // recovering state is ever published.
            forEachRoom([](WorkspaceRoom& room) { room.workspaceRecovering(); });
            armRecoveryExpiry(coordinator_->current());
        }
    } else if (snapshot.requestID && snapshot.status != DesktopWorkspaceStatus::idle) {
        // A client that confirmed the pairing stored the host's trust; the
        // pairing never finished, so that trust must not stay.
        if (snapshot.requiresPairing && snapshot.localRole == DesktopWorkspaceRole::client &&
            snapshot.status == DesktopWorkspaceStatus::awaitingHostActivation && snapshot.peer) {
            try {
                trustRegistry_->revoke(snapshot.peer->deviceID(), now());
            } catch (const std::exception& revokeError) {
                recordDiagnostic("trust", "revoke_unfinished_pairing", "failed", "ERROR", std::nullopt, {},
                                 &revokeError);
            }
        }
        if (snapshot.localRole == DesktopWorkspaceRole::client && connection->isSecureChannelEstablished()) {
            // It was up: the request went out and the connection ended under it.
            noteOutcomeReason(snapshot.requestID, {WorkspaceOutcomeCause::connectionLost, std::nullopt});
        } else if (snapshot.localRole == DesktopWorkspaceRole::client && wasReady &&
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
        coordinator_->failRequest(*snapshot.requestID, WorkspaceOutcome::failed);
        clearActiveConnection(false);
    }
    emitSnapshot();
}

// A lost workspace is not kept for ever: nothing here resumes it on a new
// connection (the peer asks anew), so once its time runs out it ends as lost.
void WorkspaceService::armRecoveryExpiry(const DesktopWorkspaceSnapshot& lost) {
    if (lost.status != DesktopWorkspaceStatus::recovering || !lost.sessionID ||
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
    std::weak_ptr<WorkspaceService> weak = weak_from_this();
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(recoveryTimeout_),
                              [weak, sessionID = *lost.sessionID, instanceID = *lost.connectionInstanceID] {
                                  if (const auto service = weak.lock()) {
                                      service->expireRecovery(sessionID, instanceID);
                                  }
                              });
}

void WorkspaceService::expireRecovery(const std::string& sessionID,
                                                const std::string& connectionInstanceID) {
    const auto snapshot = coordinator_->current();
    if (snapshot.status != DesktopWorkspaceStatus::recovering || snapshot.sessionID != sessionID ||
        snapshot.connectionInstanceID != connectionInstanceID) {
        return; // ended, or replaced meanwhile
    }
    if (room<CameraRoom>().isRetainingScreenBroadcast()) {
        return; // its own watchdog ends it with the broadcast
    }
    recordDiagnostic(
        "workspace", "recovery", "expired", "WARN", snapshot.requestID,
        {{"reason_code", "connection_lost"},
         {"timeout_ms", platform::decimal(static_cast<std::int64_t>(recoveryTimeout_ * 1000.0))}});
    (void)endWorkspace();
}

bool WorkspaceService::endLostWorkspaceOf(const std::string& peerDeviceID,
                                                    const std::optional<std::string>& identityFingerprint,
                                                    std::string_view askedBy,
                                                    const std::optional<std::string>& newRequestID) {
    const auto snapshot = coordinator_->current();
    if (snapshot.status != DesktopWorkspaceStatus::recovering || !snapshot.peer ||
        snapshot.peer->deviceID() != peerDeviceID || !identityFingerprint) {
        return false;
    }
    ConnectionPointer lost;
    {
        std::lock_guard guard(lock_);
        if (room<CameraRoom>().isRetainingScreenBroadcastLocked()) {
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
    return coordinator_->current().status == DesktopWorkspaceStatus::idle;
}

// ---------------------------------------------------------------------------
// Frames and challenges

std::optional<WorkspaceStateFrame>
WorkspaceService::stateFrame(const DesktopWorkspaceSnapshot& snapshot, std::string_view state,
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
    return WorkspaceStateFrame(
        *snapshot.requestID, *snapshot.hostDeviceID, *snapshot.clientDeviceID, std::string(state),
        snapshot.requiresPairing, snapshot.pairingChallenge, expiresAtUnixMS, identity_.bindingKey,
        snapshot.sessionID, snapshot.connectionInstanceID, std::string(message));
}

std::string WorkspaceService::makePairingChallenge() const {
    std::array<std::uint8_t, 4> bytes{};
    try {
        random().fill(bytes);
    } catch (...) {
        throw DeviceIdentityStoreError::randomGenerationFailed(-1);
    }
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    char text[8];
    std::snprintf(text, sizeof text, "%06" PRIu32, value % 1'000'000u);
    return text;
}

// ---------------------------------------------------------------------------
// The active connection

void WorkspaceService::clearActiveConnection(bool cancel) {
    {
        std::lock_guard guard(lock_);
        pendingQRInvitationToken_.reset();
    }
    forEachRoom([](WorkspaceRoom& room) { room.connectionDetached(); });
    ConnectionPointer detached;
    {
        std::lock_guard lifecycle(screenStartLifecycleLock_);
        detached = detachActiveConnectionAssumingScreenStartLifecycleLock();
    }
    if (cancel && detached) {
        detached->cancel();
    }
}

WorkspaceService::ConnectionPointer
WorkspaceService::detachActiveConnectionAssumingScreenStartLifecycleLock() {
    std::lock_guard guard(lock_);
    auto former = std::move(activeConnection_);
    activeConnection_.reset();
    if (former) {
        if (activeConnectionLifecycle_ != ActiveConnectionLifecycle::terminal) {
            ++activeConnectionGeneration_;
        }
        outgoing_->forgetConnectionLocked(former->identity());
    }
    activeConnectionLifecycle_.reset();
    pendingPeerBindingKey_.reset();
    pendingPeerCapabilities_.clear();
    return former;
}

WorkspaceService::ConnectionPointer
WorkspaceService::invalidateActiveConnectionAssumingScreenStartLifecycleLock() {
    std::lock_guard guard(lock_);
    if (!activeConnection_) {
        activeConnectionLifecycle_.reset();
        return nullptr;
    }
    if (activeConnectionLifecycle_ != ActiveConnectionLifecycle::terminal) {
        ++activeConnectionGeneration_;
    }
    activeConnectionLifecycle_ = ActiveConnectionLifecycle::terminal;
    return activeConnection_;
}

void WorkspaceService::gracefullyClose(const ConnectionPointer& connection) {
    if (!connection) {
        return;
    }
    // The job holds the connection: the last frame leaves even if nobody else keeps it.
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(gracefulCloseDelay),
                              [connection] { connection->cancel(); });
}

} // namespace quandrel

// What unauthenticated handshakes may cost the host, strangers against trusted
// devices, and an incoming request nobody finishes.

#include "Platform/Network/NetworkQueue.hpp"
#include "Workspace/Connectivity/Admission/RequestAdmission.hpp"

#include <utility>

namespace quandrel {

namespace {

constexpr std::string_view expiredText = "The Workspace request expired.";

} // namespace

// ---------------------------------------------------------------------------
// What unauthenticated handshakes may cost the host

SecureChannelV1ControlConfiguration RequestAdmission::listenerSecureChannel() {
    auto configuration = host_.secureChannelConfiguration();
    // The service owns this admission: while it lives, so does `this`.
    configuration.admitHandshake = [this, weak = room_.weakHost()](const std::string& address) {
        const auto service = weak.lock();
        return service ? admitIncomingHandshakeHello(address)
                       : SecureChannelV1HandshakeAdmission::trustedPeersOnly;
    };
    configuration.isTrustedPeer = [this, weak = room_.weakHost()](const std::string& deviceID,
                                                                  const std::string& fingerprint) {
        const auto service = weak.lock();
        return service && isTrustedIncomingPeer(deviceID, fingerprint);
    };
    configuration.logThrottle = listenerLogThrottle_;
    return configuration;
}

SecureChannelV1HandshakeAdmission
RequestAdmission::admitIncomingHandshakeHello(const std::string& address) {
    const auto at = room_.now();
    HandshakeBudget::HelloDecision decision;
    {
        std::lock_guard guard(room_.serviceLock());
        decision = handshakeBudget_.admitHello(address, at);
    }
    if (decision.admitted) {
        return SecureChannelV1HandshakeAdmission::admitted;
    }
    if (decision.unserved) {
        room_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::manyDevicesConnecting));
    }
    if (decision.refusalRow) {
        // One row for a flood, naming where it comes from.
        room_.recordDiagnostic("workspace", "handshake", "trusted_only", "WARN", std::nullopt,
                               *decision.refusalRow);
    }
    return SecureChannelV1HandshakeAdmission::trustedPeersOnly;
}

bool RequestAdmission::isTrustedIncomingPeer(const std::string& deviceID,
                                                       const std::string& fingerprint) {
    try {
        const auto record = host_.trustRegistry().active(deviceID);
        return record && record->identityFingerprint == fingerprint;
    } catch (const std::exception&) {
        return false; // an unreadable trust store trusts nobody
    }
}

bool RequestAdmission::admitIncomingHandshake(const ConnectionPointer& connection) {
    const auto at = room_.now();
    std::lock_guard guard(room_.serviceLock());
    handshakeBudget_.noteHandshake(connection->identity(),
                                   connection->transport()->configuration().peerAddress, at);
    return true;
}

std::size_t RequestAdmission::abandonedIncomingHandshakes(TimePoint at, ConnectionID except,
                                                                    const std::string& address) {
    std::lock_guard guard(room_.serviceLock());
    return handshakeBudget_.abandoned(at, except, address, [&](ConnectionID id) {
        const auto active = room_.activeConnectionLocked();
        return host_.pendingConnectionsLocked().contains(id) || (active && active->identity() == id);
    });
}

void RequestAdmission::settleIncomingHandshake(ConnectionID connection) {
    std::lock_guard guard(room_.serviceLock());
    handshakeBudget_.settle(connection);
}

int RequestAdmission::addressStanding(const std::string& address) {
    const auto at = room_.now();
    std::lock_guard guard(room_.serviceLock());
    return handshakeBudget_.trustedLately(at, address) ? 2 : handshakeBudget_.owesNothing(at, address) ? 1 : 0;
}

void RequestAdmission::settleTrustedHandshake(const ConnectionPointer& connection) {
    const auto at = room_.now();
    std::lock_guard guard(room_.serviceLock());
    handshakeBudget_.settle(connection->identity());
    handshakeBudget_.noteTrusted(connection->transport()->configuration().peerAddress, at);
}

bool RequestAdmission::passRowThrottle(const std::string& kind, std::size_t& suppressed) {
    const auto at = room_.now();
    std::lock_guard guard(room_.serviceLock());
    auto& throttle = rowThrottles_[kind];
    if (throttle.at != TimePoint{} && at - throttle.at < std::chrono::seconds(1) && at >= throttle.at) {
        ++throttle.suppressed;
        return false;
    }
    throttle.at = at;
    suppressed = std::exchange(throttle.suppressed, 0);
    return true;
}

// ---------------------------------------------------------------------------
// Strangers against trusted devices

bool RequestAdmission::withdrawStrangerRequestFor(const WorkspaceRequestFrame& request,
                                                            const std::string& provenFingerprint,
                                                            const ConnectionPointer& connection) {
    const auto snapshot = room_.coordinator().current();
    if (snapshot.localRole != DesktopWorkspaceRole::host ||
        snapshot.status != DesktopWorkspaceStatus::incoming || snapshot.hostApproved ||
        !snapshot.requiresPairing || !snapshot.requestID) {
        return false; // a trusted request, an approval or a workspace: first come stays
    }
    // Only a request this host will take without pairing goes first: a stranger does
    // not give way for nothing, nor for a device that has forgotten this machine.
    if (!request.expectedHostBindingKey || *request.expectedHostBindingKey != room_.identity().bindingKey) {
        return false;
    }
    try {
        const auto match = host_.trustRegistry().match(request.clientDeviceID, request.clientBindingKey);
        if (match.kind != TrustMatch::Kind::trusted || !match.record ||
            match.record->identityFingerprint != provenFingerprint) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Read before the withdrawal: afterwards another request may own the slot.
    const auto stranger = room_.activeConnection();
    if (!room_.coordinator().withdrawUnapprovedPairingRequest(*snapshot.requestID).applied()) {
        // Ended meanwhile (expired, denied, gone): free now, or someone else's.
        return room_.coordinator().current().status == DesktopWorkspaceStatus::idle;
    }
    room_.recordDiagnostic("workspace", "request", "cancelled", "WARN", snapshot.requestID,
                           {{"reason_code", "trusted_request_precedence"}});
    if (stranger && stranger != connection) {
        if (const auto frame = host_.requestStateFrame(snapshot, "cancelled", withdrawnText)) {
            try {
                stranger->send(*frame);
            } catch (const std::exception&) {
            }
        }
        stranger->transport()->close();                // nothing more is read: the last frame leaves whole
        host_.detachActiveConnectionIfStill(stranger); // adoptions wait for its lifecycle lock
        host_.closeGracefully(stranger);
    }
    host_.publishSnapshot(); // the stranger's prompt goes before the trusted one comes
    return true;
}

void RequestAdmission::holdBackStranger(const DesktopWorkspaceSnapshot& snapshot,
                                                  const ConnectionPointer& connection) {
    if (!snapshot.requiresPairing || snapshot.localRole != DesktopWorkspaceRole::host) {
        return; // trusted devices are never held back
    }
    // Keyed on what the handshake proved and where it came from, never on the device
    // id a request claims: anyone can claim another device's id and hold it back.
    std::vector<std::string> keys;
    if (const auto fingerprint = connection ? connection->securePeerIdentityFingerprint() : std::nullopt) {
        keys.push_back("identity " + *fingerprint);
    }
    if (connection && !connection->transport()->configuration().peerAddress.empty()) {
        keys.push_back("address " + connection->transport()->configuration().peerAddress);
    }
    const auto at = room_.now();
    std::lock_guard guard(room_.serviceLock());
    strangerCoolDowns_.holdBack(keys, at);
}

std::optional<double> RequestAdmission::strangerCoolDownLeft(const std::string& fingerprint,
                                                                       const std::string& address) {
    const auto at = room_.now();
    std::lock_guard guard(room_.serviceLock());
    return strangerCoolDowns_.left(fingerprint, address, at);
}

// ---------------------------------------------------------------------------
// An incoming request nobody finishes

void RequestAdmission::armIncomingRequestExpiry(const ConnectionPointer& connection,
                                                          const std::string& requestID) {
    std::weak_ptr<WorkspaceConnection> weakConnection = connection;
    connection->scheduleWhileOpen(platform::durationFromSeconds(incomingRequestTimeout_),
                                  [this, weak = room_.weakHost(), weakConnection, requestID] {
                                      const auto service = weak.lock();
                                      const auto pending = weakConnection.lock();
                                      if (service && pending) {
                                          expireIncomingRequest(pending, requestID);
                                      }
                                  });
}

void RequestAdmission::expireIncomingRequest(const ConnectionPointer& connection,
                                                       const std::string& requestID) {
    const auto snapshot = room_.coordinator().current();
    if (snapshot.requestID != requestID || snapshot.localRole != DesktopWorkspaceRole::host ||
        snapshot.status == DesktopWorkspaceStatus::active ||
        snapshot.status == DesktopWorkspaceStatus::recovering ||
        snapshot.status == DesktopWorkspaceStatus::idle || room_.activeConnection() != connection) {
        return; // decided, finished or replaced meanwhile
    }
    if (!room_.coordinator().failRequest(requestID, WorkspaceOutcome::failed).applied()) {
        return;
    }
    room_.recordDiagnostic("workspace", "request", "expired", "WARN", requestID,
                           {{"reason_code", "incoming_request_expired"}});
    holdBackStranger(snapshot, connection);
    if (const auto frame = host_.requestStateFrame(snapshot, "expired", expiredText)) {
        try {
            connection->send(*frame);
        } catch (const std::exception&) {
        }
    }
    connection->transport()->close(); // nothing more is read: the last frame leaves whole
    host_.clearActiveConnectionWithoutCancel();
    host_.closeGracefully(connection);
    host_.publishSnapshot();
}

} // namespace quandrel

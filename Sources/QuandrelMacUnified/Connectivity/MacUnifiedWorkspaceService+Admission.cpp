// Host admission of a workspace request: the route the listener serves, the
// discovery exchange and QR invitation it claims, the device the secure channel
// proved, whether this machine is free, and whether the device is trusted. Then
// either a refusal frame and a close, or the request owned by the coordinator,
// its connection made active, and "pending" (with the pairing code of this very
// handshake for a device that is not trusted yet).

#include "Platform/Text/DisplayText.hpp"
#include "Platform/Text/Text.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

using Refusal = std::string_view;
constexpr Refusal qrUnavailable = "qr_invitation_unavailable";
constexpr Refusal busyText = "This device already has a Workspace.";
// Busy with a request that waits for its answer: no workspace yet, one request at a time.
constexpr Refusal requestWaitingText = "This device is answering another Workspace request. Try again later.";
constexpr Refusal hostIdentityChangedText = "Host installation identity changed.";
constexpr Refusal clientIdentityChangedText = "Client installation identity changed.";
// Refusals of requests whose sender is not who it says it is. The peer learns
// no more than "invalid"; the row says why.
constexpr Refusal secureChannelRequiredText = "secure_channel_required";
constexpr Refusal unprovenClientText = "client_identity_unproven";
constexpr Refusal pairingPausedText = "pairing_temporarily_unavailable";
constexpr std::string_view discoveryMismatchText =
    "Workspace request does not match the selected Bonjour service resolution.";
constexpr std::string_view trustedApprovalText = "Host approval is required.";
constexpr std::string_view compareChallengeText = "Compare the same challenge on both devices.";
constexpr std::string_view expiredText = "The Workspace request expired.";
constexpr std::string_view withdrawnText = "The host withdrew this request.";

bool isSixAsciiDigits(const std::optional<std::string>& code) {
    return code && code->size() == 6 &&
           std::all_of(code->begin(), code->end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name every view of this request draws: hidden and direction characters left
// out, and the device's short id where nothing else is left to see (the proven key's,
// should the id itself draw blank).
std::string peerDisplayName(const MacUnifiedWorkspaceRequestFrame& request, std::string_view fingerprint) {
    if (auto name = platform::nameText(request.clientDisplayName); !name.empty()) {
        return name;
    }
    auto id = platform::shortIdentifier(request.clientDeviceID);
    return !id.empty() ? id : platform::shortIdentifier(fingerprint);
}

} // namespace

// Steps 1-5: the route this listener serves, the endpoint, the request against
// it, and the discovery exchange on this connection; throws what refuses them.
MacWorkspaceEndpointContract
MacUnifiedWorkspaceService::admitRequestRoute(const MacUnifiedWorkspaceRequestFrame& request,
                                              const ConnectionPointer& connection) {
    {
        std::lock_guard guard(lock_); // it has shown what it came for: no newcomer takes its place now
        if (const auto age = pendingConnectionAges_.find(connection->identity());
            age != pendingConnectionAges_.end()) {
            age->second.asked = true;
        }
    }
    // 1. Route: the address and port this listener serves.
    const auto route = connection->currentLocalIPv4Route();
    {
        std::lock_guard guard(lock_);
        if (!route || !listenerRoom_->servesPortLocked(route->port)) {
            throw MacUnifiedWorkspaceTransportError::closed();
        }
    }
    const auto portText = platform::decimal(static_cast<std::int64_t>(route->port));

    // 2-3. The endpoint of this connection, and the request against it.
    const MacWorkspaceEndpointContract endpoint(
        identity_.deviceID, std::string(MacUnifiedDiscoveryContract::bridgeSessionEndpoint),
        "bridge-session://" + route->host + ":" + portText,
        std::string(MacUnifiedDiscoveryContract::jsonFraming), hostCapabilities());
    MacUnifiedWorkspaceWireValidator::validateRequest(request, identity_.deviceID, endpoint);
    recordDiagnostic("workspace", "request_route_validated", "accepted", "INFO", request.requestID,
                     {{"local_address", route->host},
                      {"listener_port", portText},
                      {"reason_code", "same_connection_endpoint_match"}});

    // 5. The discovery exchange on this connection, if there was one.
    {
        std::lock_guard guard(lock_);
        const auto recorded = pendingDiscoveryResolves_.find(connection->identity());
        if (recorded != pendingDiscoveryResolves_.end()) {
            if (recorded->second.requestID != request.requestID ||
                recorded->second.clientDeviceID != request.clientDeviceID ||
                recorded->second.instanceID != discoveryInstanceID()) {
                throw MacUnifiedWorkspaceWireError::stale(std::string(discoveryMismatchText));
            }
            pendingDiscoveryResolves_.erase(recorded);
        }
    }
    return endpoint;
}

// The sender is the device the handshake proved, what it names is bounded, and its
// QR invitation (if any) is good: its proven identity key, or none once refused.
std::optional<std::string>
MacUnifiedWorkspaceService::admitRequestSender(const MacUnifiedWorkspaceRequestFrame& request,
                                               const ConnectionPointer& connection) {
    // The sender must be the device the handshake proved. A device id and binding
    // key alone have been seen by anyone on the network who watched discovery.
    const bool secure = connection->isSecureChannelEstablished();
    const auto provenDeviceID = connection->securePeerDeviceID();
    const auto provenFingerprint = connection->securePeerIdentityFingerprint();
    if (!secure || !provenFingerprint) {
        recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                         {{"reason_code", "request_not_secure"}});
        refuseRequest(request, connection, "invalid", secureChannelRequiredText, false);
        return std::nullopt;
    }
    if (provenDeviceID != request.clientDeviceID) {
        recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                         {{"reason_code", "secure_peer_mismatch"}});
        refuseRequest(request, connection, "invalid", unprovenClientText, false);
        return std::nullopt;
    }
    // What the request names goes into every later row and frame: bounded.
    try {
        MacUnifiedWorkspaceWireValidator::validateRequestFields(request);
    } catch (const MacUnifiedWorkspaceWireError& error) {
        const bool name = error.text == MacUnifiedWorkspaceWireValidator::displayNameText;
        recordDiagnostic("workspace", "request_fields", "refused", "WARN", request.requestID,
                         {{"reason_code", name ? "display_name_unusable" : "request_fields_out_of_bounds"}});
        refuseRequest(request, connection, "invalid", error.text, false);
        return std::nullopt;
    }

    // 6. QR invitation.
    if (request.qrInvitation) {
        std::string result;
        if (!connection->securePeerDeviceID() ||
            *connection->securePeerDeviceID() != request.clientDeviceID) {
            result = "secure_peer_mismatch";
        } else {
            const std::optional<std::string> journey =
                request.journeyHint ? std::optional<std::string>(std::string(toString(*request.journeyHint)))
                                    : std::nullopt;
            result = std::string(listenerRoom_->qrInvitationAdmission(*request.qrInvitation, journey));
        }
        recordDiagnostic("qr", "invitation_admission", result, "INFO", request.requestID);
        if (result != WorkspaceQRInvitationAdmission::valid) {
            refuseRequest(request, connection, "invalid", qrUnavailable, false);
            return std::nullopt;
        }
    }
    return provenFingerprint;
}

// Steps 7-8: false once refused.
bool MacUnifiedWorkspaceService::admitRequestWhileBusy(const MacUnifiedWorkspaceRequestFrame& request,
                                                       const ConnectionPointer& connection,
                                                       const std::string& provenFingerprint) {
    // 7-8. Busy, and the identity the client expects of this machine. A stranger's
    // request nobody answered yet must not keep a trusted device out, nor a workspace
    // whose connection is dead.
    if (coordinator_->current().status != MacDesktopWorkspaceStatus::idle) {
        endDeadWorkspaceFor(request, connection, provenFingerprint);
    }
    if (coordinator_->current().status != MacDesktopWorkspaceStatus::idle) {
        const bool trustedPeer = isTrustedIncomingPeer(request.clientDeviceID, provenFingerprint);
        if (trustedPeer) {
            settleIncomingHandshake(connection->identity()); // told "busy", not gone away
        }
        if (!trustedPeer || !withdrawStrangerRequestFor(request, provenFingerprint, connection)) {
            refuseRequest(request, connection, "busy", busyRefusalText(), false);
            return false;
        }
    }
    if (request.expectedHostBindingKey && *request.expectedHostBindingKey != identity_.bindingKey) {
        refuseRequest(request, connection, "identity_changed", hostIdentityChangedText, true);
        return false;
    }
    return true;
}

// Steps 9-10: whether the device is trusted, or the pairing code a stranger's
// request is shown with; none once refused (identity changed, held back, paused).
std::optional<MacUnifiedWorkspaceService::RequestTrust>
MacUnifiedWorkspaceService::admitRequestTrust(const MacUnifiedWorkspaceRequestFrame& request,
                                              const ConnectionPointer& connection,
                                              const std::string& provenFingerprint) {
    // 9-10. Trust.
    recordDiagnostic("trust", "lookup", "started", "INFO", request.requestID);
    const auto lookupStarted = now();
    const auto match = trustRegistry_->match(request.clientDeviceID, request.clientBindingKey);
    const auto elapsed = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(now() - lookupStarted).count());
    const std::string_view lookupResult = match.kind == MacUnifiedTrustMatch::Kind::trusted ? "trusted"
                                          : match.kind == MacUnifiedTrustMatch::Kind::identityChanged
                                              ? "identity_changed"
                                              : "unpaired";
    recordDiagnostic("trust", "lookup", lookupResult, "INFO", request.requestID,
                     {{"elapsed_ms", platform::decimal(elapsed)}});
    if (match.kind == MacUnifiedTrustMatch::Kind::identityChanged) {
        refuseRequest(request, connection, "identity_changed", clientIdentityChangedText, true);
        return std::nullopt;
    }
    const bool known = match.kind == MacUnifiedTrustMatch::Kind::trusted;
    if (known && (!match.record || match.record->identityFingerprint != provenFingerprint)) {
        // The id and binding key of a trusted device, with another identity key.
        recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                         {{"reason_code", "trusted_identity_key_mismatch"}});
        refuseRequest(request, connection, "invalid", unprovenClientText, false);
        return std::nullopt;
    }
    // Trust has to be mutual: a client that no longer names this machine's key has
    // forgotten it, and only a fresh pairing (the code on both screens) restores it.
    const bool trusted = known && request.expectedHostBindingKey.has_value();
    if (known && !trusted) {
        recordDiagnostic("trust", "lookup", "client_forgot_host", "INFO", request.requestID,
                         {{"reason_code", "client_holds_no_host_trust"}});
    }
    RequestTrust trust{trusted, std::nullopt};
    if (!trusted) {
        const auto& address = connection->transport()->configuration().peerAddress;
        if (const auto left = strangerCoolDownLeft(provenFingerprint, address)) {
            std::size_t suppressed = 0;
            if (passRowThrottle("stranger_cool_down", suppressed)) {
                recordDiagnostic(
                    "pairing", "cool_down", "refused", "WARN", request.requestID,
                    {{"reason_code", "stranger_cool_down"},
                     {"remote_address", address},
                     {"retry_after_s", platform::decimal(static_cast<std::int64_t>(std::ceil(*left)))},
                     {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
            }
            // Told why and for how long; answered, so not a handshake it abandoned.
            settleIncomingHandshake(connection->identity());
            refuseRequest(request, connection, "invalid",
                          coolDownRefusalText(static_cast<int>(std::ceil(*left))), false);
            return std::nullopt;
        }
        if (abandonedIncomingHandshakes(now(), connection->identity(),
                                        connection->transport()->configuration().peerAddress) >=
            abandonedHandshakeLimit) {
            recordDiagnostic("pairing", "attempts_limited", "refused", "WARN", request.requestID,
                             {{"reason_code", "abandoned_handshake_limit"}});
            refuseRequest(request, connection, "invalid", pairingPausedText, false);
            emitNotice(MacUnifiedWorkspaceNoticeKind::of(
                MacUnifiedWorkspaceNoticeKind::Case::pairingAttemptsLimited));
            return std::nullopt;
        }
        // The code both ends of this handshake derived: a relay running two
        // handshakes shows different codes on its two legs.
        trust.challenge = connection->securePairingCode();
        if (!isSixAsciiDigits(trust.challenge)) {
            recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                             {{"reason_code", "pairing_code_unavailable"}});
            refuseRequest(request, connection, "invalid", secureChannelRequiredText, false);
            return std::nullopt;
        }
    }
    return trust;
}

void MacUnifiedWorkspaceService::receiveRequest(const MacUnifiedWorkspaceRequestFrame& request,
                                                const ConnectionPointer& connection) {
    const auto endpoint = admitRequestRoute(request, connection);
    const auto proven = admitRequestSender(request, connection);
    if (!proven) {
        return;
    }
    const auto& provenFingerprint = *proven;
    if (!admitRequestWhileBusy(request, connection, provenFingerprint)) {
        return;
    }
    const auto admitted = admitRequestTrust(request, connection, provenFingerprint);
    if (!admitted) {
        return;
    }
    const auto& trust = *admitted;

    // 11-12. The coordinator owns the request. From here until the answer, a decision
    // on the request waits: it needs the connection that step 14 adopts.
    const MacWorkspacePeer peer(
        MacWorkspacePeer::required(request.clientDeviceID, "device ID"),
        MacWorkspacePeer::required(peerDisplayName(request, provenFingerprint), "display name"),
        *parseMacWorkspacePlatform(request.clientPlatform));
    std::unique_lock decision(requestDecisionLock_);
    const auto transition = coordinator_->receiveIncomingRequest(peer, endpoint, request.requestID,
                                                                 !trust.trusted, request.journeyHint);
    if (transition.applied() && requestAdmissionAfterReceive_) {
        requestAdmissionAfterReceive_();
    }
    if (transition.code == MacWorkspaceTransitionCode::busy) {
        refuseRequest(request, connection, "busy", busyRefusalText(), false); // another request came first
        return;
    }
    if (!transition.applied()) {
        throw MacUnifiedWorkspaceWireError::malformed(transition.message);
    }

    // 13. Challenge and message.
    std::string_view message = trustedApprovalText;
    if (!trust.trusted) {
        const auto expiresAt = now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                           std::chrono::duration<double>(pairingCodeLifetime));
        coordinator_->attachPairingChallenge(*trust.challenge, expiresAt, request.requestID);
        message = compareChallengeText;
    } else {
        settleIncomingHandshake(connection->identity());
    }

    // 14. Adoption, unless a trusted device's request took this one's place
    // meanwhile: checked under the locks the withdrawal releases its connection with.
    bool withdrawn = false;
    {
        std::lock_guard lifecycle(screenStartLifecycleLock_);
        std::lock_guard guard(lock_);
        const auto current = coordinator_->current();
        withdrawn =
            current.requestID != request.requestID || current.clientDeviceID != request.clientDeviceID;
        if (!withdrawn) {
            pendingConnections_.erase(connection->identity());
            activeConnection_ = connection;
            activeConnectionLifecycle_ = MacUnifiedActiveConnectionLifecycle::ready;
            ++activeConnectionGeneration_;
            recentlyEndedWorkspaceLease_.reset();
            recentlyEndedWorkspaceConnectionID_.reset();
            pendingQRInvitationToken_ = request.qrInvitation;
            pendingPeerBindingKey_ = request.clientBindingKey;
            pendingPeerCapabilities_ = request.clientCapabilities;
            rejectedFramesBeforeActivation_.erase(connection->identity());
        }
    }
    if (withdrawn) {
        refuseRequest(request, connection, "cancelled", withdrawnText, false);
        return;
    }
    armIncomingRequestExpiry(connection, request.requestID);

    // 15. Answer.
    if (const auto frame = stateFrame(coordinator_->current(), "pending", message)) {
        connection->send(*frame);
    }
    decision.unlock();
    emitSnapshot();
}

bool MacUnifiedWorkspaceService::endDeadWorkspaceFor(const MacUnifiedWorkspaceRequestFrame& request,
                                                     const ConnectionPointer& connection,
                                                     const std::string& provenFingerprint) {
    const auto snapshot = coordinator_->current();
    if ((snapshot.status != MacDesktopWorkspaceStatus::active &&
         snapshot.status != MacDesktopWorkspaceStatus::recovering) ||
        !snapshot.sessionID || !snapshot.connectionInstanceID) {
        return false;
    }
    ConnectionPointer current;
    {
        std::lock_guard guard(lock_);
        current = activeConnection_;
    }
    // A device holds one workspace: the very device of this one, proven by the same
    // identity key, asking again has left its old connection, whatever TCP still says.
    const auto currentFingerprint = current ? current->securePeerIdentityFingerprint() : std::nullopt;
    const bool samePeer = snapshot.localRole == MacDesktopWorkspaceRole::host && current &&
                          current != connection && snapshot.clientDeviceID == request.clientDeviceID &&
                          currentFingerprint == provenFingerprint;
    if (!samePeer) {
        // A lost workspace this machine held as client gives way to its host asking as
        // a trusted client; another device is told busy until the recovery time ends it.
        return isTrustedIncomingPeer(request.clientDeviceID, provenFingerprint) &&
               endLostWorkspaceOf(request.clientDeviceID, provenFingerprint, "peer", request.requestID);
    }
    recordDiagnostic(
        "workspace", "dead_workspace", "ended", "WARN", snapshot.requestID,
        {{"reason_code",
          snapshot.status == MacDesktopWorkspaceStatus::recovering ? "connection_lost" : "peer_asked_again"},
         {"new_request_id", request.requestID}});
    (void)endWorkspace();
    return coordinator_->current().status == MacDesktopWorkspaceStatus::idle;
}

std::string_view MacUnifiedWorkspaceService::busyRefusalText() const {
    // A request nobody has answered yet is not a workspace; one the host allowed is.
    return coordinator_->current().status == MacDesktopWorkspaceStatus::incoming ? requestWaitingText
                                                                                 : busyText;
}

void MacUnifiedWorkspaceService::refuseRequest(const MacUnifiedWorkspaceRequestFrame& request,
                                               const ConnectionPointer& connection, std::string_view state,
                                               std::string_view message, bool withHostBindingKey) {
    const MacUnifiedWorkspaceStateFrame frame(
        request.requestID, request.hostDeviceID, request.clientDeviceID, std::string(state), false,
        std::nullopt, std::nullopt,
        withHostBindingKey ? std::optional<std::string>(identity_.bindingKey) : std::nullopt, std::nullopt,
        std::nullopt, std::string(message));
    connection->send(frame);
    {
        std::lock_guard guard(lock_);
        pendingConnections_.erase(connection->identity());
        pendingDiscoveryResolves_.erase(connection->identity());
    }
    gracefullyClose(connection);
}

// ---------------------------------------------------------------------------
// What unauthenticated handshakes may cost the host

SecureChannelV1ControlConfiguration MacUnifiedWorkspaceService::listenerSecureChannel() {
    auto configuration = secureChannel_;
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    configuration.admitHandshake = [weak](const std::string& address) {
        const auto service = weak.lock();
        return service ? service->admitIncomingHandshakeHello(address)
                       : SecureChannelV1HandshakeAdmission::trustedPeersOnly;
    };
    configuration.isTrustedPeer = [weak](const std::string& deviceID, const std::string& fingerprint) {
        const auto service = weak.lock();
        return service && service->isTrustedIncomingPeer(deviceID, fingerprint);
    };
    configuration.logThrottle = listenerLogThrottle_;
    return configuration;
}

SecureChannelV1HandshakeAdmission
MacUnifiedWorkspaceService::admitIncomingHandshakeHello(const std::string& address) {
    const auto at = now();
    HandshakeBudget::HelloDecision decision;
    {
        std::lock_guard guard(lock_);
        decision = handshakeBudget_.admitHello(address, at);
    }
    if (decision.admitted) {
        return SecureChannelV1HandshakeAdmission::admitted;
    }
    if (decision.unserved) {
        emitNotice(
            MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::manyDevicesConnecting));
    }
    if (decision.refusalRow) {
        // One row for a flood, naming where it comes from.
        recordDiagnostic("workspace", "handshake", "trusted_only", "WARN", std::nullopt,
                         *decision.refusalRow);
    }
    return SecureChannelV1HandshakeAdmission::trustedPeersOnly;
}

bool MacUnifiedWorkspaceService::isTrustedIncomingPeer(const std::string& deviceID,
                                                       const std::string& fingerprint) {
    try {
        const auto record = trustRegistry_->active(deviceID);
        return record && record->identityFingerprint == fingerprint;
    } catch (const std::exception&) {
        return false; // an unreadable trust store trusts nobody
    }
}

bool MacUnifiedWorkspaceService::admitIncomingHandshake(const ConnectionPointer& connection) {
    const auto at = now();
    std::lock_guard guard(lock_);
    handshakeBudget_.noteHandshake(connection->identity(),
                                   connection->transport()->configuration().peerAddress, at);
    return true;
}

std::size_t MacUnifiedWorkspaceService::abandonedIncomingHandshakes(TimePoint at, ConnectionID except,
                                                                    const std::string& address) {
    std::lock_guard guard(lock_);
    return handshakeBudget_.abandoned(at, except, address, [&](ConnectionID id) {
        return pendingConnections_.contains(id) || (activeConnection_ && activeConnection_->identity() == id);
    });
}

void MacUnifiedWorkspaceService::settleIncomingHandshake(ConnectionID connection) {
    std::lock_guard guard(lock_);
    handshakeBudget_.settle(connection);
}

bool MacUnifiedWorkspaceService::passRowThrottle(const std::string& kind, std::size_t& suppressed) {
    const auto at = now();
    std::lock_guard guard(lock_);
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

bool MacUnifiedWorkspaceService::withdrawStrangerRequestFor(const MacUnifiedWorkspaceRequestFrame& request,
                                                            const std::string& provenFingerprint,
                                                            const ConnectionPointer& connection) {
    const auto snapshot = coordinator_->current();
    if (snapshot.localRole != MacDesktopWorkspaceRole::host ||
        snapshot.status != MacDesktopWorkspaceStatus::incoming || snapshot.hostApproved ||
        !snapshot.requiresPairing || !snapshot.requestID) {
        return false; // a trusted request, an approval or a workspace: first come stays
    }
    // Only a request this host will take without pairing goes first: a stranger does
    // not give way for nothing, nor for a device that has forgotten this machine.
    if (!request.expectedHostBindingKey || *request.expectedHostBindingKey != identity_.bindingKey) {
        return false;
    }
    try {
        const auto match = trustRegistry_->match(request.clientDeviceID, request.clientBindingKey);
        if (match.kind != MacUnifiedTrustMatch::Kind::trusted || !match.record ||
            match.record->identityFingerprint != provenFingerprint) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // Read before the withdrawal: afterwards another request may own the slot.
    const auto stranger = activeConnection();
    if (!coordinator_->withdrawUnapprovedPairingRequest(*snapshot.requestID).applied()) {
        // Ended meanwhile (expired, denied, gone): free now, or someone else's.
        return coordinator_->current().status == MacDesktopWorkspaceStatus::idle;
    }
    recordDiagnostic("workspace", "request", "cancelled", "WARN", snapshot.requestID,
                     {{"reason_code", "trusted_request_precedence"}});
    if (stranger && stranger != connection) {
        if (const auto frame = stateFrame(snapshot, "cancelled", withdrawnText)) {
            try {
                stranger->send(*frame);
            } catch (const std::exception&) {
            }
        }
        stranger->transport()->close(); // nothing more is read: the last frame leaves whole
        {
            std::lock_guard lifecycle(screenStartLifecycleLock_);
            bool stillActive = false;
            {
                std::lock_guard guard(lock_);
                stillActive = activeConnection_ == stranger;
            }
            if (stillActive) { // adoptions wait for the lifecycle lock held here
                detachActiveConnectionAssumingScreenStartLifecycleLock();
            }
        }
        gracefullyClose(stranger);
    }
    emitSnapshot(); // the stranger's prompt goes before the trusted one comes
    return true;
}

void MacUnifiedWorkspaceService::holdBackStranger(const MacDesktopWorkspaceSnapshot& snapshot,
                                                  const ConnectionPointer& connection) {
    if (!snapshot.requiresPairing || snapshot.localRole != MacDesktopWorkspaceRole::host) {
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
    const auto at = now();
    std::lock_guard guard(lock_);
    strangerCoolDowns_.holdBack(keys, at);
}

std::optional<double> MacUnifiedWorkspaceService::strangerCoolDownLeft(const std::string& fingerprint,
                                                                       const std::string& address) {
    const auto at = now();
    std::lock_guard guard(lock_);
    return strangerCoolDowns_.left(fingerprint, address, at);
}

// ---------------------------------------------------------------------------
// An incoming request nobody finishes

void MacUnifiedWorkspaceService::armIncomingRequestExpiry(const ConnectionPointer& connection,
                                                          const std::string& requestID) {
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    std::weak_ptr<MacUnifiedWorkspaceConnection> weakConnection = connection;
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(incomingRequestTimeout_),
                              [weak, weakConnection, requestID] {
                                  const auto service = weak.lock();
                                  const auto pending = weakConnection.lock();
                                  if (service && pending) {
                                      service->expireIncomingRequest(pending, requestID);
                                  }
                              });
}

void MacUnifiedWorkspaceService::expireIncomingRequest(const ConnectionPointer& connection,
                                                       const std::string& requestID) {
    const auto snapshot = coordinator_->current();
    if (snapshot.requestID != requestID || snapshot.localRole != MacDesktopWorkspaceRole::host ||
        snapshot.status == MacDesktopWorkspaceStatus::active ||
        snapshot.status == MacDesktopWorkspaceStatus::recovering ||
        snapshot.status == MacDesktopWorkspaceStatus::idle || activeConnection() != connection) {
        return; // decided, finished or replaced meanwhile
    }
    if (!coordinator_->failRequest(requestID, MacWorkspaceOutcome::failed).applied()) {
        return;
    }
    recordDiagnostic("workspace", "request", "expired", "WARN", requestID,
                     {{"reason_code", "incoming_request_expired"}});
    holdBackStranger(snapshot, connection);
    if (const auto frame = stateFrame(snapshot, "expired", expiredText)) {
        try {
            connection->send(*frame);
        } catch (const std::exception&) {
        }
    }
    connection->transport()->close(); // nothing more is read: the last frame leaves whole
    clearActiveConnection(false);
    gracefullyClose(connection);
    emitSnapshot();
}

} // namespace quandrel

// Host admission of a workspace request: the route the listener serves, the
// discovery exchange and QR invitation it claims, the device the secure channel
// proved, whether this machine is free, and whether the device is trusted. Then
// either a refusal frame and a close, or the request owned by the coordinator,
// its connection made active, and "pending" (with the pairing code of this very
// handshake for a device that is not trusted yet).

#include "Platform/Text/DisplayText.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Discovery/WorkspaceQRInvitationRegistry.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Connectivity/Admission/RequestAdmission.hpp"
#include "Workspace/Discovery/Discovery.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

namespace {

// Wire constants: the words of refusals and states sent to the peer (and read
// back by ours), not interface text; Text/ holds that. Never change them.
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

bool isSixAsciiDigits(const std::optional<std::string>& code) {
    return code && code->size() == 6 &&
           std::all_of(code->begin(), code->end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name every view of this request draws: hidden and direction characters left
// out, and the device's short id where nothing else is left to see (the proven key's,
// should the id itself draw blank).
std::string peerDisplayName(const WorkspaceRequestFrame& request, std::string_view fingerprint) {
    if (auto name = platform::nameText(request.clientDisplayName); !name.empty()) {
        return name;
    }
    auto id = platform::shortIdentifier(request.clientDeviceID);
    return !id.empty() ? id : platform::shortIdentifier(fingerprint);
}

} // namespace

// Steps 1-5: the route this listener serves, the endpoint, the request against
// it, and the discovery exchange on this connection; throws what refuses them.
WorkspaceEndpointContract
RequestAdmission::admitRequestRoute(const WorkspaceRequestFrame& request,
                                              const ConnectionPointer& connection) {
    host_.notePendingConnectionAsked(connection->identity()); // no newcomer takes its place now
    // 1. Route: the address and port this listener serves.
    const auto route = connection->currentLocalIPv4Route();
    {
        std::lock_guard guard(room_.serviceLock());
        const auto listenerPort = host_.listenerPortLocked();
        if (!route || !listenerPort || route->port != *listenerPort) {
            throw WorkspaceTransportError::closed();
        }
    }
    const auto portText = platform::decimal(static_cast<std::int64_t>(route->port));

    // 2-3. The endpoint of this connection, and the request against it.
    const WorkspaceEndpointContract endpoint(
        room_.identity().deviceID, std::string(DiscoveryContract::bridgeSessionEndpoint),
        "bridge-session://" + route->host + ":" + portText,
        std::string(DiscoveryContract::jsonFraming), host_.advertisedHostCapabilities());
    WorkspaceWireValidator::validateRequest(request, room_.identity().deviceID, endpoint);
    room_.recordDiagnostic("workspace", "request_route_validated", "accepted", "INFO", request.requestID,
                           {{"local_address", route->host},
                            {"listener_port", portText},
                            {"reason_code", "same_connection_endpoint_match"}});

    // 5. The discovery exchange on this connection, if there was one.
    {
        std::lock_guard guard(room_.serviceLock());
        if (!host_.claimDiscoveryResolveLocked(connection->identity(), request)) {
            throw WorkspaceWireError::stale(std::string(discoveryMismatchText));
        }
    }
    return endpoint;
}

// The sender is the device the handshake proved, what it names is bounded, and its
// QR invitation (if any) is good: its proven identity key, or none once refused.
std::optional<std::string>
RequestAdmission::admitRequestSender(const WorkspaceRequestFrame& request,
                                               const ConnectionPointer& connection) {
    // The sender must be the device the handshake proved. A device id and binding
    // key alone have been seen by anyone on the network who watched discovery.
    const bool secure = connection->isSecureChannelEstablished();
    const auto provenDeviceID = connection->securePeerDeviceID();
    const auto provenFingerprint = connection->securePeerIdentityFingerprint();
    if (!secure || !provenFingerprint) {
        room_.recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                               {{"reason_code", "request_not_secure"}});
        refuseRequest(request, connection, "invalid", secureChannelRequiredText, false);
        return std::nullopt;
    }
    if (provenDeviceID != request.clientDeviceID) {
        room_.recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                               {{"reason_code", "secure_peer_mismatch"}});
        refuseRequest(request, connection, "invalid", unprovenClientText, false);
        return std::nullopt;
    }
    // What the request names goes into every later row and frame: bounded.
    try {
        WorkspaceWireValidator::validateRequestFields(request);
    } catch (const WorkspaceWireError& error) {
        const bool name = error.text == WorkspaceWireValidator::displayNameText;
        room_.recordDiagnostic(
            "workspace", "request_fields", "refused", "WARN", request.requestID,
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
            result = host_.qrInvitationAdmission(*request.qrInvitation, journey);
        }
        room_.recordDiagnostic("qr", "invitation_admission", result, "INFO", request.requestID);
        if (result != WorkspaceQRInvitationAdmission::valid) {
            refuseRequest(request, connection, "invalid", qrUnavailable, false);
            return std::nullopt;
        }
    }
    return provenFingerprint;
}

// Steps 7-8: false once refused.
bool RequestAdmission::admitRequestWhileBusy(const WorkspaceRequestFrame& request,
                                                       const ConnectionPointer& connection,
                                                       const std::string& provenFingerprint) {
    // 7-8. Busy, and the identity the client expects of this machine. A stranger's
    // request nobody answered yet must not keep a trusted device out, nor a workspace
    // whose connection is dead.
    if (room_.coordinator().current().status != DesktopWorkspaceStatus::idle) {
        endDeadWorkspaceFor(request, connection, provenFingerprint);
    }
    if (room_.coordinator().current().status != DesktopWorkspaceStatus::idle) {
        const bool trustedPeer = isTrustedIncomingPeer(request.clientDeviceID, provenFingerprint);
        // Told "busy", not gone away: a device that asks again later owes nothing for it.
        if (trustedPeer) {
            settleTrustedHandshake(connection);
        } else {
            settleIncomingHandshake(connection->identity());
        }
        if (!trustedPeer || !withdrawStrangerRequestFor(request, provenFingerprint, connection)) {
            refuseRequest(request, connection, "busy", busyRefusalText(), false);
            return false;
        }
    }
    if (request.expectedHostBindingKey && *request.expectedHostBindingKey != room_.identity().bindingKey) {
        refuseRequest(request, connection, "identity_changed", hostIdentityChangedText, true);
        return false;
    }
    return true;
}

// Steps 9-10: whether the device is trusted, or the pairing code a stranger's
// request is shown with; none once refused (identity changed, held back, paused).
std::optional<RequestAdmission::RequestTrust>
RequestAdmission::admitRequestTrust(const WorkspaceRequestFrame& request,
                                              const ConnectionPointer& connection,
                                              const std::string& provenFingerprint) {
    // 9-10. Trust.
    room_.recordDiagnostic("trust", "lookup", "started", "INFO", request.requestID);
    const auto lookupStarted = room_.now();
    const auto match = host_.trustRegistry().match(request.clientDeviceID, request.clientBindingKey);
    const auto elapsed = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(room_.now() - lookupStarted).count());
    const std::string_view lookupResult = match.kind == TrustMatch::Kind::trusted ? "trusted"
                                          : match.kind == TrustMatch::Kind::identityChanged
                                              ? "identity_changed"
                                              : "unpaired";
    room_.recordDiagnostic("trust", "lookup", lookupResult, "INFO", request.requestID,
                           {{"elapsed_ms", platform::decimal(elapsed)}});
    if (match.kind == TrustMatch::Kind::identityChanged) {
        refuseRequest(request, connection, "identity_changed", clientIdentityChangedText, true);
        return std::nullopt;
    }
    const bool known = match.kind == TrustMatch::Kind::trusted;
    if (known && (!match.record || match.record->identityFingerprint != provenFingerprint)) {
        // The id and binding key of a trusted device, with another identity key.
        room_.recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                               {{"reason_code", "trusted_identity_key_mismatch"}});
        refuseRequest(request, connection, "invalid", unprovenClientText, false);
        return std::nullopt;
    }
    // Trust has to be mutual: a client that no longer names this machine's key has
    // forgotten it, and only a fresh pairing (the code on both screens) restores it.
    const bool trusted = known && request.expectedHostBindingKey.has_value();
    if (known && !trusted) {
        room_.recordDiagnostic("trust", "lookup", "client_forgot_host", "INFO", request.requestID,
                               {{"reason_code", "client_holds_no_host_trust"}});
    }
    RequestTrust trust{trusted, std::nullopt};
    if (!trusted) {
        const auto& address = connection->transport()->configuration().peerAddress;
        if (const auto left = strangerCoolDownLeft(provenFingerprint, address)) {
            std::size_t suppressed = 0;
            if (passRowThrottle("stranger_cool_down", suppressed)) {
                room_.recordDiagnostic(
                    "pairing", "cool_down", "refused", "WARN", request.requestID,
                    {{"reason_code", "stranger_cool_down"},
                     {"remote_address", address},
                     {"retry_after_s", platform::decimal(static_cast<std::int64_t>(std::ceil(*left)))},
                     {"suppressed_rows", platform::decimal(static_cast<std::uint64_t>(suppressed))}});
            }
            // Told why and for how long; answered, so not a handshake it abandoned.
            settleIncomingHandshake(connection->identity());
            refuseRequest(request, connection, "invalid",
                          StrangerCoolDowns::refusalText(static_cast<int>(std::ceil(*left))),
                          false);
            return std::nullopt;
        }
        if (abandonedIncomingHandshakes(room_.now(), connection->identity(),
                                        connection->transport()->configuration().peerAddress) >=
            HandshakeBudget::abandonedHandshakeLimit) {
            room_.recordDiagnostic("pairing", "attempts_limited", "refused", "WARN", request.requestID,
                                   {{"reason_code", "abandoned_handshake_limit"}});
            refuseRequest(request, connection, "invalid", pairingPausedText, false);
            room_.emitNotice(WorkspaceNoticeKind::of(
                WorkspaceNoticeKind::Case::pairingAttemptsLimited));
            return std::nullopt;
        }
        // The code both ends of this handshake derived: a relay running two
        // handshakes shows different codes on its two legs.
        trust.challenge = connection->securePairingCode();
        if (!isSixAsciiDigits(trust.challenge)) {
            room_.recordDiagnostic("workspace", "request_identity", "refused", "WARN", request.requestID,
                                   {{"reason_code", "pairing_code_unavailable"}});
            refuseRequest(request, connection, "invalid", secureChannelRequiredText, false);
            return std::nullopt;
        }
    }
    return trust;
}

void RequestAdmission::receiveRequest(const WorkspaceRequestFrame& request,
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
    const WorkspacePeer peer(
        WorkspacePeer::required(request.clientDeviceID, "device ID"),
        WorkspacePeer::required(peerDisplayName(request, provenFingerprint), "display name"),
        *parseWorkspacePlatform(request.clientPlatform));
    std::unique_lock decision(host_.requestDecisionLock());
    const auto transition = room_.coordinator().receiveIncomingRequest(peer, endpoint, request.requestID,
                                                                       !trust.trusted, request.journeyHint);
    if (transition.applied()) {
        host_.requestReceivedByCoordinator();
    }
    if (transition.code == WorkspaceTransitionCode::busy) {
        settleIncomingHandshake(connection->identity());
        refuseRequest(request, connection, "busy", busyRefusalText(), false); // another request came first
        return;
    }
    if (!transition.applied()) {
        throw WorkspaceWireError::malformed(transition.message);
    }

    // 13. Challenge and message.
    std::string_view message = trustedApprovalText;
    if (!trust.trusted) {
        const auto expiresAt = room_.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                 std::chrono::duration<double>(pairingCodeLifetime));
        room_.coordinator().attachPairingChallenge(*trust.challenge, expiresAt, request.requestID);
        message = compareChallengeText;
    } else {
        settleTrustedHandshake(connection);
    }

    // 14. Adoption, unless a trusted device's request took this one's place
    // meanwhile: checked under the locks the withdrawal releases its connection with.
    if (!host_.adoptIncomingRequestConnection(connection, request)) {
        refuseRequest(request, connection, "cancelled", withdrawnText, false);
        return;
    }
    armIncomingRequestExpiry(connection, request.requestID);

    // 15. Answer.
    if (const auto frame = host_.requestStateFrame(room_.coordinator().current(), "pending", message)) {
        connection->send(*frame);
    }
    decision.unlock();
    host_.publishSnapshot();
}

bool RequestAdmission::endDeadWorkspaceFor(const WorkspaceRequestFrame& request,
                                                     const ConnectionPointer& connection,
                                                     const std::string& provenFingerprint) {
    const auto snapshot = room_.coordinator().current();
    if ((snapshot.status != DesktopWorkspaceStatus::active &&
         snapshot.status != DesktopWorkspaceStatus::recovering) ||
        !snapshot.sessionID || !snapshot.connectionInstanceID) {
        return false;
    }
    const ConnectionPointer current = room_.activeConnection();
    // A device holds one workspace: the very device of this one, proven by the same
    // identity key, asking again has left its old connection, whatever TCP still says.
    const auto currentFingerprint = current ? current->securePeerIdentityFingerprint() : std::nullopt;
    const bool samePeer = snapshot.localRole == DesktopWorkspaceRole::host && current &&
                          current != connection && snapshot.clientDeviceID == request.clientDeviceID &&
                          currentFingerprint == provenFingerprint;
    if (!samePeer) {
        // A lost workspace this machine held as client gives way to its host asking as
        // a trusted client; another device is told busy until the recovery time ends it.
        return isTrustedIncomingPeer(request.clientDeviceID, provenFingerprint) &&
               host_.endLostWorkspaceFor(request.clientDeviceID, provenFingerprint, "peer",
                                         request.requestID);
    }
    room_.recordDiagnostic(
        "workspace", "dead_workspace", "ended", "WARN", snapshot.requestID,
        {{"reason_code",
          snapshot.status == DesktopWorkspaceStatus::recovering ? "connection_lost" : "peer_asked_again"},
         {"new_request_id", request.requestID}});
    (void)host_.endWorkspaceInTheWay();
    return room_.coordinator().current().status == DesktopWorkspaceStatus::idle;
}

std::string_view RequestAdmission::busyRefusalText() const {
    // A request nobody has answered yet is not a workspace; one the host allowed is.
    return room_.coordinator().current().status == DesktopWorkspaceStatus::incoming ? requestWaitingText
                                                                                       : busyText;
}

void RequestAdmission::refuseRequest(const WorkspaceRequestFrame& request,
                                               const ConnectionPointer& connection, std::string_view state,
                                               std::string_view message, bool withHostBindingKey) {
    const WorkspaceStateFrame frame(
        request.requestID, request.hostDeviceID, request.clientDeviceID, std::string(state), false,
        std::nullopt, std::nullopt,
        withHostBindingKey ? std::optional<std::string>(room_.identity().bindingKey) : std::nullopt,
        std::nullopt, std::nullopt, std::string(message));
    connection->send(frame);
    {
        std::lock_guard guard(room_.serviceLock());
        host_.forgetPendingConnectionLocked(connection->identity());
    }
    host_.closeGracefully(connection);
}

} // namespace quandrel

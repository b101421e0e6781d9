// A workspace with this machine as client: the request begins in the
// coordinator, the connection is dialled (or the one kept from the identity
// exchange is adopted) and becomes the active one. The request itself follows
// the handshake, once the host has proven the identity that was dialled.

#include "Workspace/Connectivity/Outgoing/OutgoingRequest.hpp"

#include "Platform/Network/NetworkQueue.hpp"
#include "Workspace/Connectivity/Reception/WorkspaceWireContracts+Validator.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace quandrel {

WorkspaceTransition OutgoingRequest::connect(const NearbyDesktop& desktop,
                                                          std::optional<WorkspaceEntryIntent> journeyHint) {
    // 1. Trust lookup; an unreadable store means pairing.
    std::optional<TrustedDevice> trusted;
    try {
        trusted = outgoing_.trustRegistry().active(desktop.id);
    } catch (const std::exception&) {
    }

    // 2. The route and the connection kept from the identity exchange.
    std::shared_ptr<platform::TcpConnection> kept;
    if (const auto refusal = takeResolvedConnection(desktop, kept)) {
        return *refusal;
    }

    // 3. Peer and endpoint.
    std::optional<WorkspacePeer> peer;
    std::optional<WorkspaceEndpointContract> endpoint;
    try {
        peer.emplace(desktop.id, desktop.displayName, desktop.platform);
        endpoint.emplace(desktop.id, desktop.endpointKind, desktop.sessionTarget, desktop.framing,
                         desktop.capabilities);
    } catch (const std::exception& error) {
        if (kept) {
            kept->cancel();
        }
        host_.recordDiagnostic("workspace", "route", "rejected", "WARN", desktop.id, {}, &error);
        return {WorkspaceTransitionCode::invalidRoute, host_.coordinator().current(), error.what()};
    }

    // A lost workspace with this very device must not keep the pair apart once the
    // link is back: nothing resumes it. Only a trusted device's: the handshake that
    // follows has to prove the same key.
    if (trusted) {
        outgoing_.endLostWorkspaceOf(desktop.id, trusted->identityFingerprint, "this_device", std::nullopt);
    }

    // 4-5. The request begins.
    std::optional<std::string_view> requestID;
    if (desktop.discoveryRequestID) {
        requestID = *desktop.discoveryRequestID;
    }
    const auto transition = host_.coordinator().beginOutgoingRequest(*peer, *endpoint, !trusted.has_value(),
                                                                     journeyHint, requestID);
    if (!transition.applied()) {
        if (kept) {
            kept->cancel();
        }
        return transition;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        outgoing_.resetClientPairingWindowLocked();
    }
    outgoing_.emitSnapshot();

    // 6. The connection.
    // A kept connection goes on on its own queue; a new one gets a thread of its own,
    // as an accepted one does: the workspace's files and screen go through it.
    auto queue = kept ? platform::NetworkQueue::make(std::string(clientQueueLabel))
                      : platform::NetworkQueue::makeOnOwnThread(std::string(clientQueueLabel));
    ConnectionPointer connection;
    if (kept) {
        connection = WorkspaceConnection::adopt(kept, queue, outgoing_.secureChannel());
    } else if (desktop.port == 0) {
        const auto error = WorkspaceTransportError::connectionFailed(
            std::string(WorkspaceTransport::invalidPortText));
        host_.recordDiagnostic("workspace", "connect", "failed", "ERROR", transition.snapshot.requestID, {},
                               &error);
        host_.coordinator().failRequest(transition.snapshot.requestID.value_or(""),
                                        WorkspaceOutcome::failed);
        outgoing_.emitSnapshot();
        host_.emitNotice(WorkspaceNoticeKind::connectFailed(desktop.displayName));
        return transition;
    } else {
        connection = WorkspaceConnection::make(
            platform::TcpConnection::make(platform::NetworkEndpoint::hostPort(desktop.host, desktop.port),
                                          WorkspaceTransport::parameters(), queue),
            queue, WorkspaceConnection::Role::client, outgoing_.secureChannel());
    }

    // 7. Negotiation and callbacks.
    connection->setClientNegotiation(kept != nullptr,
                                     std::find(desktop.capabilities.begin(), desktop.capabilities.end(),
                                               SecureChannelV1BuildConfiguration::capability) !=
                                         desktop.capabilities.end());
    outgoing_.checkFileBinaryPacketsOnStage(connection);
    routeConnectionEvents(connection);

    const auto abandon = [&] {
        connection->cancel();
        return transition;
    };

    // 8. Registration.
    const auto lifecycleValue =
        kept ? ActiveConnectionLifecycle::ready : ActiveConnectionLifecycle::starting;
    if (!adoptConnection(connection, lifecycleValue, transition.snapshot,
                         trusted ? std::optional<std::string>(trusted->bindingKey) : std::nullopt,
                         desktop.capabilities)) {
        return abandon();
    }

    // 9. Start.
    {
        std::unique_lock lifecycle(outgoing_.screenStartLifecycleLock());
        {
            std::lock_guard guard(host_.serviceLock());
            if (host_.activeConnectionLocked() != connection ||
                outgoing_.activeConnectionLifecycleLocked() != lifecycleValue) {
                return abandon();
            }
        }
        if (kept) {
            lifecycle.unlock();
            beginSession(connection);
        } else {
            connection->start();
        }
    }
    return transition;
}

std::optional<WorkspaceTransition>
OutgoingRequest::takeResolvedConnection(const NearbyDesktop& desktop,
                                                  std::shared_ptr<platform::TcpConnection>& kept) {
    if (!desktop.dnsSdRoute) {
        return std::nullopt; // dialled afresh
    }
    if (!(desktop.expiresAt > host_.now()) || !desktop.discoveryInstanceID ||
        *desktop.discoveryInstanceID != desktop.dnsSdRoute->instanceID || !desktop.discoveryRequestID ||
        desktop.discoveryRequestID->empty()) {
        return WorkspaceTransition{WorkspaceTransitionCode::invalidRoute, host_.coordinator().current(),
                                      "The resolved Bonjour identity is incomplete or expired."};
    }
    if (desktop.dnsSdConnection) {
        kept = desktop.dnsSdConnection->take();
    }
    if (!kept) {
        return WorkspaceTransition{WorkspaceTransitionCode::invalidRoute, host_.coordinator().current(),
                                      "The resolved Bonjour connection is no longer current."};
    }
    return std::nullopt;
}

void OutgoingRequest::routeConnectionEvents(const ConnectionPointer& connection) {
    // The service owns this request: while it lives, so does `this`.
    auto weak = host_.weakHost();
    connection->setHandlers(
        [weak, this](Bytes payload, WorkspaceConnection::Protection protection,
                     const ConnectionPointer& from) {
            if (auto service = weak.lock()) {
                outgoing_.receive(std::move(payload), protection, from);
            }
        },
        [weak, this](const platform::ConnectionState& state, const ConnectionPointer& from) {
            if (auto service = weak.lock()) {
                outgoing_.connectionStateChanged(state, from);
            }
        },
        [weak, this](const ConnectionPointer& from) {
            if (auto service = weak.lock()) {
                if (verifySecureChannel(from)) {
                    secureChannelEstablished(from);
                }
            }
        });
}

bool OutgoingRequest::adoptConnection(const ConnectionPointer& connection,
                                                ActiveConnectionLifecycle lifecycleValue,
                                                const DesktopWorkspaceSnapshot& began,
                                                std::optional<std::string> peerBindingKey,
                                                const std::vector<std::string>& peerCapabilities) {
    std::lock_guard lifecycle(outgoing_.screenStartLifecycleLock());
    const auto current = host_.coordinator().current();
    if (current.status != DesktopWorkspaceStatus::awaitingHostApproval ||
        current.localRole != DesktopWorkspaceRole::client || current.lease() != began.lease()) {
        return false;
    }
    std::lock_guard guard(host_.serviceLock());
    return outgoing_.adoptOutgoingConnectionLocked(connection, lifecycleValue, std::move(peerBindingKey),
                                                   peerCapabilities);
}

bool OutgoingRequest::verifySecureChannel(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (host_.activeConnectionLocked() != connection) {
            return true; // not ours to judge; the core ignores it
        }
    }
    const auto snapshot = host_.coordinator().current();
    if (snapshot.localRole != DesktopWorkspaceRole::client || !snapshot.hostDeviceID) {
        return true;
    }
    // The host must prove the device that was dialled, and a trusted host the key
    // it paired with; otherwise no request (with this machine's binding key) goes out.
    if (connection->securePeerDeviceID() != snapshot.hostDeviceID) {
        outgoing_.closeUnbelievedHost(connection, WorkspaceOutcome::failed, "secure_peer_mismatch");
        return false;
    }
    std::optional<TrustedDevice> record;
    try {
        record = outgoing_.trustRegistry().active(*snapshot.hostDeviceID);
    } catch (const std::exception&) {
    }
    if (!snapshot.requiresPairing &&
        (!record || record->identityFingerprint != connection->securePeerIdentityFingerprint())) {
        outgoing_.closeUnbelievedHost(connection, WorkspaceOutcome::identityChanged,
                                      "trusted_host_key_mismatch");
        return false;
    }
    return true;
}

void OutgoingRequest::beginSession(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (!sessionBegunConnections_.insert(connection->identity()).second) {
            return; // begun once per connection
        }
    }
    const auto plan = connection->beginClientSession();
    using PlanKind = SecureChannelV1ControlTransport::Plan::Kind;
    switch (plan.kind) {
    case PlanKind::handshake:
        return; // the request follows the established channel
    case PlanKind::plaintext:
        sendRequest(connection);
        return;
    case PlanKind::refuse: {
        const auto code = plan.failure ? std::string(plan.failure->code()) : std::string("handshake_state");
        host_.recordDiagnostic("workspace", "secure_channel", "refused", "ERROR", std::nullopt,
                               {{"reason_code", code}});
        failRequest(connection);
        return;
    }
    }
}

void OutgoingRequest::secureChannelEstablished(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (host_.activeConnectionLocked() != connection) {
            return;
        }
    }
    if (host_.coordinator().current().localRole == DesktopWorkspaceRole::client) {
        sendRequest(connection);
    }
}

void OutgoingRequest::sendRequest(const ConnectionPointer& connection) {
    const auto snapshot = host_.coordinator().current();
    if (snapshot.localRole != DesktopWorkspaceRole::client || !snapshot.hostDeviceID ||
        !snapshot.clientDeviceID || !snapshot.requestID || !snapshot.endpoint || !snapshot.peer) {
        return;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (!requestSentConnections_.insert(connection->identity()).second) {
            return; // one request per connection
        }
    }
    std::optional<std::string> expectedHostBindingKey;
    try {
        if (const auto record = outgoing_.trustRegistry().active(snapshot.peer->deviceID())) {
            expectedHostBindingKey = record->bindingKey;
        }
    } catch (const std::exception&) {
        // An unreadable trust store counts as no record.
    }
    const auto& endpoint = *snapshot.endpoint;
    const WorkspaceRequestFrame request(
        *snapshot.requestID, *snapshot.hostDeviceID, *snapshot.clientDeviceID,
        WorkspaceWireValidator::displayNameForTheWire(
            outgoing_.displayName()), // what a host accepts
        "macos", host_.identity().bindingKey, expectedHostBindingKey, endpoint.endpointKind(),
        endpoint.sessionTarget(), endpoint.framing(), endpoint.capabilities(), outgoing_.clientCapabilities(),
        std::nullopt, snapshot.journeyHint);
    try {
        connection->send(request);
    } catch (const std::exception& sendError) {
        host_.recordDiagnostic("workspace", "request_send", "failed", "ERROR", *snapshot.requestID, {},
                               &sendError);
        host_.coordinator().failRequest(*snapshot.requestID, WorkspaceOutcome::failed);
        outgoing_.emitSnapshot();
    }
}

void OutgoingRequest::failRequest(const ConnectionPointer& connection) {
    const auto snapshot = host_.coordinator().current();
    if (snapshot.hostDeviceID && snapshot.clientDeviceID && snapshot.requestID && snapshot.endpoint) {
        host_.coordinator().failRequest(*snapshot.requestID, WorkspaceOutcome::failed);
    }
    outgoing_.emitSnapshot();
    connection->cancel();
}

} // namespace quandrel

// A workspace with this machine as client: the request begins in the
// coordinator, the connection is dialled (or the one kept from the identity
// exchange is adopted) and becomes the active one. The request itself follows
// the handshake, once the host has proven the identity that was dialled.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>

namespace quandrel {

MacWorkspaceTransition MacUnifiedWorkspaceService::connect(const MacUnifiedNearbyDesktop& desktop,
                                                           std::optional<WorkspaceEntryIntent> journeyHint) {
    // 1. Trust lookup; an unreadable store means pairing.
    std::optional<MacUnifiedTrustedDevice> trusted;
    try {
        trusted = trustRegistry_->active(desktop.id);
    } catch (const std::exception&) {
    }

    // 2. The route and the connection kept from the identity exchange.
    std::shared_ptr<platform::TcpConnection> kept;
    if (const auto refusal = takeResolvedConnection(desktop, kept)) {
        return *refusal;
    }

    // 3. Peer and endpoint.
    std::optional<MacWorkspacePeer> peer;
    std::optional<MacWorkspaceEndpointContract> endpoint;
    try {
        peer.emplace(desktop.id, desktop.displayName, desktop.platform);
        endpoint.emplace(desktop.id, desktop.endpointKind, desktop.sessionTarget, desktop.framing,
                         desktop.capabilities);
    } catch (const std::exception& error) {
        if (kept) {
            kept->cancel();
        }
        recordDiagnostic("workspace", "route", "rejected", "WARN", desktop.id, {}, &error);
        return {MacWorkspaceTransitionCode::invalidRoute, coordinator_->current(), error.what()};
    }

    // A lost workspace with this very device must not keep the pair apart once the
    // link is back: nothing resumes it. Only a trusted device's: the handshake that
    // follows has to prove the same key.
    if (trusted) {
        endLostWorkspaceOf(desktop.id, trusted->identityFingerprint, "this_device", std::nullopt);
    }

    // 4-5. The request begins.
    std::optional<std::string_view> requestID;
    if (desktop.discoveryRequestID) {
        requestID = *desktop.discoveryRequestID;
    }
    const auto transition =
        coordinator_->beginOutgoingRequest(*peer, *endpoint, !trusted.has_value(), journeyHint, requestID);
    if (!transition.applied()) {
        if (kept) {
            kept->cancel();
        }
        return transition;
    }
    {
        std::lock_guard guard(lock_);
        pairing_->forgetShownPairingCodeLocked();
    }
    emitSnapshot();

    // 6. The connection.
    // A kept connection goes on on its own queue; a new one gets a thread of its own,
    // as an accepted one does: the workspace's files and screen go through it.
    auto queue = kept ? platform::NetworkQueue::make(std::string(clientQueueLabel))
                      : platform::NetworkQueue::makeOnOwnThread(std::string(clientQueueLabel));
    ConnectionPointer connection;
    if (kept) {
        connection = MacUnifiedWorkspaceConnection::adopt(kept, queue, secureChannel_);
    } else if (desktop.port == 0) {
        const auto error = MacUnifiedWorkspaceTransportError::connectionFailed(
            std::string(MacUnifiedWorkspaceTransport::invalidPortText));
        recordDiagnostic("workspace", "connect", "failed", "ERROR", transition.snapshot.requestID, {},
                         &error);
        coordinator_->failRequest(transition.snapshot.requestID.value_or(""), MacWorkspaceOutcome::failed);
        emitSnapshot();
        emitNotice(MacUnifiedWorkspaceNoticeKind::connectFailed(desktop.displayName));
        return transition;
    } else {
        connection = MacUnifiedWorkspaceConnection::make(
            platform::TcpConnection::make(platform::NetworkEndpoint::hostPort(desktop.host, desktop.port),
                                          MacUnifiedWorkspaceTransport::parameters(), queue),
            queue, MacUnifiedWorkspaceConnection::Role::client, secureChannel_);
    }

    // 7. Negotiation and callbacks.
    connection->setClientNegotiation(kept != nullptr,
                                     std::find(desktop.capabilities.begin(), desktop.capabilities.end(),
                                               SecureChannelV1BuildConfiguration::capability) !=
                                         desktop.capabilities.end());
    files_->checkBinaryPacketsOnStage(connection);
    routeOutgoingConnectionEvents(connection);

    const auto abandon = [&] {
        connection->cancel();
        return transition;
    };

    // 8. Registration.
    const auto lifecycleValue =
        kept ? MacUnifiedActiveConnectionLifecycle::ready : MacUnifiedActiveConnectionLifecycle::starting;
    if (!adoptOutgoingConnection(connection, lifecycleValue, transition.snapshot,
                                 trusted ? std::optional<std::string>(trusted->bindingKey) : std::nullopt,
                                 desktop.capabilities)) {
        return abandon();
    }

    // 9. Start.
    {
        std::unique_lock lifecycle(screenStartLifecycleLock_);
        {
            std::lock_guard guard(lock_);
            if (activeConnection_ != connection || activeConnectionLifecycle_ != lifecycleValue) {
                return abandon();
            }
        }
        if (kept) {
            lifecycle.unlock();
            beginOutgoingSession(connection);
        } else {
            connection->start();
        }
    }
    return transition;
}

std::optional<MacWorkspaceTransition>
MacUnifiedWorkspaceService::takeResolvedConnection(const MacUnifiedNearbyDesktop& desktop,
                                                   std::shared_ptr<platform::TcpConnection>& kept) {
    if (!desktop.bonjourRoute) {
        return std::nullopt; // dialled afresh
    }
    if (!(desktop.expiresAt > now()) || !desktop.discoveryInstanceID ||
        *desktop.discoveryInstanceID != desktop.bonjourRoute->instanceID || !desktop.discoveryRequestID ||
        desktop.discoveryRequestID->empty()) {
        return MacWorkspaceTransition{MacWorkspaceTransitionCode::invalidRoute, coordinator_->current(),
                                      "The resolved Bonjour identity is incomplete or expired."};
    }
    if (desktop.bonjourConnection) {
        kept = desktop.bonjourConnection->take();
    }
    if (!kept) {
        return MacWorkspaceTransition{MacWorkspaceTransitionCode::invalidRoute, coordinator_->current(),
                                      "The resolved Bonjour connection is no longer current."};
    }
    return std::nullopt;
}

void MacUnifiedWorkspaceService::routeOutgoingConnectionEvents(const ConnectionPointer& connection) {
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    connection->setHandlers(
        [weak](Bytes payload, MacUnifiedWorkspaceConnection::Protection protection,
               const ConnectionPointer& from) {
            if (auto service = weak.lock()) {
                service->receive(std::move(payload), protection, from);
            }
        },
        [weak](const platform::ConnectionState& state, const ConnectionPointer& from) {
            if (auto service = weak.lock()) {
                service->connectionStateChanged(state, from);
            }
        },
        [weak](const ConnectionPointer& from) {
            if (auto service = weak.lock()) {
                if (service->verifyOutgoingSecureChannel(from)) {
                    service->secureChannelEstablished(from);
                }
            }
        });
}

bool MacUnifiedWorkspaceService::adoptOutgoingConnection(const ConnectionPointer& connection,
                                                         MacUnifiedActiveConnectionLifecycle lifecycleValue,
                                                         const MacDesktopWorkspaceSnapshot& began,
                                                         std::optional<std::string> peerBindingKey,
                                                         const std::vector<std::string>& peerCapabilities) {
    std::lock_guard lifecycle(screenStartLifecycleLock_);
    const auto current = coordinator_->current();
    if (current.status != MacDesktopWorkspaceStatus::awaitingHostApproval ||
        current.localRole != MacDesktopWorkspaceRole::client || current.lease() != began.lease()) {
        return false;
    }
    std::lock_guard guard(lock_);
    if (availabilityValue_ == MacUnifiedServiceAvailability::stopped || activeConnection_) {
        return false;
    }
    activeConnection_ = connection;
    activeConnectionLifecycle_ = lifecycleValue;
    ++activeConnectionGeneration_;
    recentlyEndedWorkspaceLease_.reset();
    recentlyEndedWorkspaceConnectionID_.reset();
    pendingPeerBindingKey_ = std::move(peerBindingKey);
    pendingPeerCapabilities_ = peerCapabilities;
    return true;
}

bool MacUnifiedWorkspaceService::verifyOutgoingSecureChannel(const ConnectionPointer& connection) {
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection) {
            return true; // not ours to judge; the core ignores it
        }
    }
    const auto snapshot = coordinator_->current();
    if (snapshot.localRole != MacDesktopWorkspaceRole::client || !snapshot.hostDeviceID) {
        return true;
    }
    // The host must prove the device that was dialled, and a trusted host the key
    // it paired with; otherwise no request (with this machine's binding key) goes out.
    if (connection->securePeerDeviceID() != snapshot.hostDeviceID) {
        failOutgoingRequestAsClient(connection, MacWorkspaceOutcome::failed, "secure_peer_mismatch");
        return false;
    }
    std::optional<MacUnifiedTrustedDevice> record;
    try {
        record = trustRegistry_->active(*snapshot.hostDeviceID);
    } catch (const std::exception&) {
    }
    if (!snapshot.requiresPairing &&
        (!record || record->identityFingerprint != connection->securePeerIdentityFingerprint())) {
        failOutgoingRequestAsClient(connection, MacWorkspaceOutcome::identityChanged,
                                    "trusted_host_key_mismatch");
        return false;
    }
    return true;
}

} // namespace quandrel

// The one QR invitation that may admit a peer, reused while it is still good for
// the same listener and journey, and the plaintext identity probe a DNS-SD client
// sends on an accepted connection before it pairs.

#include "Platform/Text/Text.hpp"
#include "Workspace/Connectivity/Listener/ConnectionListener.hpp"

#include <set>
#include <utility>

namespace quandrel {

// ---------------------------------------------------------------------------
// QR invitation

std::optional<WorkspaceQRInvitation>
ConnectionListener::makeQRInvitation(std::optional<WorkspaceEntryIntent> journeyHint) {
    const std::optional<std::string> journey = journeyHint ? wireJourneyHint(*journeyHint) : std::nullopt;
    std::optional<WorkspaceQRInvitation> issued;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!listenerHost_ || !listenerPort_ || !listenerEndpoint_ || !owner_.canSignInvitations()) {
            cachedQRInvitation_.reset();
            qrInvitations_.revoke();
            return std::nullopt;
        }
        const auto& continuousTime = *continuousTime_;
        const auto continuousNow = continuousTime.now();
        const auto& deviceID = host_.identity().deviceID;
        const auto& displayName = owner_.displayName();
        if (const auto& cached = cachedQRInvitation_) {
            const bool reusable =
                !cached->isExpired(continuousTime) &&
                qrInvitations_.admissionResult(cached->invitationID(), journey, continuousNow) ==
                    WorkspaceQRInvitationAdmission::valid &&
                cached->deviceID() == deviceID && cached->displayName() == displayName &&
                cached->platform() == "macos" && cached->host() == *listenerHost_ &&
                cached->port() == *listenerPort_ && cached->journeyHint() == journey;
            if (reusable) {
                return cached;
            }
        }
        const auto endpointWords = listenerEndpoint_->capabilities();
        const std::set<std::string> distinct(endpointWords.begin(), endpointWords.end());
        try {
            auto invitation = WorkspaceQRInvitation::make(
                WorkspaceQRInvitation::randomToken(*random_), instanceID_, deviceID, displayName, "macos",
                *listenerHost_, *listenerPort_, std::vector<std::string>(distinct.begin(), distinct.end()),
                journey, host_.now() + WorkspaceQRInvitation::lifetime, host_.now(),
                owner_.signingFingerprint(), continuousTime);
            qrInvitations_.issue(invitation, continuousNow);
            cachedQRInvitation_ = invitation;
            issued = std::move(invitation);
        } catch (const std::exception&) {
            cachedQRInvitation_.reset();
            return std::nullopt;
        }
    }
    host_.recordDiagnostic("qr", "invitation_issued", "ok", "INFO");
    return issued;
}

void ConnectionListener::revokeQRInvitation() {
    {
        std::lock_guard guard(host_.serviceLock());
        cachedQRInvitation_.reset();
        qrInvitations_.revoke();
    }
    host_.recordDiagnostic("qr", "invitation_revoked", "revoked", "INFO");
}

std::string_view
ConnectionListener::qrInvitationAdmission(std::string_view token,
                                              const std::optional<std::string>& journey) const {
    return qrInvitations_.admissionResult(token, journey, continuousTime_->now());
}

// ---------------------------------------------------------------------------
// Discovery resolve

void ConnectionListener::receiveDiscoveryResolve(const DnsSdWorkspaceIdentityResolve& resolve,
                                                     const ConnectionPointer& connection) {
    const auto route = connection->currentLocalIPv4Route();
    if (!route) {
        host_.recordDiagnostic("discovery", "identity_resolve", "rejected", "WARN", resolve.requestID,
                               {{"reason_code", "accepted_connection_local_route_unavailable"}});
        throw WorkspaceTransportError::closed();
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (!owner_.awaitsDiscoveryResolveLocked(connection->identity()) || !servesPortLocked(route->port)) {
            throw WorkspaceTransportError::closed();
        }
    }
    const auto& deviceID = host_.identity().deviceID;
    resolve.validate(instanceID_, deviceID);
    const auto reply = DnsSdWorkspaceIdentity::make(resolve, deviceID, owner_.displayName(), "macos",
                                                    owner_.hostCapabilities(), route->host, route->port);
    {
        std::lock_guard guard(host_.serviceLock());
        owner_.recordDiscoveryResolveLocked(connection->identity(), resolve);
    }
    connection->send(reply);
    host_.recordDiagnostic("discovery", "identity_resolve", "answered", "INFO", resolve.requestID,
                           {{"local_address", route->host},
                            {"listener_port", platform::decimal(static_cast<std::int64_t>(route->port))},
                            {"reason_code", "accepted_connection_route_bound"}});
}

} // namespace quandrel

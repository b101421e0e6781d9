// What the service does for the connection listener (Listener/): the trust preload,
// the signing identity a QR invitation names, and the discovery resolves kept
// with the pending connections.

#include "Core/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

void WorkspaceService::prepareTrust() {
    trustRegistry_->prepare(false);
}

bool WorkspaceService::canSignInvitations() const {
    return secureChannel_.signer && secureChannel_.canHandshake();
}

std::string WorkspaceService::signingFingerprint() const {
    return SecureChannelV1Identity::fingerprint(secureChannel_.signer->publicKey());
}

bool WorkspaceService::awaitsDiscoveryResolveLocked(ConnectionID connection) const {
    return pendingConnections_.contains(connection) && !pendingDiscoveryResolves_.contains(connection);
}

void WorkspaceService::recordDiscoveryResolveLocked(ConnectionID connection,
                                                              const DnsSdWorkspaceIdentityResolve& resolve) {
    pendingDiscoveryResolves_[connection] = resolve;
}

} // namespace quandrel

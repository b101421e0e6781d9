// What the service does for the listener room (Listener/): the trust preload,
// the signing identity a QR invitation names, and the discovery resolves kept
// with the pending connections.

#include "QuandrelApple/SecureChannelV1/SecureChannelV1Crypto.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::prepareTrust() {
    trustRegistry_->prepare(false);
}

bool MacUnifiedWorkspaceService::canSignInvitations() const {
    return secureChannel_.signer && secureChannel_.canHandshake();
}

std::string MacUnifiedWorkspaceService::signingFingerprint() const {
    return SecureChannelV1Identity::fingerprint(secureChannel_.signer->publicKey());
}

bool MacUnifiedWorkspaceService::awaitsDiscoveryResolveLocked(ConnectionID connection) const {
    return pendingConnections_.contains(connection) && !pendingDiscoveryResolves_.contains(connection);
}

void MacUnifiedWorkspaceService::recordDiscoveryResolveLocked(ConnectionID connection,
                                                              const DnsSdWorkspaceIdentityResolve& resolve) {
    pendingDiscoveryResolves_[connection] = resolve;
}

} // namespace quandrel

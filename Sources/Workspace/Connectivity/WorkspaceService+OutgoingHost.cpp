// What the outgoing request asks of the service (MacUnifiedOutgoingHost): its
// connection becoming the active one.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

bool MacUnifiedWorkspaceService::adoptOutgoingConnectionLocked(
    const ConnectionPointer& connection, MacUnifiedActiveConnectionLifecycle lifecycle,
    std::optional<std::string> peerBindingKey, const std::vector<std::string>& peerCapabilities) {
    if (publisher_->availabilityLocked() == MacUnifiedServiceAvailability::stopped || activeConnection_) {
        return false;
    }
    activeConnection_ = connection;
    activeConnectionLifecycle_ = lifecycle;
    ++activeConnectionGeneration_;
    recentlyEndedWorkspaceLease_.reset();
    recentlyEndedWorkspaceConnectionID_.reset();
    pendingPeerBindingKey_ = std::move(peerBindingKey);
    pendingPeerCapabilities_ = peerCapabilities;
    return true;
}

} // namespace quandrel

// What the outgoing request asks of the service (OutgoingHost): its
// connection becoming the active one.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

bool WorkspaceService::adoptOutgoingConnectionLocked(
    const ConnectionPointer& connection, ActiveConnectionLifecycle lifecycle,
    std::optional<std::string> peerBindingKey, const std::vector<std::string>& peerCapabilities) {
    if (publisher_->availabilityLocked() == ServiceAvailability::stopped || activeConnection_) {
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

// The steps request admission and the pending connections ask of the service:
// its connection table, discovery exchanges and the adoption of a request's
// connection as the active one.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

void WorkspaceService::forgetPendingConnectionLocked(ConnectionID connection) {
    pendingConnections_.erase(connection);
    pendingDiscoveryResolves_.erase(connection);
}

void WorkspaceService::routeIncomingConnectionEvents(const ConnectionPointer& connection) {
    std::weak_ptr<WorkspaceService> weak = weak_from_this();
    routedToTheRooms(connection);
    connection->setHandlers(
        [weak](Bytes payload, WorkspaceConnection::Protection protection,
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
            if (auto service = weak.lock(); service && service->admitIncomingHandshake(from)) {
                service->pendingPlaces_->armFirstRequestDeadline(from);
            }
        });
}

bool WorkspaceService::claimDiscoveryResolveLocked(ConnectionID connection,
                                                             const WorkspaceRequestFrame& request) {
    const auto recorded = pendingDiscoveryResolves_.find(connection);
    if (recorded != pendingDiscoveryResolves_.end()) {
        if (recorded->second.requestID != request.requestID ||
            recorded->second.clientDeviceID != request.clientDeviceID ||
            recorded->second.instanceID != discoveryInstanceID()) {
            return false;
        }
        pendingDiscoveryResolves_.erase(recorded);
    }
    return true;
}

std::string WorkspaceService::qrInvitationAdmission(const std::string& token,
                                                              const std::optional<std::string>& journey) {
    return std::string(connectionListener_->qrInvitationAdmission(token, journey));
}

void WorkspaceService::requestReceivedByCoordinator() {
    if (requestAdmissionAfterReceive_) {
        requestAdmissionAfterReceive_();
    }
}

bool WorkspaceService::adoptIncomingRequestConnection(
    const ConnectionPointer& connection, const WorkspaceRequestFrame& request) {
    std::lock_guard lifecycle(screenStartLifecycleLock_);
    std::lock_guard guard(lock_);
    const auto current = coordinator_->current();
    if (current.requestID != request.requestID || current.clientDeviceID != request.clientDeviceID) {
        return false;
    }
    pendingConnections_.erase(connection->identity());
    activeConnection_ = connection;
    activeConnectionLifecycle_ = ActiveConnectionLifecycle::ready;
    ++activeConnectionGeneration_;
    recentlyEndedWorkspaceLease_.reset();
    recentlyEndedWorkspaceConnectionID_.reset();
    pendingQRInvitationToken_ = request.qrInvitation;
    pendingPeerBindingKey_ = request.clientBindingKey;
    pendingPeerCapabilities_ = request.clientCapabilities;
    frameRejection_->forgetConnectionLocked(connection->identity());
    return true;
}

void WorkspaceService::detachActiveConnectionIfStill(const ConnectionPointer& connection) {
    std::lock_guard lifecycle(screenStartLifecycleLock_);
    bool stillActive = false;
    {
        std::lock_guard guard(lock_);
        stillActive = activeConnection_ == connection;
    }
    if (stillActive) { // adoptions wait for the lifecycle lock held here
        detachActiveConnectionAssumingScreenStartLifecycleLock();
    }
}

} // namespace quandrel

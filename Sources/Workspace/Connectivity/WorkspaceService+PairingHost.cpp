// The steps the pairing desk (Pairing/) asks of the service: the decision lock
// the admission shares, and a workspace's end on the connection and the media.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

std::unique_lock<std::mutex> WorkspaceService::lockRequestDecision() {
    std::unique_lock decision(requestDecisionLock_, std::try_to_lock);
    if (!decision.owns_lock()) {
        if (requestDecisionWaitsForAdmission_) {
            requestDecisionWaitsForAdmission_();
        }
        decision.lock();
    }
    return decision;
}

WorkspaceService::ConnectionPointer
WorkspaceService::beginWorkspaceEndAssumingScreenStartLifecycleLock(
    const DesktopWorkspaceSnapshot& ending) {
    const auto kept = invalidateActiveConnectionAssumingScreenStartLifecycleLock();
    if (screenCoordinator_->snapshot().phase != ScreenPhase::stopped) {
        if (ending.localRole == DesktopWorkspaceRole::host) {
            tellScreenRooms([&](ScreenEvents& room) {
                room.hostedScreenStopsAssumingScreenStartLifecycleLock("workspace_end", kept);
            });
        } else {
            screenCoordinator_->reset();
            emitScreen();
        }
    }
    tellScreenRooms([](ScreenEvents& room) { room.screenGone(); });
    if (const auto lease = ending.lease()) {
        rememberRecentlyEndedWorkspace(*lease, kept);
    }
    return kept;
}

void WorkspaceService::rememberRecentlyEndedWorkspace(const WorkspaceLease& lease,
                                                                const ConnectionPointer& connection) {
    std::lock_guard guard(lock_);
    recentlyEndedWorkspaceLease_ = lease;
    recentlyEndedWorkspaceConnectionID_ =
        connection ? std::optional<ConnectionID>(connection->identity()) : std::nullopt;
}

} // namespace quandrel

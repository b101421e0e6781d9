// The steps the pairing room (Pairing/) asks of the service: the decision lock
// the admission shares, and a workspace's end on the connection and the media.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

std::unique_lock<std::mutex> MacUnifiedWorkspaceService::lockRequestDecision() {
    std::unique_lock decision(requestDecisionLock_, std::try_to_lock);
    if (!decision.owns_lock()) {
        if (requestDecisionWaitsForAdmission_) {
            requestDecisionWaitsForAdmission_();
        }
        decision.lock();
    }
    return decision;
}

MacUnifiedWorkspaceService::ConnectionPointer
MacUnifiedWorkspaceService::beginWorkspaceEndAssumingScreenStartLifecycleLock(
    const MacDesktopWorkspaceSnapshot& ending) {
    const auto kept = invalidateActiveConnectionAssumingScreenStartLifecycleLock();
    if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
        if (ending.localRole == MacDesktopWorkspaceRole::host) {
            tellScreenRooms([&](MacUnifiedScreenEvents& room) {
                room.hostedScreenStopsAssumingScreenStartLifecycleLock("workspace_end", kept);
            });
        } else {
            screenCoordinator_->reset();
            emitScreen();
        }
    }
    tellScreenRooms([](MacUnifiedScreenEvents& room) { room.screenGone(); });
    if (const auto lease = ending.lease()) {
        rememberRecentlyEndedWorkspace(*lease, kept);
    }
    return kept;
}

void MacUnifiedWorkspaceService::rememberRecentlyEndedWorkspace(const MacWorkspaceLease& lease,
                                                                const ConnectionPointer& connection) {
    std::lock_guard guard(lock_);
    recentlyEndedWorkspaceLease_ = lease;
    recentlyEndedWorkspaceConnectionID_ =
        connection ? std::optional<ConnectionID>(connection->identity()) : std::nullopt;
}

} // namespace quandrel

// Stopping every feature operation of the workspace at once: when the workspace
// is no longer active, when the service stops and before the application quits.
// Nothing is sent to the peer and nothing can fail. Each step runs over the
// registered rooms in their one order (WorkspaceRoom).

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

void WorkspaceService::stopFeatureOperations(bool reset, bool preserveScreenBroadcast) {
    const RoomStop how{preserveScreenBroadcast};
    {
        // No room's own stop (the signature pad's) interleaves; the other locks are
        // taken inside, one at a time.
        std::vector<std::unique_lock<std::mutex>> stopLifecycles;
        forEachRoom([&](WorkspaceRoom& room) {
            if (auto held = room.holdStopLifecycle(); held.owns_lock()) {
                stopLifecycles.push_back(std::move(held));
            }
        });
        forEachRoom([&](WorkspaceRoom& room) { room.endOperations(how); });
        {
            std::lock_guard guard(lock_);
            forEachRoom([](WorkspaceRoom& room) { room.clearLocked(); });
        }
        forEachRoom([](WorkspaceRoom& room) { room.release(); });
        if (reset) {
            featureCoordinator_->reset();
        }
    }
    // The handlers run after every lock is released: one that stops the features
    // again, or ends the workspace, cannot deadlock the stop.
    forEachRoom([&](WorkspaceRoom& room) { room.publishStopped(how); });
    emitFeatures();
}

} // namespace quandrel

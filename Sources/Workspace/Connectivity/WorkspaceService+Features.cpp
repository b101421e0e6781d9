// Stopping every feature operation of the workspace at once: when the workspace
// is no longer active, when the service stops and before the application quits.
// Nothing is sent to the peer and nothing can fail. Each step runs over the
// registered rooms in their one order (MacUnifiedWorkspaceRoom).

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::stopFeatureOperations(bool reset, bool preserveScreenBroadcast) {
    const MacUnifiedRoomStop how{preserveScreenBroadcast};
    {
        // No room's own stop (the signature pad's) interleaves; the other locks are
        // taken inside, one at a time.
        std::vector<std::unique_lock<std::mutex>> stopLifecycles;
        forEachRoom([&](MacUnifiedWorkspaceRoom& room) {
            if (auto held = room.holdStopLifecycle(); held.owns_lock()) {
                stopLifecycles.push_back(std::move(held));
            }
        });
        forEachRoom([&](MacUnifiedWorkspaceRoom& room) { room.endOperations(how); });
        {
            std::lock_guard guard(lock_);
            forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.clearLocked(); });
        }
        forEachRoom([](MacUnifiedWorkspaceRoom& room) { room.release(); });
        if (reset) {
            featureCoordinator_->reset();
        }
    }
    // The handlers run after every lock is released: one that stops the features
    // again, or ends the workspace, cannot deadlock the stop.
    forEachRoom([&](MacUnifiedWorkspaceRoom& room) { room.publishStopped(how); });
    emitFeatures();
}

} // namespace quandrel

// What the frame rejection asks of the service (FrameRejectionHost): a
// refused frame of the workspace that just ended is absorbed.

#include "Workspace/Connectivity/WorkspaceService.hpp"

namespace quandrel {

bool WorkspaceService::absorbFrameAfterRecentEnd(const std::exception& error,
                                                           const ConnectionPointer& connection) {
    std::optional<WorkspaceLease> lease;
    bool sameConnection = false;
    {
        std::lock_guard guard(lock_);
        lease = recentlyEndedWorkspaceLease_;
        sameConnection = recentlyEndedWorkspaceConnectionID_ == connection->identity();
    }
    if (!shouldAbsorbRecentlyEndedWorkspaceError(error, lease, sameConnection)) {
        return false;
    }
    std::optional<std::string> correlation = lease->requestID;
    recordDiagnostic("workspace", "frame", "stale_after_end_ignored", "INFO", correlation);
    return true;
}

} // namespace quandrel

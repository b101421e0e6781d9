#pragma once

// What the camera tab shows. An ended camera result (stopped, denied, failed) stays
// in the service's snapshot until another operation begins; once the user has moved
// between the workspace tabs, that same result in that same workspace is shown as
// the idle camera state. View state of the workspace tabs: main thread only.

#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <optional>

namespace quandrel {

struct CameraPagePresentation {
    std::optional<CameraSnapshot> dismissedResult; // the ended result the user moved away from
    std::optional<WorkspaceLease> dismissedLease;         // the workspace it was dismissed in

    // Called on every tab change, whichever tab is left or entered. Records an ended
    // result seen inside a workspace; anything else keeps the earlier dismissal.
    void leaveOrEnterPage(const CameraSnapshot& snapshot,
                          const std::optional<WorkspaceLease>& lease);

    // The snapshot the camera tab draws: idle for the dismissed result in its own
    // workspace, the snapshot itself otherwise.
    CameraSnapshot displayed(const CameraSnapshot& snapshot,
                                       const std::optional<WorkspaceLease>& lease) const;

    bool operator==(const CameraPagePresentation&) const = default;
};

} // namespace quandrel

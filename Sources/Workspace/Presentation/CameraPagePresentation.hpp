#pragma once

// What the camera tab shows. An ended camera result (stopped, denied, failed) stays
// in the service's snapshot until another operation begins; once the user has moved
// between the workspace tabs, that same result in that same workspace is shown as
// the idle camera state. View state of the workspace tabs: main thread only.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <optional>

namespace quandrel {

struct MacCameraPagePresentation {
    std::optional<MacUnifiedCameraSnapshot> dismissedResult; // the ended result the user moved away from
    std::optional<MacWorkspaceLease> dismissedLease;         // the workspace it was dismissed in

    // Called on every tab change, whichever tab is left or entered. Records an ended
    // result seen inside a workspace; anything else keeps the earlier dismissal.
    void leaveOrEnterPage(const MacUnifiedCameraSnapshot& snapshot,
                          const std::optional<MacWorkspaceLease>& lease);

    // The snapshot the camera tab draws: idle for the dismissed result in its own
    // workspace, the snapshot itself otherwise.
    MacUnifiedCameraSnapshot displayed(const MacUnifiedCameraSnapshot& snapshot,
                                       const std::optional<MacWorkspaceLease>& lease) const;

    bool operator==(const MacCameraPagePresentation&) const = default;
};

} // namespace quandrel

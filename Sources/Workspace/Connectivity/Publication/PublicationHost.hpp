#pragma once

// What the workspace publisher needs of the service beyond the room host's basics:
// the viewer's snapshot, and the service's steps a new workspace state sets off
// (the features stopped or kept, the active workspace begun).
//
// The service implements it and outlives the publisher.

#include "Workspace/Viewer/Viewer.hpp"

#include <string>
#include <vector>

namespace quandrel {

class PublicationHost {
public:
    virtual ViewerCoordinator& viewerCoordinator() const = 0;
    // A state other than active: the feature operations stop (a recovering one keeps
    // a retained screen broadcast). Takes its locks itself.
    virtual void stopFeaturesForWorkspaceState(bool recovering) = 0;
    // Under serviceLock(): the workspace became active; the capabilities its peer announced.
    virtual std::vector<std::string> beginActiveWorkspaceLocked() = 0;

protected:
    ~PublicationHost() = default;
};

} // namespace quandrel

#pragma once

// What the viewer room asks of the service beyond the basics
// (WorkspaceRoomHost): the screen start lifecycle lock, the peer's
// capabilities, and the screen and viewer publications. The hosted stream of a
// mobile viewer's lifecycle and the screen's stop are the screen room's, reached by
// the events and queries of Rooms/ScreenEvents.hpp. The service
// implements it.

#include "Workspace/Viewer/Viewer.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace quandrel {

class ViewerRoomHost {
public:
    // Taken before serviceLock(), never under it: a screen start, a stop and the
    // connection's changes do not interleave.
    virtual std::mutex& screenStartLifecycleLock() const = 0;
    // Under serviceLock(): the capabilities the peer announced.
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
    // Publish the screen and viewer snapshots; call them with no lock of the service held.
    virtual void emitScreen() = 0;
    virtual void emitViewer() = 0;
    virtual ViewerCoordinator& viewerCoordinator() const = 0;

protected:
    ~ViewerRoomHost() = default;
};

} // namespace quandrel

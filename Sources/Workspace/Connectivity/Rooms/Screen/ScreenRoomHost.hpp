#pragma once

// What the screen room asks of the service beyond the basics
// (WorkspaceRoomHost): the screen start lifecycle lock, the active
// connection's lifecycle, the peer's capabilities, the screen and
// viewer publications, and the end of a screen operation told to every room. What
// the viewer and control rooms do when a screen changes they do on the events of
// Rooms/ScreenEvents.hpp, raised through tellScreenRooms(); whether a peer's
// camera comes in is the camera room's answer to a query there. The service implements it.

#include "Workspace/Connectivity/Basics/WorkspaceServiceTypes.hpp"
#include "Workspace/Viewer/Viewer.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class ScreenRoomHost {
public:
    // Taken before serviceLock(), never under it: a screen start, a stop and the
    // connection's changes do not interleave. The main road takes it too.
    virtual std::mutex& screenStartLifecycleLock() const = 0;
    // Under serviceLock(): the active connection's lifecycle and generation, and
    // the capabilities the peer announced.
    virtual std::optional<ActiveConnectionLifecycle> activeConnectionLifecycleLocked() const = 0;
    virtual std::uint64_t activeConnectionGenerationLocked() const = 0;
    virtual std::vector<std::string> peerCapabilitiesLocked() const = 0;
    // Publish the screen and viewer snapshots; call them with no lock of the service held.
    virtual void emitScreen() = 0;
    virtual void emitViewer() = 0;
    virtual ViewerCoordinator& viewerCoordinator() const = 0;
    // Tells every room that the screen operation ended: what rides on it (a
    // signature pad) stops, telling the peer. Takes its locks itself.
    virtual void announceScreenOperationEnded(const std::string& screenOperationID) = 0;

protected:
    ~ScreenRoomHost() = default;
};

} // namespace quandrel

#pragma once

// What the control room asks of the service beyond the basics
// (WorkspaceRoomHost): whether another room holds the pointer, and the
// end of a screen operation told to the rooms that ride on it. The service
// implements both over its registered rooms (WorkspaceRoom), so this room
// names no other; the display the hosted screen shows is the screen room's answer
// to a query of Rooms/ScreenEvents.hpp (askScreenRooms()).

#include <string>

namespace quandrel {

class ControlRoomHost {
public:
    // Whether another room holds the pointer for itself now (a signature being taken).
    virtual bool pointerHeldByAnotherRoom() const = 0;
    // Tells every room that the screen operation ended: what rides on it stops,
    // telling the peer. Takes its locks itself.
    virtual void announceScreenOperationEnded(const std::string& screenOperationID) = 0;

protected:
    ~ControlRoomHost() = default;
};

} // namespace quandrel

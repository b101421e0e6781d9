#pragma once

// The service's rooms, in one order. The service holds one of each type in this
// list (WorkspaceService::rooms_), builds them in this order, runs every
// lifecycle step (Rooms/WorkspaceRoom.hpp) over them in this order and
// hands each registered feature frame to the one of them whose receive() takes it.
//
// The list is not kept by hand: it is the rooms whose place matters, first and in
// their order (below), then the room of each registered feature
// (Features/FeatureRegistry.hpp) in the registry's case order, skipping
// those placed already. Each room's header says which feature it serves
// (Rooms/RoomFor.hpp), and the build includes every room's header
// (Rooms/<Feature>/<Feature>Room.hpp, found by the module's
// CMakeLists.txt), so a new feature's room is listed by its folder and that one
// line of its header: nothing here changes. It is built with the service as its
// hosts, (host) or (host, roomHost); a room that needs more than that is built in
// the service's constructor (WorkspaceService.cpp, makeRoom).

#include "RoomHeaders.hpp" // generated: every Rooms/*/*Room.hpp
#include "Workspace/Connectivity/RoomSet.hpp"
#include "Workspace/Connectivity/Rooms/Camera/CameraRoom.hpp"
#include "Workspace/Connectivity/Rooms/Screen/ScreenRoom.hpp"
#include "Workspace/Connectivity/Rooms/Viewer/ViewerRoom.hpp"
#include "Workspace/Features/FeatureRegistry.hpp"

namespace quandrel {

// The rooms whose place matters, in their order: the camera keeps a broadcast the
// screen's loss step must see, the screen stops before the viewer closes. The screen
// and the viewer serve no registered feature (they take the workspace channel's
// frames); the camera's registration has words only.
using WorkspaceFirstRooms =
    RoomOrder<CameraRoom, ScreenRoom, ViewerRoom>;

using WorkspaceRoomOrder =
    RoomsOf<WorkspaceFirstRooms, FeatureRegistry::FrameOrder>;
using WorkspaceRooms = RoomSetOf<WorkspaceRoomOrder>::type;

} // namespace quandrel

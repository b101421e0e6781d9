#pragma once

// The service's feature rooms, listed once. The service holds one of each type in
// this list (MacUnifiedWorkspaceService::rooms_), builds them in this order, runs
// every lifecycle step (Rooms/MacUnifiedWorkspaceRoom.hpp) over them in this order
// and hands each registered feature frame to the one of them whose receive() takes
// it. The order: the camera keeps a broadcast the screen's loss step must see, the
// screen stops before the viewer closes.
//
// A new room adds its header and its name here. It is built with the service as its
// hosts, (host) or (host, roomHost); a room that needs more than that is built in the
// service's constructor (MacUnifiedWorkspaceService.cpp, makeRoom).

#include "QuandrelMacUnified/Connectivity/Rooms/Camera/MacUnifiedCameraRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Clipboard/MacUnifiedClipboardRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Control/MacUnifiedControlRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Files/MacUnifiedFilesRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedWorkspaceRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Screen/MacUnifiedScreenRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/SignaturePad/MacUnifiedSignaturePadRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Support/MacUnifiedSupportRoom.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Viewer/MacUnifiedViewerRoom.hpp"

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quandrel {

// One room of each type, each reached by its type.
template <class... Rooms> class MacUnifiedRoomSet {
public:
    MacUnifiedRoomSet() = default;
    MacUnifiedRoomSet(const MacUnifiedRoomSet&) = delete;
    MacUnifiedRoomSet& operator=(const MacUnifiedRoomSet&) = delete;
    // The last of the list goes first.
    ~MacUnifiedRoomSet() { releaseAll(); }

    // Builds every room in the list's order: make(std::type_identity<Room>{}) gives a
    // std::unique_ptr<Room>.
    template <class Make> void build(Make&& make) {
        ((slot<Rooms>() = make(std::type_identity<Rooms>{})), ...);
    }

    template <class Room> Room& get() const { return *std::get<std::unique_ptr<Room>>(rooms_); }

    // Runs step(MacUnifiedWorkspaceRoom&) over every room in the list's order.
    template <class Step> void forEach(Step&& step) const {
        (step(static_cast<MacUnifiedWorkspaceRoom&>(get<Rooms>())), ...);
    }
    // Every room, in the list's order (for the dispatch's choice by receive()).
    std::tuple<Rooms*...> all() const { return {&get<Rooms>()...}; }

    // Lets one room go before the others.
    template <class Room> void release() { slot<Room>().reset(); }
    void releaseAll() { releaseFromLast(std::index_sequence_for<Rooms...>{}); }

private:
    template <std::size_t... I> void releaseFromLast(std::index_sequence<I...>) {
        (std::get<sizeof...(Rooms) - 1 - I>(rooms_).reset(), ...);
    }
    template <class Room> std::unique_ptr<Room>& slot() { return std::get<std::unique_ptr<Room>>(rooms_); }

    std::tuple<std::unique_ptr<Rooms>...> rooms_;
};

using MacUnifiedWorkspaceRooms =
    MacUnifiedRoomSet<MacUnifiedCameraRoom, MacUnifiedScreenRoom, MacUnifiedViewerRoom, MacUnifiedFilesRoom,
                      MacUnifiedClipboardRoom, MacUnifiedControlRoom, MacUnifiedSignaturePadRoom,
                      MacUnifiedSupportRoom>;

} // namespace quandrel

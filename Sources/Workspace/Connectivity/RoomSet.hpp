#pragma once

// The service's rooms as one type list (RoomSet), and how that list is
// made from the rooms whose place matters and the feature registry
// (RoomsOf). The list itself is WorkspaceRooms.hpp.

#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Features/FeatureRegistration.hpp"

#include <cstddef>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quandrel {

// Room types in one order.
template <class... Rooms> struct RoomOrder {};

namespace RoomListing {

template <class... Rooms> inline constexpr bool distinct = true;
template <class Room, class... Others>
inline constexpr bool distinct<Room, Others...> =
    !(std::is_same_v<Room, Others> || ...) && distinct<Others...>;

template <class Feature>
concept Served = requires {
    typename RoomFor<Feature>::type;
};

template <class Room, class Frame>
concept Receives = requires(Room& room, const Frame& frame) {
    room.receive(frame);
};

template <class Room, class Cases> inline constexpr bool receivesAll = false;
template <class Room, class... Frames>
inline constexpr bool receivesAll<Room, FrameCases<Frames...>> = (Receives<Room, Frames> && ...);

// A feature with frames has a room, and that room receives every one of them; a
// feature without frames (its words only) needs none.
template <class Feature> constexpr bool hasItsRoom() {
    if constexpr (Served<Feature>) {
        return receivesAll<typename RoomFor<Feature>::type, typename Feature::Frames>;
    } else {
        return std::is_same_v<typename Feature::Frames, FrameCases<>>;
    }
}

template <class List> inline constexpr bool everyFeatureHasItsRoom = false;
template <class... Features>
inline constexpr bool everyFeatureHasItsRoom<FeatureList<Features...>> = (hasItsRoom<Features>() &&
                                                                                    ...);

// Instantiated once a feature, so that a failure names the feature.
template <class Feature> struct Checked {
    static_assert(hasItsRoom<Feature>(),
                  "a registered feature with frames needs a room that receives them: the room's header "
                  "specializes RoomFor<Feature> (Connectivity/Rooms/RoomFor.hpp)");
    using type = Feature;
};

// The order with the feature's room at its end, unless it has none or is placed already.
template <class Order, class Feature> struct WithRoomOf { using type = Order; };
template <class... Placed, Served Feature> struct WithRoomOf<RoomOrder<Placed...>, Feature> {
    using Room = typename RoomFor<Feature>::type;
    using type = std::conditional_t<(std::is_same_v<Room, Placed> || ...), RoomOrder<Placed...>,
                                    RoomOrder<Placed..., Room>>;
};

template <class Order, class... Features> struct Append { using type = Order; };
template <class Order, class Feature, class... Rest>
struct Append<Order, Feature, Rest...>
    : Append<typename WithRoomOf<Order, typename Checked<Feature>::type>::type, Rest...> {};

template <class First, class Features> struct Listed;
template <class... First, class... Features>
struct Listed<RoomOrder<First...>, FeatureList<Features...>> {
    static_assert(distinct<First...>, "a room is placed once");
    using type = typename Append<RoomOrder<First...>, Features...>::type;
};

} // namespace RoomListing

// The rooms of `First`, in their order, then the room of each feature of `Features`
// (a FeatureList) in its order, each room once.
template <class First, class Features>
using RoomsOf = typename RoomListing::Listed<First, Features>::type;

// One room of each type, each reached by its type.
template <class... Rooms> class RoomSet {
    static_assert((std::is_base_of_v<WorkspaceRoom, Rooms> && ...),
                  "every room has the lifecycle steps (Rooms/WorkspaceRoom.hpp)");
    static_assert(RoomListing::distinct<Rooms...>, "one room of each type");

public:
    RoomSet() = default;
    RoomSet(const RoomSet&) = delete;
    RoomSet& operator=(const RoomSet&) = delete;
    // The last of the list goes first.
    ~RoomSet() { releaseAll(); }

    // Builds every room in the list's order: make(std::type_identity<Room>{}) gives a
    // std::unique_ptr<Room>.
    template <class Make> void build(Make&& make) {
        ((slot<Rooms>() = make(std::type_identity<Rooms>{})), ...);
    }

    template <class Room> Room& get() const { return *std::get<std::unique_ptr<Room>>(rooms_); }

    // Runs step(WorkspaceRoom&) over every room in the list's order.
    template <class Step> void forEach(Step&& step) const {
        (step(static_cast<WorkspaceRoom&>(get<Rooms>())), ...);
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

template <class Order> struct RoomSetOf;
template <class... Rooms> struct RoomSetOf<RoomOrder<Rooms...>> {
    using type = RoomSet<Rooms...>;
};

} // namespace quandrel

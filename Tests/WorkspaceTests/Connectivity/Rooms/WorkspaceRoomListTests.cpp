// The service's room list is made, not kept: the rooms whose place matters, then the
// room each registered feature's header names, in the registry's order. These tests
// read the list the product builds (its order, and one receiving room for every
// registered frame), and the listing's rules on a small registry of their own.

#include "Workspace/Connectivity/WorkspaceRooms.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <variant>
#include <vector>

namespace quandrel::testing {
namespace {

// A type's name without the namespaces, for readable failures.
template <class Type> std::string shortTypeName() {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> full(
        abi::__cxa_demangle(typeid(Type).name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 ? full.get() : typeid(Type).name();
    return name.substr(name.rfind("::") == std::string::npos ? 0 : name.rfind("::") + 2);
}

template <class Order> struct NamesOf;
template <class... Rooms> struct NamesOf<RoomOrder<Rooms...>> {
    static std::vector<std::string> get() { return {shortTypeName<Rooms>()...}; }
};
template <class Order> std::vector<std::string> roomNames() {
    return NamesOf<Order>::get();
}

// The frames of `Variant` that not exactly one room of `Order` receives, with the count.
template <class Variant, class Order> struct FramesWithoutOneRoom;
template <class... Frames, class... Rooms>
struct FramesWithoutOneRoom<std::variant<Frames...>, RoomOrder<Rooms...>> {
    static std::vector<std::string> get() {
        std::vector<std::string> found;
        const auto check = [&]<class Frame>(std::type_identity<Frame>) {
            const int receivers = (0 + ... + int(RoomListing::Receives<Rooms, Frame>));
            if (receivers != 1) {
                found.push_back(shortTypeName<Frame>() + " x" + std::to_string(receivers));
            }
        };
        (check(std::type_identity<Frames>{}), ...);
        return found;
    }
};

// The features of the list whose frames the room their header names does not receive.
template <class List> struct FeaturesWithoutTheirRoom;
template <class... Features> struct FeaturesWithoutTheirRoom<FeatureList<Features...>> {
    static std::vector<std::string> get() {
        std::vector<std::string> found;
        ((RoomListing::hasItsRoom<Features>() ? void()
                                                        : found.push_back(shortTypeName<Features>())),
         ...);
        return found;
    }
};

TEST(WorkspaceRoomList, IsTheFirstRoomsThenEachFeaturesRoomInCaseOrder) {
    // The camera serves a registered feature (words only) but is placed first; the
    // clipboard and files rooms come in the registry's case order. A feature
    // registered later adds its room after these.
    const std::vector<std::string> existing = {"CameraRoom",       "ScreenRoom",
                                               "ViewerRoom",       "ClipboardRoom",
                                               "FilesRoom",        "ControlRoom",
                                               "SignaturePadRoom", "SupportRoom"};
    const auto listed = roomNames<WorkspaceRoomOrder>();
    ASSERT_GE(listed.size(), existing.size()) << ::testing::PrintToString(listed);
    EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.begin() + std::ssize(existing)), existing);
    EXPECT_TRUE(
        (std::is_same_v<WorkspaceRooms, RoomSetOf<WorkspaceRoomOrder>::type>));
}

TEST(WorkspaceRoomList, GivesEveryRegisteredFrameExactlyOneRoomTheOneItsFeatureNames) {
    EXPECT_EQ((FramesWithoutOneRoom<FeatureFrame, WorkspaceRoomOrder>::get()),
              std::vector<std::string>{});
    EXPECT_EQ(FeaturesWithoutTheirRoom<FeatureRegistry::FrameOrder>::get(),
              std::vector<std::string>{});
    EXPECT_TRUE(RoomListing::everyFeatureHasItsRoom<FeatureRegistry::FrameOrder>);
    EXPECT_TRUE(RoomListing::everyFeatureHasItsRoom<FeatureRegistry::WordOrder>);
}

// A registry of its own: frames, features and rooms that only these tests know.
namespace roomlist {

struct PingFrame {};
struct PongFrame {};
struct EchoFrame {};
struct Ping {
    using Frames = FrameCases<PingFrame, PongFrame>;
};
struct Echo {
    using Frames = FrameCases<EchoFrame>;
};
struct EchoAgain { // served by the echo room as well
    using Frames = FrameCases<EchoFrame>;
};
struct WordsOnly { // served by a room placed first, as the camera is
    using Frames = FrameCases<>;
};
struct Unserved {
    using Frames = FrameCases<EchoFrame>;
};
struct UnservedWordsOnly {
    using Frames = FrameCases<>;
};
struct Misserved { // names the echo room, which does not take its pong
    using Frames = FrameCases<EchoFrame, PongFrame>;
};

struct LeadRoom final : WorkspaceRoom {};
struct SecondRoom final : WorkspaceRoom {};
struct PingRoom final : WorkspaceRoom {
    bool receive(const PingFrame&) { return true; }
    bool receive(const PongFrame&) { return true; }
};
struct EchoRoom final : WorkspaceRoom {
    bool receive(const EchoFrame&) { return true; }
};

} // namespace roomlist

} // namespace
} // namespace quandrel::testing

namespace quandrel {
template <> struct RoomFor<testing::roomlist::Ping> { using type = testing::roomlist::PingRoom; };
template <> struct RoomFor<testing::roomlist::Echo> { using type = testing::roomlist::EchoRoom; };
template <> struct RoomFor<testing::roomlist::EchoAgain> {
    using type = testing::roomlist::EchoRoom;
};
template <> struct RoomFor<testing::roomlist::WordsOnly> {
    using type = testing::roomlist::LeadRoom;
};
template <> struct RoomFor<testing::roomlist::Misserved> {
    using type = testing::roomlist::EchoRoom;
};
} // namespace quandrel

namespace quandrel::testing {
namespace {

namespace roomlist {

using First = RoomOrder<LeadRoom, SecondRoom>;

TEST(WorkspaceRoomList, PlacesEachRoomOnceAfterTheFirstInFeatureOrder) {
    // Feature order decides, not the rooms': echo's room before ping's.
    EXPECT_EQ((roomNames<RoomsOf<
                   First, FeatureList<Echo, WordsOnly, Ping, EchoAgain, UnservedWordsOnly>>>()),
              (std::vector<std::string>{"LeadRoom", "SecondRoom", "EchoRoom", "PingRoom"}));
    EXPECT_EQ((roomNames<RoomsOf<First, FeatureList<Ping, Echo>>>()),
              (std::vector<std::string>{"LeadRoom", "SecondRoom", "PingRoom", "EchoRoom"}));
    EXPECT_EQ((roomNames<RoomsOf<RoomOrder<>, FeatureList<WordsOnly, Ping>>>()),
              (std::vector<std::string>{"LeadRoom", "PingRoom"}));
}

TEST(WorkspaceRoomList, RefusesAFeatureWithFramesAndNoRoomThatReceivesThemAll) {
    namespace Listing = RoomListing;
    EXPECT_TRUE(
        (Listing::everyFeatureHasItsRoom<FeatureList<Ping, Echo, WordsOnly, UnservedWordsOnly>>));
    EXPECT_FALSE((Listing::everyFeatureHasItsRoom<FeatureList<Ping, Unserved>>));
    EXPECT_FALSE((Listing::everyFeatureHasItsRoom<FeatureList<Misserved, Echo>>));
    EXPECT_EQ((FeaturesWithoutTheirRoom<FeatureList<Ping, Unserved, Echo, Misserved>>::get()),
              (std::vector<std::string>{"Unserved", "Misserved"}));
}

// Rooms that write down what happens to them.
template <int Number> struct LoggedRoom final : WorkspaceRoom {
    explicit LoggedRoom(std::vector<std::string>& log) : log_(log) { log_.push_back("build " + name()); }
    ~LoggedRoom() { log_.push_back("release " + name()); }
    LoggedRoom(const LoggedRoom&) = delete;
    LoggedRoom& operator=(const LoggedRoom&) = delete;
    void forgetSession() override { log_.push_back("step " + name()); }
    static std::string name() { return std::to_string(Number); }

private:
    std::vector<std::string>& log_;
};

TEST(WorkspaceRoomList, BuildsAndStepsInListOrderAndReleasesTheLastFirst) {
    std::vector<std::string> log;
    {
        RoomSet<LoggedRoom<1>, LoggedRoom<2>, LoggedRoom<3>> rooms;
        rooms.build([&]<class Room>(std::type_identity<Room>) { return std::make_unique<Room>(log); });
        rooms.forEach([](WorkspaceRoom& room) { room.forgetSession(); });
        rooms.release<LoggedRoom<2>>(); // one let go before the others
    }
    EXPECT_EQ(log, (std::vector<std::string>{"build 1", "build 2", "build 3", "step 1", "step 2", "step 3",
                                             "release 2", "release 3", "release 1"}));
}

} // namespace roomlist
} // namespace
} // namespace quandrel::testing

#include "HarnessKit/ClientShell/DashboardLaneStates.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace dashboard_lane_states_tests {
namespace {

WindowsDemoVisibleLane laneNamed(std::string name, std::string surface = "s") {
    return {std::move(name), "Visible", std::move(surface), "cmd"};
}

TEST(DashboardLaneStates, LookupsByExactName) {
    const auto lanes = DemoVisibleLanesState::ready(std::vector<WindowsDemoVisibleLane>{
        laneNamed("Pairing", "first"), laneNamed("Pairing", "second"), laneNamed("Caf\u00e9", "composed")});
    struct Row {
        const char* name;
        std::optional<std::string> surface;
    };
    const std::vector<Row> rows = {
        {"Pairing", "first"},                                   // duplicates: the first wins
        {"pairing", std::nullopt},                              // letter case counts
        {"Pairing ", std::nullopt},                             // nothing trimmed
        {"", std::nullopt},         {"Cafe\u0301", "composed"}, // decomposed equals composed
    };
    for (const auto& row : rows) {
        const auto found = lanes.lane(row.name);
        EXPECT_EQ(found ? std::optional(found->surface) : std::nullopt, row.surface) << row.name;
    }
    EXPECT_FALSE(DemoVisibleLanesState::idle().lane("Pairing"));

    WindowsDemoPackage package;
    package.dashboardActions = {{"Start", "Ready", "Starts.", {"a", "b"}}, {"Start", "Later", "Second.", {}}};
    const auto actions = DashboardActionsState::ready(package);
    EXPECT_EQ(actions.actionCount(), 2);
    EXPECT_EQ(actions.action("Start"), (DashboardActionState{"Start", "Ready", "Starts.", {"a", "b"}}));
    EXPECT_FALSE(actions.action("start"));
    EXPECT_FALSE(DashboardActionsState::idle().action("Start"));
}

TEST(DashboardLaneStates, EmptyPackagesEqualIdle) {
    const WindowsDemoPackage empty;
    EXPECT_EQ(DashboardActionsState::ready(empty), DashboardActionsState::idle());
    EXPECT_EQ(DashboardActionsState::idle().actionCount(), 0);
    EXPECT_EQ(DemoVisibleLanesState::ready(empty), DemoVisibleLanesState::idle());
    EXPECT_EQ(DemoVisibleLanesState::idle().laneCount(), 0);

    WindowsDemoPackage package;
    package.mvpVisibleLanes = {laneNamed("B"), laneNamed("A"), laneNamed("B")};
    const auto lanes = DemoVisibleLanesState::ready(package);
    ASSERT_EQ(lanes.laneCount(), 3);
    EXPECT_EQ(lanes.lanes[0].name, "B");
    EXPECT_EQ(lanes.lanes[1].name, "A");
    EXPECT_EQ(lanes.lanes[2], (DemoVisibleLaneState{"B", "Visible", "s", "cmd"}));
}

TEST(DashboardLaneStates, RealDisplayLiveLane) {
    WindowsDashboardStatus status;
    status.displayPreview = {"Ready", "Live display.", "sample", "transport", "capture", "live-serve"};
    status.mvpVisibleLanes.lanes = {laneNamed("real display live"), laneNamed("Other")};
    try {
        (void)DashboardRealDisplayLiveState::from(status);
        ADD_FAILURE();
    } catch (const WindowsDashboardLiveRealDisplayConsumerError& error) {
        EXPECT_EQ(error, WindowsDashboardLiveRealDisplayConsumerError::missingRealDisplayLiveLane());
        EXPECT_STREQ(error.what(), "Missing Windows Dashboard Real display live lane");
    }
    status.mvpVisibleLanes.lanes.push_back(laneNamed("Real display live", "live surface"));
    status.mvpVisibleLanes.lanes.push_back(laneNamed("Real display live", "later"));
    EXPECT_EQ(DashboardRealDisplayLiveState::from(status),
              (DashboardRealDisplayLiveState{"Ready",
                                             "Live display.",
                                             "live-serve",
                                             {"Real display live", "Visible", "live surface", "cmd"}}));
    status.displayPreview = {};
    EXPECT_EQ(DashboardRealDisplayLiveState::from(status).command, "");
}

TEST(DashboardLaneStates, CaptureAndPairingEndpointCopies) {
    WindowsDemoRealDisplayCapture capture;
    capture.marker = "marker";
    capture.summary = "summary";
    capture.log = "not carried";
    capture.command = "capture";
    capture.appleNext = "next";
    capture.frame = {"s", "t", 3, 1, 1, "h264", "nv12", 99, "abc"};
    const auto state = RealDisplayCaptureState::from(capture);
    EXPECT_EQ(state,
              (RealDisplayCaptureState{
                  "marker", "capture", "summary", "next", {"s", "t", 3, 1, 1, "h264", "nv12", 99, "abc"}}));
    EXPECT_EQ(state.frame.dimensions(), "1x1");
    auto negative = state.frame;
    negative.width = -2;
    negative.height = 1080;
    EXPECT_EQ(negative.dimensions(), "-2x1080");

    EXPECT_EQ(DemoPairingEndpointState::from({"sum", "_quandrel._tcp", "pc", "port-one", "dev", "0.1"}),
              (DemoPairingEndpointState{"sum", "_quandrel._tcp", "pc", "port-one", "dev", "0.1"}));
}

} // namespace
} // namespace dashboard_lane_states_tests
} // namespace quandrel

#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/ConsumerTestSupport.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mvp_demo_package_consumer_tests {
namespace {

using platform::Json;
using E = DemoPackageConsumerError;
using R = DemoPackageConsumerSmokeReportError;

const std::string_view& document = DemoPackageConsumer::fixtureJSON;

Json lane(const char* name, const char* status) {
    return Json{{"name", name}, {"status", status}, {"source", "s"}, {"commandLane", "c"}};
}

TEST(DemoPackageConsumer, EmbeddedPackageReachesTheShell) {
    const auto result = DemoPackageConsumer::run();
    const auto& readiness = result.readiness;
    EXPECT_EQ(readiness.overallStatus, "ready");
    EXPECT_EQ(readiness.laneStatuses,
              (std::map<std::string, std::string>{{"pairing", "prelive_ready"},
                                                  {"clipboard_sharing", "artifact_ready"},
                                                  {"display_preview", "sample_frame_ready"},
                                                  {"display_transport", "sample_tcp_ready"}}));
    EXPECT_EQ(readiness.visibleLaneCount(), 4);
    EXPECT_EQ(readiness.visibleLaneStatuses.at("Display transport"), "Visible");
    EXPECT_NE(readiness.visibleLaneCommands.at("Pairing").find("pairing-tcp-loopback-smoke"),
              std::string::npos);
    EXPECT_EQ(readiness.commandLanes, (std::vector<std::string>{"Pairing", "Clipboard sharing",
                                                                "Display preview", "Display transport"}));
    EXPECT_EQ(readiness.dashboardActionCommandCounts,
              (std::map<std::string, std::int64_t>{
                  {"pairing", 1}, {"clipboard_sharing", 1}, {"display_preview", 2}}));
    EXPECT_EQ(readiness.dashboardActionStatuses.at("pairing"), "Ready to listen");
    ASSERT_EQ(readiness.requiredArtifactPaths.size(), 6u);
    EXPECT_EQ(readiness.requiredArtifactPaths.front(), result.package.artifacts.handoffJson);
    EXPECT_EQ(readiness.requiredArtifactPaths.back(), result.package.artifacts.displayFrameServeOnceJson);
    EXPECT_EQ(readiness.liveStopConditions.size(), 3u);
    EXPECT_EQ(readiness.pairingEndpoint, result.package.pairingEndpoint);

    const auto& snapshot = result.snapshot;
    EXPECT_EQ(snapshot.identity.deviceId, "macos-mvp-demo-package-consumer");
    EXPECT_EQ(snapshot.identity.displayName, "macOS MVP Demo Package Consumer");
    EXPECT_EQ(snapshot.dashboardActions.actionCount(), 3);
    EXPECT_EQ(snapshot.mvpVisibleLanes.laneCount(), 4);
    EXPECT_EQ(snapshot.pairingEndpoint, DemoPairingEndpointState::from(result.package.pairingEndpoint));
    EXPECT_EQ(snapshot.readiness.discovery, DiscoveryReadinessState::peerDiscovered);
    EXPECT_EQ(snapshot.readiness.pairing, PairingReadinessState::readyForPairing);
    EXPECT_EQ(snapshot.readiness.peerDisplayName, "Windows MVP Demo Host");
}

TEST(DemoPackageConsumer, RulesInTheirOrderAsATable) {
    const std::string fourLanes =
        R"(["clipboard_sharing": "artifact_ready", "display_preview": "sample_frame_ready", )"
        R"("display_transport": "sample_tcp_ready", )";
    testing::expectConsumerRows<E>(
        document,
        {
            {"marker in lower case", [](Json& d) { d["marker"] = "windows_mvp_demo_package_ok"; },
             E::invalidMarker("windows_mvp_demo_package_ok"),
             "Unexpected Windows MVP demo package marker: windows_mvp_demo_package_ok"},
            {"wrong everywhere reports only its marker",
             [](Json& d) {
                 d["marker"] = "X";
                 d["mvpLanes"] = Json::array();
                 d["demoCommands"] = Json::array();
                 d["mvpVisibleLanes"] = Json::array();
                 d["liveMvpStopConditions"] = Json::array();
                 d["expected"]["commandCount"] = 0;
             },
             E::invalidMarker("X"), "Unexpected Windows MVP demo package marker: X"},
            {"lanes reordered", [](Json& d) { std::reverse(d["mvpLanes"].begin(), d["mvpLanes"].end()); }},
            {"a fifth lane", [](Json& d) { d["mvpLanes"].push_back(lane("extra", "x")); },
             E::invalidLanes({{"pairing", "prelive_ready"},
                              {"clipboard_sharing", "artifact_ready"},
                              {"display_preview", "sample_frame_ready"},
                              {"display_transport", "sample_tcp_ready"},
                              {"extra", "x"}}),
             "Unexpected MVP lane status map: " + fourLanes + R"("extra": "x", "pairing": "prelive_ready"])"},
            {"a missing lane", [](Json& d) { d["mvpLanes"].erase(0); },
             E::invalidLanes({{"clipboard_sharing", "artifact_ready"},
                              {"display_preview", "sample_frame_ready"},
                              {"display_transport", "sample_tcp_ready"}}),
             R"(Unexpected MVP lane status map: ["clipboard_sharing": "artifact_ready", )"
             R"("display_preview": "sample_frame_ready", "display_transport": "sample_tcp_ready"])"},
            {"four lanes with a duplicate never pass as three",
             [](Json& d) { d["mvpLanes"][3] = lane("pairing", "prelive_ready"); },
             E::invalidLanes({{"pairing", "prelive_ready"},
                              {"clipboard_sharing", "artifact_ready"},
                              {"display_preview", "sample_frame_ready"}}),
             R"(Unexpected MVP lane status map: ["clipboard_sharing": "artifact_ready", )"
             R"("display_preview": "sample_frame_ready", "pairing": "prelive_ready"])"},
            {"a fifth lane repeating a name keeps the first status",
             [](Json& d) { d["mvpLanes"].push_back(lane("pairing", "other")); },
             E::invalidLanes({{"pairing", "prelive_ready"},
                              {"clipboard_sharing", "artifact_ready"},
                              {"display_preview", "sample_frame_ready"},
                              {"display_transport", "sample_tcp_ready"}}),
             "Unexpected MVP lane status map: " + fourLanes + R"("pairing": "prelive_ready"])"},
            {"a status with a quote and a line feed is quoted",
             [](Json& d) { d["mvpLanes"][0]["status"] = "say \"hi\"\\\n"; },
             E::invalidLanes({{"pairing", "say \"hi\"\\\n"},
                              {"clipboard_sharing", "artifact_ready"},
                              {"display_preview", "sample_frame_ready"},
                              {"display_transport", "sample_tcp_ready"}}),
             "Unexpected MVP lane status map: " + fourLanes + R"("pairing": "say \"hi\"\\\n"])"},
            {"commandCount 5 with four commands", [](Json& d) { d["expected"]["commandCount"] = 5; },
             E::invalidCommandCount(4), "Expected 4 MVP demo commands, got 4"},
            {"five commands", [](Json& d) { d["demoCommands"].push_back(d["demoCommands"][0]); },
             E::invalidCommandCount(5), "Expected 4 MVP demo commands, got 5"},
            {"two Pairing commands, the first without its fragment",
             [](Json& d) {
                 d["demoCommands"][1] = d["demoCommands"][0];
                 d["demoCommands"][0]["command"] = "pairing-tcp-loopback-smoke";
             },
             E::invalidCommand("Pairing"), "Unexpected MVP demo command for lane: Pairing"},
            {"a command lane in other letter case",
             [](Json& d) { d["demoCommands"][3]["lane"] = "Display Transport"; },
             E::missingCommand("Display transport"), "Missing MVP demo command lane: Display transport"},
            {"summary", [](Json& d) { d["pairingEndpoint"]["summary"] = "Select WIN-DEMO-HOST"; },
             E::invalidPairingEndpointField("summary"), "Unexpected MVP pairing endpoint field: summary"},
            {"port 48223 and a blank", [](Json& d) { d["pairingEndpoint"]["port"] = "48223 "; },
             E::invalidPairingEndpointField("port"), "Unexpected MVP pairing endpoint field: port"},
            {"the protocol label", [](Json& d) { d["pairingEndpoint"]["protocol"] = "0.2"; },
             E::invalidPairingEndpointField("protocol"), "Unexpected MVP pairing endpoint field: protocol"},
            {"three visible lanes", [](Json& d) { d["mvpVisibleLanes"].erase(3); },
             E::invalidVisibleLaneCount(3), "Expected 4 MVP visible lanes, got 3"},
            {"visible lanes reordered",
             [](Json& d) { std::reverse(d["mvpVisibleLanes"].begin(), d["mvpVisibleLanes"].end()); }},
            {"a renamed visible lane", [](Json& d) { d["mvpVisibleLanes"][1]["name"] = "Clipboard"; },
             E::missingVisibleLane("Clipboard sharing"), "Missing MVP visible lane: Clipboard sharing"},
            {"visible in lower case", [](Json& d) { d["mvpVisibleLanes"][0]["status"] = "visible"; },
             E::invalidVisibleLaneStatus("Pairing"), "Unexpected MVP visible lane status: Pairing"},
            {"a blank surface", [](Json& d) { d["mvpVisibleLanes"][2]["surface"] = " \t\n"; },
             E::invalidVisibleLaneSurface("Display preview"),
             "Missing MVP visible lane surface: Display preview"},
            {"a visible lane command without its fragment",
             [](Json& d) { d["mvpVisibleLanes"][0]["command"] = "pairing-listen-once-json"; },
             E::invalidVisibleLaneCommand("Pairing"), "Unexpected MVP visible lane command: Pairing"},
            {"two dashboard actions", [](Json& d) { d["dashboardActions"].erase(0); },
             E::invalidDashboardActionCount(2), "Expected 3 MVP dashboard actions, got 2"},
            {"a missing action", [](Json& d) { d["dashboardActions"][1]["name"] = "clipboard"; },
             E::missingDashboardAction("clipboard_sharing"),
             "Missing MVP dashboard action: clipboard_sharing"},
            {"an action status", [](Json& d) { d["dashboardActions"][0]["status"] = "Ready"; },
             E::invalidDashboardActionStatus("pairing"), "Unexpected MVP dashboard action status: pairing"},
            {"a blank action summary", [](Json& d) { d["dashboardActions"][1]["summary"] = "\u3000"; },
             E::invalidDashboardActionSummary("clipboard_sharing"),
             "Missing MVP dashboard action summary: clipboard_sharing"},
            {"an empty commands list", [](Json& d) { d["dashboardActions"][0]["commands"] = Json::array(); },
             E::invalidDashboardActionCommands("pairing"),
             "Unexpected MVP dashboard action commands: pairing"},
            {"a pairing action naming any subcommand",
             [](Json& d) { d["dashboardActions"][0]["commands"] = Json::array({"anything"}); }},
            {"display-preview commands reversed",
             [](Json& d) {
                 auto& commands = d["dashboardActions"][2]["commands"];
                 std::reverse(commands.begin(), commands.end());
             }},
            {"display-preview commands tripled",
             [](Json& d) {
                 d["dashboardActions"][2]["commands"].push_back(d["dashboardActions"][2]["commands"][0]);
             },
             E::invalidDashboardActionCommands("display_preview"),
             "Unexpected MVP dashboard action commands: display_preview"},
            {"two sample-frame commands",
             [](Json& d) {
                 d["dashboardActions"][2]["commands"][1] = d["dashboardActions"][2]["commands"][0];
             },
             E::invalidDashboardActionCommands("display_preview"),
             "Unexpected MVP dashboard action commands: display_preview"},
            {"a blank handoffJson", [](Json& d) { d["artifacts"]["handoffJson"] = "  "; },
             E::missingArtifact("handoffJson"), "Missing MVP package artifact path: handoffJson"},
            {"an empty dashboardPreliveJson and no connect-once path",
             [](Json& d) {
                 d["artifacts"]["dashboardPreliveJson"] = "";
                 d["artifacts"].erase("displayFrameConnectOnceJson");
             }},
            {"no stop conditions", [](Json& d) { d["liveMvpStopConditions"] = Json::array(); },
             E::missingStopConditions(), "Missing live MVP stop conditions."},
            {"localSampleMvpPackage", [](Json& d) { d["expected"]["localSampleMvpPackage"] = "Ready"; },
             E::invalidExpectedValue("localSampleMvpPackage"),
             "Unexpected MVP package expected value: localSampleMvpPackage"},
            {"liveDeviceValidation", [](Json& d) { d["expected"]["liveDeviceValidation"] = "done"; },
             E::invalidExpectedValue("liveDeviceValidation"),
             "Unexpected MVP package expected value: liveDeviceValidation"},
        },
        [](ByteView bytes) { (void)DemoPackageConsumer::run(bytes); });
}

TEST(DemoPackageConsumer, ReadingErrorsPassThroughUnchanged) {
    const auto error = testing::thrownError<platform::JsonReadError>([] {
        (void)DemoPackageConsumer::run(
            bytesOf(testing::edited(document, [](Json& d) { d["host"]["servicePort"] = "48221"; })));
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, platform::JsonReadError::Case::typeMismatch);
    EXPECT_EQ(error->key, "host.servicePort");
}

TEST(DemoPackageConsumer, RunsArePureAlsoOnSeveralThreads) {
    EXPECT_TRUE(DemoPackageConsumer::run() == DemoPackageConsumer::run());
    testing::expectSameOnThreads<std::string>([] {
        return DemoPackageConsumerSmokeReport::render(DemoPackageConsumer::run(), std::nullopt);
    });
}

TEST(DemoPackageConsumerSmokeReport, EmbeddedPackageGivesTheFixtureReport) {
    const auto result = DemoPackageConsumer::run();
    const std::string report = DemoPackageConsumerSmokeReport::render(result, std::nullopt);
    EXPECT_EQ(report, testing::harnessFixture("demo-package.txt", ""));
    EXPECT_EQ(testing::reportLines(report).size(), 34u);
    EXPECT_NE(report.back(), '\n');

    EXPECT_EQ(testing::reportLines(DemoPackageConsumerSmokeReport::render(result, ""))[1],
              "artifact_path: ");
    EXPECT_EQ(testing::reportLines(DemoPackageConsumerSmokeReport::render(result, "/tmp/a b:c.json"))[1],
              "artifact_path: /tmp/a b:c.json");
}

// The file the harness's end-to-end run reads is a copy of the embedded package.
TEST(DemoPackageConsumerSmokeReport, HarnessCopyIsTheEmbeddedPackage) {
    EXPECT_EQ(testing::harnessFixture("demo-package.json", ""), document);
}

TEST(DemoPackageConsumerSmokeReport, ChecksTheShellSnapshotFirst) {
    using Edit = std::function<void(ClientShellSnapshot&)>;
    const auto action = [](ClientShellSnapshot& s, std::string_view name) -> DashboardActionState& {
        return *std::find_if(s.dashboardActions.actions.begin(), s.dashboardActions.actions.end(),
                             [&](const auto& a) { return a.name == name; });
    };
    const struct {
        const char* label;
        Edit edit;
        std::optional<R> error = std::nullopt;
        std::string description = {};
    } rows[] = {
        {"no pairing endpoint", [](auto& s) { s.pairingEndpoint.reset(); }, R::missingPairingEndpoint(),
         "Missing MVP pairing endpoint in Apple shell snapshot"},
        {"a port of blanks", [](auto& s) { s.pairingEndpoint->port = "  "; }, R::invalidPairingEndpoint(),
         "Invalid MVP pairing endpoint in Apple shell snapshot"},
        {"only the summary blank", [](auto& s) { s.pairingEndpoint->summary = ""; }},
        {"Visible in lower case", [](auto& s) { s.mvpVisibleLanes.lanes[0].status = "visible"; },
         R::invalidVisibleLaneStatus("Pairing"),
         "Invalid MVP visible lane status in Apple shell snapshot: Pairing"},
        {"a lane command of blanks", [](auto& s) { s.mvpVisibleLanes.lanes[3].command = " "; },
         R::invalidVisibleLaneCommand("Display transport"),
         "Invalid MVP visible lane command in Apple shell snapshot: Display transport"},
        {"another pairing status", [&](auto& s) { action(s, "pairing").status = "Listening"; }},
        {"a blank action status", [&](auto& s) { action(s, "clipboard_sharing").status = "\n"; },
         R::invalidDashboardActionStatus("clipboard_sharing"),
         "Invalid MVP dashboard action status in Apple shell snapshot: clipboard_sharing"},
        {"no pairing commands", [&](auto& s) { action(s, "pairing").commands.clear(); },
         R::invalidDashboardActionCommands("pairing"),
         "Invalid MVP dashboard action commands in Apple shell snapshot: pairing"},
        {"actions before lanes",
         [](auto& s) {
             s.dashboardActions.actions.pop_back();
             s.mvpVisibleLanes.lanes.pop_back();
         },
         R::missingDashboardAction("display_preview"),
         "Missing MVP dashboard action in Apple shell snapshot: display_preview"},
        {"a missing lane",
         [](auto& s) { s.mvpVisibleLanes.lanes.erase(s.mvpVisibleLanes.lanes.begin() + 1); },
         R::missingVisibleLane("Clipboard sharing"),
         "Missing MVP visible lane in Apple shell snapshot: Clipboard sharing"},
    };
    for (const auto& row : rows) {
        auto result = DemoPackageConsumer::run();
        row.edit(result.snapshot);
        if (!row.error) {
            EXPECT_EQ(
                testing::reportLines(DemoPackageConsumerSmokeReport::render(result, std::nullopt)).size(),
                34u)
                << row.label;
            continue;
        }
        const auto error = testing::thrownError<R>(
            [&] { (void)DemoPackageConsumerSmokeReport::render(result, std::nullopt); });
        ASSERT_TRUE(error.has_value()) << row.label;
        EXPECT_TRUE(*error == *row.error) << row.label << ": " << error->what();
        EXPECT_EQ(error->description(), row.description) << row.label;
    }
    auto result = DemoPackageConsumer::run();
    action(result.snapshot, "pairing").status = "Listening";
    EXPECT_EQ(testing::reportLines(DemoPackageConsumerSmokeReport::render(result, std::nullopt))[13],
              "dashboard_action_pairing_status: Listening");
}

} // namespace
} // namespace mvp_demo_package_consumer_tests
} // namespace quandrel

#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/HarnessDocumentTestSupport.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quandrel {
namespace windows_dashboard_live_real_display_consumer_tests {
namespace {

using platform::Json;
namespace Consumer = WindowsDashboardLiveRealDisplayConsumer;
using ConsumerError = WindowsDashboardLiveRealDisplayConsumerError;
using ReportError = WindowsDashboardLiveRealDisplayConsumerSmokeReportError;

Json& lane(Json& d, std::string_view name) {
    for (auto& each : d["mvpVisibleLanes"]["lanes"]) {
        if (each["name"] == name) {
            return each;
        }
    }
    throw std::logic_error("no lane " + std::string(name));
}

Json& artifact(Json& d, std::string_view name) {
    for (auto& each : d["mvpGate"]["artifacts"]) {
        if (each["name"] == name) {
            return each;
        }
    }
    throw std::logic_error("no artifact " + std::string(name));
}

TEST(WindowsDashboardLiveRealDisplayConsumer, TheEmbeddedStatusIsReadyAndRecordedIntoTheShell) {
    const auto result = Consumer::run();
    const auto& readiness = result.readiness;
    EXPECT_EQ(readiness.overallStatus, "ready");
    EXPECT_EQ(readiness.displayPreviewStatus, "Ready");
    EXPECT_EQ(readiness.displayPreviewSummary, result.dashboard.displayPreview.summary);
    EXPECT_EQ(readiness.realLiveCommand, Consumer::expectedRealLiveCommand());
    EXPECT_EQ(readiness.visibleLaneSummary, Consumer::expectedVisibleLaneSummary);
    EXPECT_EQ(readiness.realDisplayLiveLane, result.dashboard.mvpVisibleLanes.lanes.at(4));
    EXPECT_EQ(readiness.visibleLaneName(), "Real display live");
    EXPECT_EQ(readiness.mvpGateStatus, "Local ready");
    EXPECT_EQ(readiness.mvpGateArtifactCount, 9);
    EXPECT_EQ(readiness.mvpGateQuickstartArtifact, Consumer::expectedMvpGateQuickstartSummaryArtifact);

    EXPECT_EQ(result.snapshot.mvpVisibleLanes.laneCount(), 5);
    ASSERT_TRUE(result.snapshot.dashboardRealDisplayLive);
    EXPECT_EQ(result.snapshot.dashboardRealDisplayLive->command, Consumer::expectedRealLiveCommand());
    ASSERT_TRUE(result.snapshot.liveServeOperator);
    EXPECT_EQ(result.snapshot.liveServeOperator->status, "Ready to start");
    EXPECT_EQ(result.snapshot.identity.deviceId, "macos-dashboard-live-real-display-consumer");
    EXPECT_EQ(
        Consumer::expectedLiveServeOperatorCommand(),
        "powershell -NoProfile -ExecutionPolicy Bypass -File scripts/smoke/windows-mvp-direct-live-serve.ps1 "
        "-OutputRoot .tmp\\windows-mvp-direct-live-serve-live -PairingPort 48223 -DisplayPort 48224 "
        "-TimeoutSeconds 900");
    EXPECT_EQ(Consumer::run(Consumer::fixtureData()), result);
}

// One edit of the embedded status per row: the run passes, or ends with the error
// of the first check that fails.
TEST(WindowsDashboardLiveRealDisplayConsumer, EditsOfTheStatusFailTheirFirstCheck) {
    struct Row {
        const char* name;
        testing::JsonEdit edit;
        std::optional<ConsumerError> error; // none: the run passes
    };
    const std::string liveCommand = Consumer::expectedRealLiveCommand();
    const std::vector<Row> rows{
        {"status ready in lower case", [](Json& d) { d["displayPreview"]["status"] = "ready"; },
         ConsumerError::invalidDisplayPreviewStatus("ready")},
        {"a 900-second live command, the lane alike",
         [&](Json& d) {
             std::string command = liveCommand;
             command.replace(command.size() - 3, 3, "900");
             d["displayPreview"]["realLiveCommand"] = command;
             lane(d, "Real display live")["command"] = command;
         },
         ConsumerError::invalidRealLiveCommand()},
        {"four lanes and no gate",
         [](Json& d) {
             d["mvpVisibleLanes"]["lanes"].erase(0);
             d.erase("mvpGate");
         },
         ConsumerError::invalidVisibleLaneCount(4)},
        {"six lanes",
         [](Json& d) { d["mvpVisibleLanes"]["lanes"].push_back(d["mvpVisibleLanes"]["lanes"][0]); },
         ConsumerError::invalidVisibleLaneCount(6)},
        {"Display Preview", [](Json& d) { lane(d, "Display preview")["name"] = "Display Preview"; },
         ConsumerError::missingVisibleLane("Display preview")},
        {"status Visible with a blank", [](Json& d) { lane(d, "Clipboard sharing")["status"] = "Visible "; },
         ConsumerError::invalidVisibleLaneStatus("Clipboard sharing")},
        {"a command of blanks and a line feed",
         [](Json& d) { lane(d, "Clipboard sharing")["command"] = "  \n "; },
         ConsumerError::invalidVisibleLaneCommand("Clipboard sharing")},
        {"lanes and artifacts reordered",
         [](Json& d) {
             auto& lanes = d["mvpVisibleLanes"]["lanes"];
             std::reverse(lanes.begin(), lanes.end());
             auto& artifacts = d["mvpGate"]["artifacts"];
             std::reverse(artifacts.begin(), artifacts.end());
         },
         std::nullopt},
        {"the live lane one character off",
         [&](Json& d) { lane(d, "Real display live")["command"] = liveCommand + " "; },
         ConsumerError::invalidRealDisplayLiveLaneCommand()},
        {"no gate", [](Json& d) { d.erase("mvpGate"); }, ConsumerError::missingMvpGate()},
        {"8 artifacts", [](Json& d) { d["mvpGate"]["artifacts"].erase(1); }, ConsumerError::invalidMvpGate()},
        {"10 artifacts", [](Json& d) { d["mvpGate"]["artifacts"].push_back(d["mvpGate"]["artifacts"][0]); },
         ConsumerError::invalidMvpGate()},
        {"no Package JSON", [](Json& d) { artifact(d, "Package JSON")["name"] = "Package json"; },
         ConsumerError::missingMvpGateArtifact("Package JSON")},
        {"a blank evidence", [](Json& d) { artifact(d, "Launchpad JSON")["evidence"] = " \t"; },
         ConsumerError::invalidMvpGateArtifact("Launchpad JSON")},
        {"Package Markdown unjudged",
         [](Json& d) {
             artifact(d, "Package Markdown")["artifact"] = "elsewhere";
             artifact(d, "Package Markdown")["evidence"] = "";
         },
         std::nullopt},
        {"two quickstart summaries, the first wrong",
         [](Json& d) {
             auto& artifacts = d["mvpGate"]["artifacts"];
             Json wrong = artifact(d, "Quickstart child summary");
             wrong["artifact"] = ".tmp\\other\\summary.json";
             artifacts.erase(0); // still nine
             artifacts.insert(artifacts.begin(), wrong);
         },
         ConsumerError::invalidMvpGateArtifact("Quickstart child summary")},
        {"no operator", [](Json& d) { d.erase("liveServeOperator"); },
         ConsumerError::missingLiveServeOperator()},
        {"no guided session", [](Json& d) { d.erase("guidedMvpSession"); },
         ConsumerError::missingGuidedMvpSession()},
        {"no READY marker",
         [](Json& d) { d["liveServeOperator"]["macInstruction"] = "On Mac, open the live demo panel"; },
         ConsumerError::invalidLiveServeOperator()},
        {"120 for 900",
         [&](Json& d) {
             std::string command = Consumer::expectedLiveServeOperatorCommand();
             command.replace(command.size() - 3, 3, "120");
             d["liveServeOperator"]["command"] = command;
         },
         ConsumerError::invalidLiveServeOperator()},
        {"guided Blocked with no summary",
         [](Json& d) {
             d["guidedMvpSession"]["status"] = "Blocked";
             d["guidedMvpSession"]["summary"] = "";
         },
         std::nullopt},
        {"a connect line with one target",
         [](Json& d) { d["guidedMvpSession"]["macConnectInfo"] = "Pairing target: Windows-IP:48223"; },
         ConsumerError::invalidGuidedMvpSession()},
        {"only the sections it reads",
         [](Json& d) {
             for (const char* section :
                  {"discovery", "pairing", "clipboardSharing", "liveClipboardOperator"}) {
                 d.erase(section);
             }
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = testing::edited(Consumer::fixtureJSON, row.edit);
        const auto error = testing::thrownError<ConsumerError>([&] { (void)Consumer::run(bytesOf(text)); });
        EXPECT_EQ(error, row.error) << (error ? error->what() : "passed");
    }
}

TEST(WindowsDashboardLiveRealDisplayConsumer, TheDecodersFailurePassesUnchanged) {
    EXPECT_THROW((void)Consumer::run(bytesOf("Ready")), platform::JsonReadError);
    const std::string text =
        testing::edited(Consumer::fixtureJSON, [](Json& d) { d.erase("displayPreview"); });
    const auto error =
        testing::thrownError<platform::JsonReadError>([&] { (void)Consumer::run(bytesOf(text)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, platform::JsonReadError::missingKey("displayPreview"));
    EXPECT_STREQ(ConsumerError::invalidVisibleLaneCount(4).what(),
                 "Expected five Windows Dashboard MVP visible lanes, got 4");
}

TEST(WindowsDashboardLiveRealDisplayConsumerSmokeReport, TheEmbeddedRunRendersTheFixture) {
    const auto result = Consumer::run();
    const std::string report =
        WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(result, std::nullopt);
    EXPECT_EQ(report, testing::harnessFixture("dashboard-live-real-display.txt", ""));
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 27);
    EXPECT_EQ(WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(result, std::nullopt), report);
    EXPECT_NE(WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(result, "")
                  .find("\nartifact_path: \ndisplay_preview_status: Ready\n"),
              std::string::npos);
}

TEST(WindowsDashboardLiveRealDisplayConsumerSmokeReport, RefusalsComeInOrderAndAbsentSessionsReadMissing) {
    const auto good = Consumer::run();
    auto neither = good;
    neither.snapshot.dashboardRealDisplayLive.reset();
    neither.snapshot.liveServeOperator.reset();
    auto otherCommand = good;
    otherCommand.snapshot.dashboardRealDisplayLive->command += " -PlanOnly";
    otherCommand.snapshot.liveServeOperator.reset();
    auto noOperator = good;
    noOperator.snapshot.liveServeOperator.reset();
    for (const auto& [result, expected] : {std::pair{neither, ReportError::missingShellLiveState()},
                                           std::pair{otherCommand, ReportError::invalidShellLiveCommand()},
                                           std::pair{noOperator, ReportError::missingShellServeState()}}) {
        const auto error = testing::thrownError<ReportError>(
            [&, &result = result] { (void)WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(result, std::nullopt); });
        EXPECT_EQ(error, expected);
    }

    auto noGuided = good;
    noGuided.dashboard.guidedMvpSession.reset();
    const std::string report =
        WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(noGuided, std::nullopt);
    EXPECT_NE(report.find(
                  "\nguided_session_manifest_artifact: missing\nguided_mac_connect_info_artifact: missing\n"),
              std::string::npos);
}

// A value from the document cannot end its line or forge another.
TEST(WindowsDashboardLiveRealDisplayConsumerSmokeReport, ControlCharactersInValuesAreEscaped) {
    auto result = Consumer::run();
    result.readiness.displayPreviewSummary = "fine\noverall_status: forged";
    const std::string report =
        WindowsDashboardLiveRealDisplayConsumerSmokeReport::render(result, std::nullopt);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 27);
    EXPECT_NE(report.find("\ndisplay_preview_summary: fine\\noverall_status: forged\n"), std::string::npos);
}

} // namespace
} // namespace windows_dashboard_live_real_display_consumer_tests
} // namespace quandrel

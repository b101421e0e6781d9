#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"

#include "HarnessKitTests/HarnessSupport/ConsumerTestSupport.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mvp_launchpad_real_display_consumer_tests {
namespace {

using platform::Json;
using E = DemoLaunchpadRealDisplayConsumerError;
using R = DemoLaunchpadRealDisplayConsumerSmokeReportError;

const std::string_view& document = DemoLaunchpadRealDisplayConsumer::fixtureJSON;

Json& frame(Json& d) {
    return d["realDisplayCapture"]["frame"];
}

TEST(DemoLaunchpadRealDisplayConsumer, EmbeddedLaunchpadReachesTheShell) {
    const auto result = DemoLaunchpadRealDisplayConsumer::run();
    const auto& capture = result.launchpad.realDisplayCapture;
    EXPECT_EQ(result.readiness.overallStatus, "ready");
    EXPECT_EQ(result.readiness.artifactCount(), 3);
    EXPECT_EQ(result.readiness.artifactPaths,
              (std::vector<std::string>{capture.artifacts.capturedFrameJson, capture.artifacts.serverJson,
                                        capture.artifacts.clientJson}));
    EXPECT_EQ(result.readiness.dimensions(), "480x270");
    EXPECT_EQ(result.readiness.command, capture.command);
    EXPECT_EQ(result.readiness.frame, capture.frame);
    EXPECT_EQ(result.readiness.pairingEndpoint, result.launchpad.pairingEndpoint);

    const auto& snapshot = result.snapshot;
    EXPECT_EQ(snapshot.identity.deviceId, "macos-mvp-launchpad-real-display-consumer");
    EXPECT_EQ(snapshot.identity.displayName, "macOS MVP Launchpad Real Display Consumer");
    ASSERT_TRUE(snapshot.pairingEndpoint.has_value());
    EXPECT_EQ(snapshot.pairingEndpoint->port, "48223");
    EXPECT_EQ(snapshot.realDisplayCapture, RealDisplayCaptureState::from(capture));
    EXPECT_EQ(snapshot.readiness.peerDisplayName, "Windows MVP Demo Host");
}

TEST(DemoLaunchpadRealDisplayConsumer, RulesInTheirOrderAsATable) {
    testing::expectConsumerRows<E>(
        document,
        {
            {"wrong launchpad and package markers",
             [](Json& d) {
                 d["marker"] = "WINDOWS_MVP_LAUNCHPAD";
                 d["package"]["marker"] = "X";
             },
             E::invalidLaunchpadMarker("WINDOWS_MVP_LAUNCHPAD"),
             "Unexpected Windows MVP launchpad marker: WINDOWS_MVP_LAUNCHPAD"},
            {"package marker before the capture marker",
             [](Json& d) {
                 d["package"]["marker"] = "windows_mvp_demo_package_ok";
                 d["realDisplayCapture"]["marker"] = "X";
             },
             E::invalidPackageMarker("windows_mvp_demo_package_ok"),
             "Unexpected Windows MVP package marker in launchpad: windows_mvp_demo_package_ok"},
            {"capture marker before the command",
             [](Json& d) {
                 d["realDisplayCapture"]["marker"] = "WINDOWS_DISPLAY_CAPTURE_OK";
                 d["realDisplayCapture"]["command"] = "";
             },
             E::invalidRealDisplayMarker("WINDOWS_DISPLAY_CAPTURE_OK"),
             "Unexpected Windows real display capture marker: WINDOWS_DISPLAY_CAPTURE_OK"},
            {"the script name in other letter case",
             [](Json& d) {
                 d["realDisplayCapture"]["command"] =
                     "pwsh -File Windows-Display-Capture-Serve-Once-Artifacts.ps1";
             },
             E::invalidRealDisplayCommand(), "Unexpected Windows real display capture command"},
            {"the script name inside a longer path",
             [](Json& d) {
                 d["realDisplayCapture"]["command"] =
                     "pwsh -File C:/src/x/old-windows-display-capture-serve-once-artifacts.ps1.bak";
             }},
            {"a trailing blank in sessionId",
             [](Json& d) { frame(d)["sessionId"] = "session-display-capture-001 "; },
             E::invalidFrameField("sessionId"),
             "Unexpected Windows real display capture frame field: sessionId"},
            {"streamId", [](Json& d) { frame(d)["streamId"] = "display-stream-001"; },
             E::invalidFrameField("streamId"),
             "Unexpected Windows real display capture frame field: streamId"},
            {"codec", [](Json& d) { frame(d)["codec"] = "image/PNG"; }, E::invalidFrameField("codec"),
             "Unexpected Windows real display capture frame field: codec"},
            {"pixelFormat", [](Json& d) { frame(d)["pixelFormat"] = "bgra8"; },
             E::invalidFrameField("pixelFormat"),
             "Unexpected Windows real display capture frame field: pixelFormat"},
            {"width 0", [](Json& d) { frame(d)["width"] = 0; }, E::invalidFrameField("dimensions"),
             "Unexpected Windows real display capture frame field: dimensions"},
            {"height -1", [](Json& d) { frame(d)["height"] = -1; }, E::invalidFrameField("dimensions"),
             "Unexpected Windows real display capture frame field: dimensions"},
            {"byte length 0", [](Json& d) { frame(d)["byteLength"] = 0; }, E::invalidFrameField("dimensions"),
             "Unexpected Windows real display capture frame field: dimensions"},
            {"frame index 0", [](Json& d) { frame(d)["frameIndex"] = 0; }},
            {"a short digest", [](Json& d) { frame(d)["sha256"] = "not-hex"; }},
            {"a digest of blanks", [](Json& d) { frame(d)["sha256"] = " \n "; },
             E::invalidFrameField("sha256"), "Unexpected Windows real display capture frame field: sha256"},
            {"a blank clientJson", [](Json& d) { d["realDisplayCapture"]["artifacts"]["clientJson"] = "\t"; },
             E::missingArtifactPath(), "Missing Windows real display capture artifact path"},
            {"an empty serverStderr",
             [](Json& d) { d["realDisplayCapture"]["artifacts"]["serverStderr"] = ""; }},
        },
        [](ByteView bytes) { (void)DemoLaunchpadRealDisplayConsumer::run(bytes); });
}

TEST(DemoLaunchpadRealDisplayConsumer, ReadingErrorsPassThroughUnchanged) {
    const auto error = testing::thrownError<platform::JsonReadError>([] {
        (void)DemoLaunchpadRealDisplayConsumer::run(
            bytesOf(testing::edited(document, [](Json& d) { frame(d).erase("sha256"); })));
    });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, platform::JsonReadError::Case::missingKey);
    EXPECT_EQ(error->key, "realDisplayCapture.frame.sha256");
}

TEST(DemoLaunchpadRealDisplayConsumer, RunsArePureAlsoOnSeveralThreads) {
    EXPECT_TRUE(DemoLaunchpadRealDisplayConsumer::run() == DemoLaunchpadRealDisplayConsumer::run());
    testing::expectSameOnThreads<std::string>([] {
        return DemoLaunchpadRealDisplayConsumerSmokeReport::render(DemoLaunchpadRealDisplayConsumer::run(),
                                                                  std::nullopt);
    });
}

TEST(DemoLaunchpadRealDisplayConsumerSmokeReport, EmbeddedLaunchpadGivesTheFixtureReport) {
    const auto result = DemoLaunchpadRealDisplayConsumer::run();
    const std::string report = DemoLaunchpadRealDisplayConsumerSmokeReport::render(result, std::nullopt);
    EXPECT_EQ(report, testing::harnessFixture("launchpad-real-display.txt", ""));
    EXPECT_EQ(testing::reportLines(report).size(), 20u);
    EXPECT_NE(report.back(), '\n');
    EXPECT_EQ(testing::reportLines(DemoLaunchpadRealDisplayConsumerSmokeReport::render(result, ""))[1],
              "artifact_path: ");
}

TEST(DemoLaunchpadRealDisplayConsumerSmokeReport, HarnessCopyIsTheEmbeddedLaunchpad) {
    EXPECT_EQ(testing::harnessFixture("launchpad-real-display.json", ""), document);
}

TEST(DemoLaunchpadRealDisplayConsumerSmokeReport, ChecksTheRecordedCaptureAndShowsAMissingEndpointEmpty) {
    auto result = DemoLaunchpadRealDisplayConsumer::run();
    result.snapshot.pairingEndpoint.reset();
    const auto lines =
        testing::reportLines(DemoLaunchpadRealDisplayConsumerSmokeReport::render(result, std::nullopt));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[4], "pairing_endpoint_host: ");
    EXPECT_EQ(lines[5], "pairing_endpoint_port: ");

    result.snapshot.realDisplayCapture->command = "powershell -File capture.ps1";
    auto error = testing::thrownError<R>(
        [&] { (void)DemoLaunchpadRealDisplayConsumerSmokeReport::render(result, std::nullopt); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == R::invalidRealDisplayCommand());
    EXPECT_EQ(error->description(), "Unexpected real display capture command in Apple shell snapshot");

    result.snapshot.realDisplayCapture.reset();
    error = testing::thrownError<R>(
        [&] { (void)DemoLaunchpadRealDisplayConsumerSmokeReport::render(result, std::nullopt); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(*error == R::missingRealDisplayCapture());
    EXPECT_EQ(error->description(), "Missing real display capture state in Apple shell snapshot");
}

} // namespace
} // namespace mvp_launchpad_real_display_consumer_tests
} // namespace quandrel

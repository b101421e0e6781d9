#include "HarnessKit/LoopbackHarness/DisplayCanvasLiveSessionReceiveSmoke.hpp"

#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/LoopbackHarness/HarnessFixture.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace quandrel {
namespace display_canvas_live_session_receive_smoke_tests {
namespace {

namespace Smoke = DisplayCanvasLiveSessionReceiveSmoke;

std::string render(const DisplayCanvasLiveSessionReceiveSmokeResult& result) {
    return DisplayCanvasLiveSessionReceiveSmokeReport::render(result);
}

TEST(DisplayCanvasLiveSessionReceiveSmoke, TwoRunsAtOnceReportTheFixtureOnTheirOwnPorts) {
    auto first = std::async(std::launch::async, [] { return Smoke::run(30); });
    auto second = std::async(std::launch::async, [] { return Smoke::run(30); });
    const auto a = first.get();
    const auto b = second.get();
    EXPECT_NE(a.loopbackBridgeServiceTarget, b.loopbackBridgeServiceTarget);
    for (const auto* result : {&a, &b}) {
        EXPECT_EQ(render(*result),
                  testing::harnessFixture("display-canvas-live-session.txt",
                                          testing::portOf(result->loopbackBridgeServiceTarget)));
    }
    const std::string report = render(a);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 43);
    // The sample pixel: 68 bytes whose digest the frame names.
    const DisplayFrame frame = Smoke::detail::sampleFrame();
    EXPECT_EQ(frame.byteLength, 68);
    EXPECT_EQ(a.frameResult.preview.payload.size(), 68u);
    EXPECT_EQ(FileTransferChunkValidator::sha256Hex(a.frameResult.preview.payload), frame.sha256);
}

TEST(DisplayCanvasLiveSessionReceiveSmoke, AServerWithoutCaptureFailsValidationThoughTheCanvasIsRight) {
    Smoke::detail::Seams seams;
    seams.welcomeCapabilities = [](std::vector<std::string>& capabilities) {
        std::erase(capabilities, "display.capture");
    };
    try {
        Smoke::detail::run(30, seams);
        ADD_FAILURE() << "the run passed";
    } catch (const BridgeSessionClientError& error) {
        EXPECT_EQ(error, LoopbackSmokeFrame::validationFailure("apple.display.live.session.validated"));
        EXPECT_STREQ(error.what(), "Expected apple.display.live.session.validated frame, got invalid.");
    }
}

TEST(DisplayCanvasLiveSessionReceiveSmoke, AFrameOfAnotherSessionFailsTheReceive) {
    Smoke::detail::Seams seams;
    seams.frame = [](DisplayFrame& frame) { frame.sessionId = "bridge-session-002"; };
    try {
        Smoke::detail::run(30, seams);
        ADD_FAILURE() << "the run passed";
    } catch (const BridgeSessionClientError& error) {
        EXPECT_EQ(error, BridgeSessionClientError::sessionMismatch("bridge-session-002"));
    }
}

TEST(DisplayCanvasLiveSessionReceiveSmoke, AResultWithoutMetadataOrModeRendersNone) {
    auto result = Smoke::run(30);
    result.active.metadata.reset();
    result.active.mode.reset();
    const std::string report = render(result);
    EXPECT_NE(report.find("\nui_metadata_summary: none / none / -1 bytes\n"), std::string::npos);
    EXPECT_NE(report.find("\nui_active_mode: none\n"), std::string::npos);
}

} // namespace
} // namespace display_canvas_live_session_receive_smoke_tests
} // namespace quandrel

#include "HarnessKit/ClientShell/LiveDisplayDemoState.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace live_display_demo_state_tests {
namespace {

using Phase = LiveDisplayDemoPhase;

DemoLiveSessionHandoffReadiness readiness(std::int64_t width, std::int64_t height, std::int64_t bytes) {
    DemoLiveSessionHandoffReadiness value;
    value.pairingTarget = {"192.0.2.1", 48223};
    value.displayTarget = {"192.0.2.1", 48224};
    value.expectedChallenge = {"pair-1", "123 456", "waiting"};
    value.expectedDisplayFrame = {"display-1", "stream-1", 0,     width,      height,
                                  "image/png", "rgba8",    bytes, "marker-1", "capture"};
    return value;
}

PairingTcpClientResult pairing(std::uint16_t port) {
    PairingTcpClientResult result;
    result.host = "10.0.0.2";
    result.port = port;
    result.challenge.pairingId = "pair-9";
    result.challenge.pinDisplay = "999 000";
    return result;
}

DisplayFrameTcpClientResult frame(std::int64_t index) {
    DisplayFrameTcpClientResult result;
    result.host = "10.0.0.3";
    result.port = 48224;
    result.preview.frame.frameIndex = index;
    result.preview.payload = {1, 2, 3};
    result.receivedFrameBytes = 321;
    return result;
}

TEST(LiveDisplayDemoState, ReadyTurnsFrameFactsIntoTexts) {
    struct Row {
        std::int64_t width, height, bytes;
        const char* dimensions;
        const char* byteLength;
    };
    const std::vector<Row> rows = {
        {1920, 1080, 4096, "1920x1080", "4096"},
        {0, 720, 0, "pending_real_capture_dimensions", "pending_real_capture_bytes"},
        {1, 1, 1, "1x1", "1"},
        {640, -1, -5, "pending_real_capture_dimensions", "pending_real_capture_bytes"},
    };
    for (const auto& row : rows) {
        const auto state = LiveDisplayDemoState::ready(readiness(row.width, row.height, row.bytes));
        EXPECT_EQ(state.expectedDisplayDimensions, row.dimensions);
        EXPECT_EQ(state.expectedDisplayByteLength, row.byteLength);
    }
    const auto state = LiveDisplayDemoState::ready(readiness(2, 2, 2));
    EXPECT_EQ(state.phase, Phase::handoffReady);
    EXPECT_EQ(state.pairingTarget, (DemoLiveSessionEndpoint{"192.0.2.1", 48223}));
    EXPECT_EQ(state.displayTarget, (DemoLiveSessionEndpoint{"192.0.2.1", 48224}));
    EXPECT_EQ(state.pairingId, "pair-1");
    EXPECT_EQ(state.pinDisplay, "123 456");
    EXPECT_EQ(state.expectedDisplaySessionId, "display-1");
    EXPECT_EQ(state.expectedDisplayStreamId, "stream-1");
    EXPECT_EQ(state.expectedDisplayCodec, "image/png");
    EXPECT_EQ(state.expectedDisplayPixelFormat, "rgba8");
    EXPECT_EQ(state.expectedDisplayMarker, "marker-1");
    EXPECT_EQ(state.expectedDisplaySource, "capture");
    EXPECT_FALSE(state.preview);
    EXPECT_FALSE(state.receivedFrameBytes);
    EXPECT_FALSE(state.failureReason);

    auto bare = readiness(1, 1, 1);
    bare.expectedDisplayFrame.marker.reset();
    bare.expectedDisplayFrame.source.reset();
    EXPECT_FALSE(LiveDisplayDemoState::ready(bare).expectedDisplayMarker);
    EXPECT_FALSE(LiveDisplayDemoState::ready(bare).expectedDisplaySource);
}

TEST(LiveDisplayDemoState, StepsCarryWhatTheyDoNotSet) {
    const auto ready = LiveDisplayDemoState::ready(readiness(1, 1, 1));
    const auto before = ready;
    const auto paired = ready.failed("x").pairingConnected(pairing(65535));
    EXPECT_EQ(ready, before);
    EXPECT_EQ(paired.phase, Phase::pairingConnected);
    EXPECT_EQ(paired.pairingTarget, (DemoLiveSessionEndpoint{"10.0.0.2", 65535}));
    EXPECT_EQ(paired.pairingId, "pair-9");
    EXPECT_EQ(paired.pinDisplay, "999 000");
    EXPECT_FALSE(paired.failureReason);
    EXPECT_EQ(paired.displayTarget, ready.displayTarget);

    const auto shown = paired.frameReady(frame(7));
    EXPECT_EQ(shown.phase, Phase::frameReady);
    EXPECT_EQ(shown.pairingTarget, paired.pairingTarget);
    EXPECT_EQ(shown.pairingId, "pair-9");
    EXPECT_EQ(shown.displayTarget, (DemoLiveSessionEndpoint{"10.0.0.3", 48224}));
    EXPECT_EQ(shown.preview, frame(7).preview);
    EXPECT_EQ(shown.receivedFrameBytes, 321);
    EXPECT_EQ(shown.expectedDisplayDimensions, "1x1");

    const auto again = shown.pairingConnected(pairing(1));
    EXPECT_EQ(again.preview, shown.preview);
    EXPECT_EQ(again.displayTarget, shown.displayTarget);
    EXPECT_EQ(again.receivedFrameBytes, 321);
    EXPECT_NE(shown, paired.frameReady(frame(8)));

    const auto restarted = shown.failed("gone");
    EXPECT_EQ(LiveDisplayDemoState::ready(readiness(1, 1, 1)), ready);
    EXPECT_FALSE(LiveDisplayDemoState::ready(readiness(1, 1, 1)).preview);
    EXPECT_EQ(restarted.preview, shown.preview);
}

TEST(LiveDisplayDemoState, FailureReasonsAndWords) {
    const auto idle = LiveDisplayDemoState::idle();
    EXPECT_EQ(idle.failed("").failureReason, "Unknown failure.");
    EXPECT_EQ(idle.failed(" \t\n ").failureReason, "Unknown failure.");
    EXPECT_EQ(idle.failed("  lost  ").failureReason, "  lost  ");
    EXPECT_EQ(idle.failed("x").phase, Phase::failed);
    const std::vector<std::string> words = {"idle", "handoff_ready", "pairing_connected", "frame_ready",
                                            "failed"};
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(toString(LiveDisplayDemoPhases::allCases[i]), words[i]);
        EXPECT_EQ(parseLiveDisplayDemoPhase(words[i]), LiveDisplayDemoPhases::allCases[i]);
    }
    EXPECT_FALSE(parseLiveDisplayDemoPhase("Frame_ready"));
}

} // namespace
} // namespace live_display_demo_state_tests
} // namespace quandrel

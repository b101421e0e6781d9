#include "HarnessKit/LiveReceiver/DisplayStreamFirstFrameTimeline.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quandrel {
namespace display_stream_first_frame_timeline_tests {
namespace {

using Phase = DisplayStreamFirstFramePhase;

DisplayStreamFirstFrameTimelineSnapshot timelineAt(const std::vector<std::int64_t>& instantsNs) {
    DisplayStreamFirstFrameTimeline timeline("op-1", "corr-1", instantsNs.front());
    for (std::size_t i = 1; i < instantsNs.size(); ++i) {
        timeline.mark(allDisplayStreamFirstFramePhases[i], instantsNs[i]);
    }
    return timeline.snapshot();
}

TEST(DisplayStreamFirstFrameTimeline, PhasesReadAndWriteTheirTexts) {
    for (Phase phase : allDisplayStreamFirstFramePhases) {
        EXPECT_EQ(parseDisplayStreamFirstFramePhase(toString(phase)), phase);
    }
    EXPECT_EQ(toString(Phase::firstFrameRendered), "first_frame_rendered");
    EXPECT_EQ(parseDisplayStreamFirstFramePhase("First_frame_rendered"), std::nullopt);
}

TEST(DisplayStreamFirstFrameTimeline, ACompleteTimelineGivesTheSummaryAndDetails) {
    const DisplayStreamFirstFrameTimelineSnapshot snapshot =
        timelineAt({0, 1'000'000, 21'000'000, 26'000'000, 34'400'000, 50'000'000});
    EXPECT_TRUE(snapshot.isComplete());
    EXPECT_EQ(
        snapshot.compactSummary(),
        "First screen 0.05s \u00B7 connect 20ms \u00B7 packet 5ms \u00B7 decode 8ms \u00B7 render 16ms");
    const std::map<std::string, std::string> expected = {
        {"operation_id", "op-1"},
        {"correlation_id", "corr-1"},
        {"complete", "true"},
        {"display_session_received_at_ns", "0"},
        {"data_channel_connect_started_at_ns", "1000000"},
        {"data_channel_connected_at_ns", "21000000"},
        {"first_packet_received_at_ns", "26000000"},
        {"first_frame_decoded_at_ns", "34400000"},
        {"first_frame_rendered_at_ns", "50000000"},
        {"total_ms", "50.000"},
        {"connect_ms", "20.000"},
        {"connected_to_first_packet_ms", "5.000"},
        {"first_packet_to_decode_ms", "8.400"},
        {"decode_to_render_ms", "15.600"},
    };
    EXPECT_EQ(snapshot.diagnosticDetails(), expected);

    testing::TemporaryFolder folder;
    testing::CommaDecimalLocale comma(folder.path());
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(
        snapshot.compactSummary(),
        "First screen 0.05s \u00B7 connect 20ms \u00B7 packet 5ms \u00B7 decode 8ms \u00B7 render 16ms");
    EXPECT_EQ(snapshot.diagnosticDetails(), expected);
}

TEST(DisplayStreamFirstFrameTimeline, MissingOrBackwardPhasesHaveNoDuration) {
    DisplayStreamFirstFrameTimeline fresh("op", "corr", -5);
    const DisplayStreamFirstFrameTimelineSnapshot first = fresh.snapshot();
    EXPECT_EQ(first.timestampsNs.size(), 1u);
    EXPECT_FALSE(first.isComplete());
    EXPECT_EQ(first.totalMilliseconds(), std::nullopt);
    EXPECT_EQ(first.compactSummary(), std::nullopt);
    const std::map<std::string, std::string> details = first.diagnosticDetails();
    EXPECT_EQ(details.size(), 14u);
    EXPECT_EQ(details.at("complete"), "false");
    EXPECT_EQ(details.at("display_session_received_at_ns"), "-5");
    for (const char* key : {"data_channel_connect_started_at_ns", "first_frame_rendered_at_ns", "total_ms",
                            "connect_ms", "decode_to_render_ms"}) {
        EXPECT_EQ(details.at(key), "unknown") << key;
    }

    // Decode before the packet: complete, but that step and the summary have no value.
    const DisplayStreamFirstFrameTimelineSnapshot backwards =
        timelineAt({0, 1'000'000, 2'000'000, 9'000'000, 8'000'000, 10'000'000});
    EXPECT_TRUE(backwards.isComplete());
    EXPECT_EQ(backwards.firstPacketToDecodeMilliseconds(), std::nullopt);
    EXPECT_EQ(backwards.diagnosticDetails().at("first_packet_to_decode_ms"), "unknown");
    EXPECT_EQ(backwards.compactSummary(), std::nullopt);

    // Equal instants are 0; a connect started before the session does not block the summary.
    const DisplayStreamFirstFrameTimelineSnapshot early =
        timelineAt({5'000'000, 1'000'000, 1'000'000, 6'000'000, 7'000'000, 9'000'000});
    EXPECT_EQ(early.connectMilliseconds(), 0.0);
    EXPECT_EQ(early.diagnosticDetails().at("connect_ms"), "0.000");
    EXPECT_EQ(early.compactSummary(),
              "First screen 0.00s \u00B7 connect 0ms \u00B7 packet 5ms \u00B7 decode 1ms \u00B7 render 2ms");
}

TEST(DisplayStreamFirstFrameTimeline, EachPhaseKeepsItsFirstInstantEvenUnderRacingMarks) {
    DisplayStreamFirstFrameTimeline timeline("op", "corr", 0);
    EXPECT_FALSE(timeline.mark(Phase::displaySessionReceived, 7));
    EXPECT_TRUE(timeline.mark(Phase::firstPacketReceived, 10));
    EXPECT_FALSE(timeline.mark(Phase::firstPacketReceived, 20));
    EXPECT_EQ(timeline.snapshot().timestampsNs.at(Phase::firstPacketReceived), 10);

    for (int round = 0; round < 50; ++round) {
        DisplayStreamFirstFrameTimeline shared("op", "corr", 0);
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] { wins += shared.mark(Phase::firstFrameDecoded, 100 + t) ? 1 : 0; });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(wins, 1);
    }
    EXPECT_GT(DisplayStreamFirstFrameTimeline::nowNanoseconds(), 0);
}

} // namespace
} // namespace display_stream_first_frame_timeline_tests
} // namespace quandrel

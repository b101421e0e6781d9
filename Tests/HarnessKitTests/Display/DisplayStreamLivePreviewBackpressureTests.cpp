#include "HarnessKit/Display/DisplayStreamLivePreviewBackpressure.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace display_stream_live_preview_backpressure_tests {
namespace {

using Queue = DisplayStreamLivePreviewBackpressureQueue;
using Decision = DisplayStreamLivePreviewBackpressureDecision;

DisplayStreamLivePreviewUpdate update(std::int64_t frameIndex) {
    DisplayStreamLivePreviewUpdate u;
    u.decoded.preview.frame.frameIndex = frameIndex;
    u.progress.packetCount = frameIndex * 10;
    return u;
}

bool isSchedule(const Decision& d) {
    return std::holds_alternative<Decision::Schedule>(d.value);
}

TEST(DisplayStreamLivePreviewBackpressure, NewestWaitingUpdateWinsAndCountersAddUp) {
    Queue queue;
    const Decision first = queue.enqueue(update(1));
    ASSERT_TRUE(isSchedule(first));
    const auto& scheduled = std::get<Decision::Schedule>(first.value).scheduled;
    EXPECT_EQ(scheduled.update, update(1));
    EXPECT_EQ(scheduled.telemetry,
              (DisplayStreamLivePreviewBackpressureSnapshot{1, 1, 0, 0, false, true, 1, 10}));

    for (std::int64_t i = 2; i <= 4; ++i) {
        const Decision d = queue.enqueue(update(i));
        ASSERT_FALSE(isSchedule(d));
        EXPECT_EQ(std::get<Decision::Coalesced>(d.value).telemetry.coalescedUpdateCount, i - 1);
        EXPECT_TRUE(std::get<Decision::Coalesced>(d.value).telemetry.hasPendingUpdate);
    }
    EXPECT_EQ(queue.snapshot().latestFrameIndex, 4);
    EXPECT_EQ(queue.snapshot().latestPacketCount, 40);

    const auto next = queue.completeScheduledUpdate();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->update, update(4));
    EXPECT_TRUE(next->telemetry.isUpdateInFlight);
    EXPECT_FALSE(next->telemetry.hasPendingUpdate);
    EXPECT_EQ(queue.completeScheduledUpdate(), std::nullopt);

    const auto end = queue.snapshot();
    EXPECT_EQ(end, (DisplayStreamLivePreviewBackpressureSnapshot{4, 2, 2, 3, false, false, 4, 40}));
    EXPECT_EQ(end.compactSummary(), "UI 2/2, coalesced 3");
}

TEST(DisplayStreamLivePreviewBackpressure, CompleteOnAnIdleQueueAndCancel) {
    Queue queue;
    EXPECT_EQ(queue.completeScheduledUpdate(), std::nullopt);
    EXPECT_EQ(queue.snapshot(),
              (DisplayStreamLivePreviewBackpressureSnapshot{0, 0, 1, 0, false, false, 0, 0}));

    queue.enqueue(update(1));
    queue.enqueue(update(2)); // parked
    const auto cancelled = queue.cancelPendingUpdates();
    EXPECT_FALSE(cancelled.hasPendingUpdate);
    EXPECT_FALSE(cancelled.isUpdateInFlight);
    EXPECT_EQ(cancelled.coalescedUpdateCount, 1);
    EXPECT_EQ(queue.completeScheduledUpdate(), std::nullopt);
    // Nothing in flight after a cancel: the next update is scheduled at once.
    EXPECT_TRUE(isSchedule(queue.enqueue(update(3))));
    EXPECT_EQ(queue.snapshot().compactSummary(), "UI 2/2, coalesced 1");
}

} // namespace
} // namespace display_stream_live_preview_backpressure_tests
} // namespace quandrel

#include "HarnessKit/LiveReceiver/DisplayStreamFrameJitterBuffer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace quandrel {
namespace display_stream_frame_jitter_buffer_tests {
namespace {

using namespace std::chrono_literals;
using Buffer = DisplayStreamFrameJitterBuffer<std::int64_t>;
using Snapshot = DisplayStreamFrameJitterBufferSnapshot;

Buffer makeBuffer(std::int64_t capacity) {
    return Buffer(capacity, [](const std::int64_t& frame) { return frame; });
}

TEST(DisplayStreamFrameJitterBuffer, SubmitKeepsIndicesRisingAndDropsTheOldestWhenFull) {
    const platform::Uuid run = platform::Uuid::random();
    struct Case {
        const char* name;
        std::int64_t capacity;
        std::vector<std::int64_t> submitted;
        std::vector<bool> accepted;
        Snapshot expected;
    };
    const std::vector<Case> cases = {
        {"capacity 0 is 1", 0, {1, 2, 3}, {true, true, true}, {1, 1, 1, 3, 0, 2, 0, 0}},
        {"capacity 3 with five",
         3,
         {1, 2, 3, 4, 5},
         {true, true, true, true, true},
         {3, 3, 3, 5, 0, 2, 0, 0}},
        {"non-advancing refused", 8, {5, 5, 4}, {true, false, false}, {8, 1, 1, 1, 0, 0, 0, 2}},
        {"any first index but the smallest",
         8,
         {std::numeric_limits<std::int64_t>::min(), -7},
         {false, true},
         {8, 1, 1, 1, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Buffer buffer = makeBuffer(c.capacity);
        buffer.begin(run);
        for (std::size_t i = 0; i < c.submitted.size(); ++i) {
            EXPECT_EQ(buffer.submit(c.submitted[i], run), c.accepted[i]) << c.name << " #" << i;
        }
        EXPECT_EQ(buffer.snapshot(run), c.expected) << c.name;
    }
}

TEST(DisplayStreamFrameJitterBuffer, OtherGenerationsAreIgnoredAndCountedNowhere) {
    const platform::Uuid run = platform::Uuid::random();
    const platform::Uuid other = platform::Uuid::random();
    Buffer buffer = makeBuffer(4);
    EXPECT_FALSE(buffer.submit(1, run)); // before begin
    EXPECT_EQ(buffer.snapshot(run), (Snapshot{4, 0, 0, 0, 0, 0, 0, 0}));
    buffer.begin(run);
    buffer.submit(1, run);
    buffer.submit(2, run);
    EXPECT_FALSE(buffer.submit(3, other));
    EXPECT_EQ(buffer.dequeueNextFrame(other, 0), std::nullopt);
    EXPECT_EQ(buffer.discardOldestFrames(other, 0), 0);
    EXPECT_EQ(buffer.snapshot(other), (Snapshot{4, 0, 0, 0, 0, 0, 0, 0}));
    buffer.clear(other); // neither empties nor ends the run
    EXPECT_EQ(buffer.snapshot(run).queuedFrameCount, 2);
    buffer.clear(run);
    EXPECT_EQ(buffer.snapshot(run), (Snapshot{4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(DisplayStreamFrameJitterBuffer, DequeueDropsStaleFramesAndDiscardKeepsTheNewest) {
    const platform::Uuid run = platform::Uuid::random();
    Buffer buffer = makeBuffer(3);
    buffer.begin(run);
    for (std::int64_t i = 1; i <= 5; ++i) {
        buffer.submit(i, run);
    }
    EXPECT_EQ(buffer.dequeueNextFrame(run, 4), 5);
    EXPECT_EQ(buffer.snapshot(run), (Snapshot{3, 0, 3, 5, 1, 2, 0, 2}));
    EXPECT_EQ(buffer.dequeueNextFrame(run, 4), std::nullopt);

    struct Case {
        std::int64_t keep;
        std::int64_t discarded;
        std::int64_t left;
    };
    for (const Case& c : {Case{1, 2, 1}, Case{-1, 3, 0}, Case{9, 0, 3}, Case{3, 0, 3}}) {
        buffer.begin(run);
        buffer.submit(1, run);
        buffer.submit(2, run);
        buffer.submit(3, run);
        EXPECT_EQ(buffer.discardOldestFrames(run, c.keep), c.discarded) << c.keep;
        EXPECT_EQ(buffer.snapshot(run).queuedFrameCount, c.left) << c.keep;
        EXPECT_EQ(buffer.snapshot(run).adaptiveLatencyDroppedFrameCount, c.discarded) << c.keep;
        if (c.keep == 1) {
            EXPECT_EQ(buffer.dequeueNextFrame(run, 0), 3);
        }
    }
}

TEST(DisplayStreamFrameJitterBuffer, AWaitingConsumerReturnsNoneWhenItsRunEnds) {
    for (const bool byClear : {true, false}) {
        const platform::Uuid run = platform::Uuid::random();
        Buffer buffer = makeBuffer(4);
        buffer.begin(run);
        std::atomic<bool> waiting{false};
        auto consumer = std::async(std::launch::async, [&] {
            waiting = true;
            return buffer.waitForNextFrame(run, 0);
        });
        while (!waiting) {
            std::this_thread::yield();
        }
        buffer.wakeConsumer(); // only a second look: the run goes on and nothing is queued
        EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout);
        const auto ended = std::chrono::steady_clock::now();
        if (byClear) {
            buffer.clear(run);
        } else {
            buffer.begin(platform::Uuid::random());
        }
        EXPECT_EQ(consumer.get(), std::nullopt) << byClear;
        EXPECT_LT(std::chrono::steady_clock::now() - ended, 100ms) << byClear;
    }
}

TEST(DisplayStreamFrameJitterBuffer, ConcurrentSubmitAndDequeueKeepOrderAndCounts) {
    const platform::Uuid run = platform::Uuid::random();
    Buffer buffer = makeBuffer(16);
    buffer.begin(run);
    constexpr std::int64_t count = 20'000;
    auto consumer = std::async(std::launch::async, [&] {
        std::int64_t last = 0;
        std::int64_t taken = 0;
        while (last < count) {
            std::optional<std::int64_t> frame = buffer.waitForNextFrame(run, last);
            if (!frame) {
                break;
            }
            EXPECT_GT(*frame, last);
            last = *frame;
            ++taken;
        }
        return taken;
    });
    std::thread poller([&] {
        for (int i = 0; i < 2'000; ++i) {
            (void)buffer.snapshot(run);
            (void)buffer.discardOldestFrames(run, 8);
        }
    });
    for (std::int64_t i = 1; i <= count; ++i) {
        buffer.submit(i, run);
    }
    poller.join();
    const std::int64_t taken = consumer.get();
    const Snapshot snapshot = buffer.snapshot(run);
    EXPECT_EQ(snapshot.submittedFrameCount, count);
    EXPECT_EQ(snapshot.dequeuedFrameCount, taken);
    EXPECT_EQ(taken + snapshot.overflowDroppedFrameCount + snapshot.adaptiveLatencyDroppedFrameCount +
                  snapshot.rejectedFrameCount + snapshot.queuedFrameCount,
              count);
}

} // namespace
} // namespace display_stream_frame_jitter_buffer_tests
} // namespace quandrel

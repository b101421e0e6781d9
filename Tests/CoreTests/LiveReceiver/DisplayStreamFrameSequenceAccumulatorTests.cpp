#include "Core/LiveReceiver/DisplayStreamFrameSequenceAccumulator.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quandrel {
namespace display_stream_frame_sequence_accumulator_tests {
namespace {

TEST(DisplayStreamFrameSequenceAccumulator, CountsSkipsDuplicatesAndLateFrames) {
    struct Case {
        std::vector<std::int64_t> indices;
        DisplayStreamFrameSequenceSnapshot expected;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, {3, 1, 3, 0, 0, 0, 0, 1}},
        {{1, 4}, {2, 1, 4, 2, 1, 0, 0, 3}},
        {{5, 5, 3}, {3, 5, 5, 0, 0, 1, 1, 0}},
        {{10, 2, 11}, {3, 10, 11, 0, 0, 0, 1, 1}},
        {{7}, {1, 7, 7, 0, 0, 0, 0, 0}},
        // A step wider than 64 bits saturates instead of wrapping.
        {{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
         {2, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
          std::numeric_limits<std::int64_t>::max() - 1, 1, 0, 0, std::numeric_limits<std::int64_t>::max()}},
    };
    for (const Case& c : cases) {
        DisplayStreamFrameSequenceAccumulator accumulator;
        for (std::int64_t index : c.indices) {
            accumulator.record(index);
        }
        EXPECT_EQ(accumulator.snapshot(), c.expected) << c.indices.size() << " from " << c.indices.front();
    }
}

TEST(DisplayStreamFrameCadenceAccumulator, CountsGapsAboveOneAndAHalfIntervals) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> timestamps;
        std::uint64_t target;
        DisplayStreamFrameCadenceSnapshot expected;
    };
    const std::vector<Case> cases = {
        {"at the budget", {0, 24'999'999}, 16'666'666, {2, 0, 24'999'999}},
        {"above the budget", {0, 25'000'000}, 16'666'666, {2, 1, 25'000'000}},
        {"target 0", {5, 5, 6}, 0, {3, 1, 1}},
        {"backwards measures nothing", {100, 50, 80}, 1'000, {3, 0, 30}},
        {"first only sets the previous", {9}, 1, {1, 0, 0}},
        {"budget past 64 bits", {0, UINT64_MAX}, UINT64_MAX, {2, 0, UINT64_MAX}},
    };
    for (const Case& c : cases) {
        DisplayStreamFrameCadenceAccumulator accumulator;
        for (std::uint64_t t : c.timestamps) {
            accumulator.record(t, c.target);
        }
        EXPECT_EQ(accumulator.snapshot(), c.expected) << c.name;
    }
}

TEST(DisplayStreamFrameSequenceAccumulator, CountersSaturate) {
    DisplayStreamFrameSequenceAccumulator sequence;
    sequence.observationCount = std::numeric_limits<std::int64_t>::max();
    sequence.record(1);
    sequence.skippedFrameCount = std::numeric_limits<std::int64_t>::max() - 1;
    sequence.record(5);
    EXPECT_EQ(sequence.observationCount, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(sequence.skippedFrameCount, std::numeric_limits<std::int64_t>::max());

    DisplayStreamDurationAccumulator duration;
    duration.record(UINT64_MAX - 1, std::nullopt);
    duration.record(5, 4);
    EXPECT_EQ(duration.snapshot().totalNanoseconds, UINT64_MAX);
    EXPECT_EQ(duration.snapshot().overBudgetCount, 1u);
    DisplayStreamDurationAccumulator small;
    small.record(3, std::nullopt);
    small.record(4, std::nullopt);
    EXPECT_EQ(small.snapshot().averageNanoseconds(), 3u);
    EXPECT_EQ(small.snapshot().overBudgetCount, 0u);
    EXPECT_EQ(DisplayStreamDurationAccumulator{}.snapshot().averageNanoseconds(), 0u);
}

} // namespace
} // namespace display_stream_frame_sequence_accumulator_tests
} // namespace quandrel

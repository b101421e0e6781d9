#include "Core/LiveReceiver/DisplayStreamFrameSequenceAccumulator.hpp"

#include <algorithm>
#include <limits>

namespace quandrel {

namespace {

std::int64_t saturatingIncrement(std::int64_t value, std::int64_t by = 1) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(value, by, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

} // namespace

void DisplayStreamFrameSequenceAccumulator::record(std::int64_t frameIndex) {
    observationCount = saturatingIncrement(observationCount);
    if (!latestFrameIndex) {
        firstFrameIndex = frameIndex;
        latestFrameIndex = frameIndex;
        return;
    }
    if (frameIndex == *latestFrameIndex) {
        duplicateFrameCount = saturatingIncrement(duplicateFrameCount);
        return;
    }
    if (frameIndex < *latestFrameIndex) {
        outOfOrderFrameCount = saturatingIncrement(outOfOrderFrameCount);
        return;
    }
    std::int64_t gap = 0;
    if (__builtin_sub_overflow(frameIndex, *latestFrameIndex, &gap)) {
        gap = std::numeric_limits<std::int64_t>::max();
    }
    if (gap >= 2) {
        skippedFrameCount = saturatingIncrement(skippedFrameCount, gap - 1);
        forwardGapEventCount = saturatingIncrement(forwardGapEventCount);
    }
    maximumForwardGap = std::max(maximumForwardGap, gap);
    latestFrameIndex = frameIndex;
}

void DisplayStreamFrameCadenceAccumulator::record(std::uint64_t timestampNanoseconds,
                                                  std::uint64_t targetFrameIntervalNanoseconds) {
    observationCount = saturatingIncrement(observationCount);
    if (previousTimestampNanoseconds && timestampNanoseconds >= *previousTimestampNanoseconds) {
        const std::uint64_t gap = timestampNanoseconds - *previousTimestampNanoseconds;
        maximumGapNanoseconds = std::max(maximumGapNanoseconds, gap);
        std::uint64_t budget = 0;
        if (!__builtin_add_overflow(targetFrameIntervalNanoseconds, targetFrameIntervalNanoseconds / 2,
                                    &budget) &&
            gap > budget) {
            gapOverBudgetCount = saturatingIncrement(gapOverBudgetCount);
        }
    }
    previousTimestampNanoseconds = timestampNanoseconds;
}

void DisplayStreamDurationAccumulator::record(std::uint64_t durationNanoseconds,
                                              std::optional<std::uint64_t> budgetNanoseconds) {
    observationCount = saturatingAdd(observationCount, 1);
    totalNanoseconds = saturatingAdd(totalNanoseconds, durationNanoseconds);
    maximumNanoseconds = std::max(maximumNanoseconds, durationNanoseconds);
    if (budgetNanoseconds && durationNanoseconds > *budgetNanoseconds) {
        overBudgetCount = saturatingAdd(overBudgetCount, 1);
    }
}

} // namespace quandrel

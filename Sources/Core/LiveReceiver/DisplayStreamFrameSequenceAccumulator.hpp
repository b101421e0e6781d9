#pragma once

#include <cstdint>
#include <optional>

namespace quandrel {

// Duration statistics; every count and sum stops at its largest value.
struct DisplayStreamDurationSnapshot {
    std::uint64_t observationCount = 0;
    std::uint64_t totalNanoseconds = 0;
    std::uint64_t maximumNanoseconds = 0;
    std::uint64_t overBudgetCount = 0;

    std::uint64_t averageNanoseconds() const {
        return observationCount == 0 ? 0 : totalNanoseconds / observationCount;
    }
    bool operator==(const DisplayStreamDurationSnapshot&) const = default;
};

struct DisplayStreamDurationAccumulator {
    std::uint64_t observationCount = 0;
    std::uint64_t totalNanoseconds = 0;
    std::uint64_t maximumNanoseconds = 0;
    std::uint64_t overBudgetCount = 0;

    void record(std::uint64_t durationNanoseconds,
                std::optional<std::uint64_t> budgetNanoseconds = std::nullopt);
    DisplayStreamDurationSnapshot snapshot() const {
        return {observationCount, totalNanoseconds, maximumNanoseconds, overBudgetCount};
    }
    bool operator==(const DisplayStreamDurationAccumulator&) const = default;
};

struct DisplayStreamFrameSequenceSnapshot {
    std::int64_t observationCount = 0;
    std::optional<std::int64_t> firstFrameIndex;
    std::optional<std::int64_t> latestFrameIndex;
    std::int64_t skippedFrameCount = 0;
    std::int64_t forwardGapEventCount = 0;
    std::int64_t duplicateFrameCount = 0;
    std::int64_t outOfOrderFrameCount = 0;
    std::int64_t maximumForwardGap = 0;

    bool operator==(const DisplayStreamFrameSequenceSnapshot&) const = default;
};

// Skips, forward gaps, duplicates and late frames of a stream of frame indices.
// Counters stop at their largest value; a step too wide for 64 bits counts as the widest.
struct DisplayStreamFrameSequenceAccumulator {
    std::int64_t observationCount = 0;
    std::optional<std::int64_t> firstFrameIndex;
    std::optional<std::int64_t> latestFrameIndex;
    std::int64_t skippedFrameCount = 0;
    std::int64_t forwardGapEventCount = 0;
    std::int64_t duplicateFrameCount = 0;
    std::int64_t outOfOrderFrameCount = 0;
    std::int64_t maximumForwardGap = 0;

    void record(std::int64_t frameIndex);
    DisplayStreamFrameSequenceSnapshot snapshot() const {
        return {observationCount,     firstFrameIndex,     latestFrameIndex,     skippedFrameCount,
                forwardGapEventCount, duplicateFrameCount, outOfOrderFrameCount, maximumForwardGap};
    }
    bool operator==(const DisplayStreamFrameSequenceAccumulator&) const = default;
};

struct DisplayStreamFrameCadenceSnapshot {
    std::int64_t observationCount = 0;
    std::int64_t gapOverBudgetCount = 0;
    std::uint64_t maximumGapNanoseconds = 0;

    bool operator==(const DisplayStreamFrameCadenceSnapshot&) const = default;
};

// Gaps between consecutive frame timestamps above one and a half frame intervals.
struct DisplayStreamFrameCadenceAccumulator {
    std::int64_t observationCount = 0;
    std::int64_t gapOverBudgetCount = 0;
    std::uint64_t maximumGapNanoseconds = 0;
    std::optional<std::uint64_t> previousTimestampNanoseconds;

    void record(std::uint64_t timestampNanoseconds, std::uint64_t targetFrameIntervalNanoseconds);
    DisplayStreamFrameCadenceSnapshot snapshot() const {
        return {observationCount, gapOverBudgetCount, maximumGapNanoseconds};
    }
    bool operator==(const DisplayStreamFrameCadenceAccumulator&) const = default;
};

// a + b, or the largest value when the sum would not fit.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

} // namespace quandrel

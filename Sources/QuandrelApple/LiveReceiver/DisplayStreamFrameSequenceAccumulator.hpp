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

// a + b, or the largest value when the sum would not fit.
inline std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

} // namespace quandrel

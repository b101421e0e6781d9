#include "QuandrelApple/LiveReceiver/DisplayStreamFrameSequenceAccumulator.hpp"

#include <algorithm>

namespace quandrel {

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

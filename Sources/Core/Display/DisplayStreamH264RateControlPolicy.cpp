#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"

#include <algorithm>
#include <limits>

namespace quandrel {

namespace DisplayStreamH264RateControlPolicy {

std::int64_t targetBitRate(std::int64_t width, std::int64_t height, std::int64_t fps) {
    if (width < 1 || height < 1 || fps < 1) {
        return minimumBitRate;
    }
    std::uint64_t x = 0;
    if (__builtin_mul_overflow(std::uint64_t(width), std::uint64_t(height), &x) ||
        __builtin_mul_overflow(x, std::uint64_t(fps), &x) ||
        __builtin_mul_overflow(x, std::uint64_t(12), &x) ||
        __builtin_add_overflow(x, std::uint64_t(50), &x)) {
        return maximumBitRate;
    }
    return std::int64_t(std::clamp<std::uint64_t>(x / 100, minimumBitRate, maximumBitRate));
}

std::int64_t dataRateLimitBytes(std::int64_t averageBitRate) {
    if (averageBitRate < 1) {
        return 1;
    }
    std::uint64_t p = 0;
    if (__builtin_mul_overflow(std::uint64_t(averageBitRate), std::uint64_t(3), &p)) {
        p = std::numeric_limits<std::uint64_t>::max();
    }
    const std::uint64_t bytes = std::max<std::uint64_t>(p, 32) / 32;
    return std::int64_t(std::clamp<std::uint64_t>(bytes, 1, std::numeric_limits<std::int64_t>::max()));
}

} // namespace DisplayStreamH264RateControlPolicy

namespace {
constexpr std::uint64_t retransmitBurstBytes = 65'535;
constexpr std::uint32_t congestedRoundTripMilliseconds = 20;
constexpr std::uint32_t congestedSendBufferBytes = 196'608;
constexpr std::int64_t healthySamplesBeforeIncrease = 6;
constexpr std::int64_t cooldownSamples = 2;
constexpr std::int64_t rateStep = 100'000;
} // namespace

DisplayStreamAdaptiveBitrateController::DisplayStreamAdaptiveBitrateController(std::int64_t initialBitRate,
                                                                               std::int64_t minimum,
                                                                               std::int64_t maximum)
    : minimumBitRate(std::max<std::int64_t>(minimum, 1)), maximumBitRate(std::max(maximum, minimumBitRate)),
      currentBitRate(std::clamp(initialBitRate, minimumBitRate, maximumBitRate)) {}

std::optional<std::int64_t> DisplayStreamAdaptiveBitrateController::observe(
    std::uint64_t framedByteCount, std::uint64_t retransmitByteCount,
    std::uint32_t smoothedRoundTripTimeMilliseconds, std::uint32_t sendBufferBytes, bool lossRecoveryObserved,
    bool reorderingObserved) {
    std::optional<std::int64_t> changed;
    if (previousFramedByteCount && previousRetransmitByteCount) {
        bool congested = smoothedRoundTripTimeMilliseconds >= congestedRoundTripMilliseconds ||
                         sendBufferBytes >= congestedSendBufferBytes ||
                         (lossRecoveryObserved && !previousLossRecoveryObserved) ||
                         (reorderingObserved && !previousReorderingObserved);
        if (retransmitByteCount >= *previousRetransmitByteCount) {
            const std::uint64_t retransmitted = retransmitByteCount - *previousRetransmitByteCount;
            if (retransmitted > retransmitBurstBytes) {
                congested = true;
            } else if (framedByteCount > *previousFramedByteCount) {
                std::uint64_t scaled = 0;
                if (__builtin_mul_overflow(retransmitted, std::uint64_t(100), &scaled) ||
                    scaled >= framedByteCount - *previousFramedByteCount) {
                    congested = true;
                }
            }
        }
        if (congested) {
            congestionSampleCount += 1;
            healthySampleCount = 0;
            if (cooldownSamplesRemaining > 0) {
                cooldownSamplesRemaining -= 1;
            } else {
                const std::int64_t candidate = std::max(
                    std::max((currentBitRate * 4 / 5 + rateStep / 2) / rateStep * rateStep, minimumBitRate),
                    rateStep);
                if (candidate < currentBitRate) {
                    currentBitRate = candidate;
                    decreaseCount += 1;
                    cooldownSamplesRemaining = cooldownSamples;
                    changed = candidate;
                }
            }
        } else if (cooldownSamplesRemaining > 0) {
            cooldownSamplesRemaining -= 1;
        } else {
            healthySampleCount += 1;
            if (healthySampleCount >= healthySamplesBeforeIncrease && currentBitRate < maximumBitRate) {
                healthySampleCount = 0;
                const std::int64_t grown = (currentBitRate * 11 + 9) / 10;
                const std::int64_t candidate = std::min(
                    std::max((grown + rateStep / 2) / rateStep * rateStep, rateStep), maximumBitRate);
                if (currentBitRate < candidate) {
                    currentBitRate = candidate;
                    increaseCount += 1;
                    cooldownSamplesRemaining = cooldownSamples;
                    changed = candidate;
                }
            }
        }
    }
    previousFramedByteCount = framedByteCount;
    previousRetransmitByteCount = retransmitByteCount;
    previousLossRecoveryObserved = lossRecoveryObserved;
    previousReorderingObserved = reorderingObserved;
    return changed;
}

DisplayStreamAdaptiveJitterController::DisplayStreamAdaptiveJitterController(std::int64_t targetFPS,
                                                                             std::int64_t capacity) {
    healthyFramesBeforeDecrease_ =
        std::max<std::int64_t>(targetFPS > INT64_MAX / 10 ? INT64_MAX : 10 * targetFPS, 1);
    const std::int64_t c = std::max<std::int64_t>(capacity, 1);
    minimumPrimeDepth_ = currentPrimeDepth_ = std::min<std::int64_t>(c, 2);
    maximumPrimeDepth_ = std::min<std::int64_t>(c, targetFPS >= 60 ? 5 : 4);
}

std::optional<std::int64_t> DisplayStreamAdaptiveJitterController::recordUnderflow() {
    healthyFrameCount_ = 0;
    const std::int64_t nextDepth = std::min(currentPrimeDepth_ + 1, maximumPrimeDepth_);
    if (nextDepth > currentPrimeDepth_) {
        currentPrimeDepth_ = nextDepth;
        increaseCount_ += 1;
        return nextDepth;
    }
    return std::nullopt;
}

std::optional<std::int64_t> DisplayStreamAdaptiveJitterController::recordPresentedFrame() {
    if (currentPrimeDepth_ <= minimumPrimeDepth_) {
        healthyFrameCount_ = 0;
        return std::nullopt;
    }
    healthyFrameCount_ += 1;
    if (healthyFrameCount_ < healthyFramesBeforeDecrease_) {
        return std::nullopt;
    }
    healthyFrameCount_ = 0;
    currentPrimeDepth_ -= 1;
    decreaseCount_ += 1;
    return currentPrimeDepth_;
}

namespace DisplayStreamCursorPresentationPolicy {

std::optional<double> animationDuration(double sampleInterval, double movementDistance,
                                        double viewportDiagonal, bool wasVisible, bool geometryChanged) {
    if (!wasVisible || geometryChanged || !(sampleInterval > 0) || !(sampleInterval <= staleSampleInterval) ||
        !(movementDistance >= 0.5) || !(viewportDiagonal > 0) ||
        !(movementDistance / viewportDiagonal < snapDistanceRatio)) {
        return std::nullopt;
    }
    return std::clamp(sampleInterval * 1.25, minimumAnimationDuration, maximumAnimationDuration);
}

} // namespace DisplayStreamCursorPresentationPolicy

} // namespace quandrel

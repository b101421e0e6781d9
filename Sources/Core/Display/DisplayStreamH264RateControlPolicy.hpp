#pragma once

// The numeric policies of the display stream: the starting bit rate and data-rate
// cap of the encoder, the adaptive bit rate that follows the sending connection,
// and two policies offered to receivers (jitter-buffer depth, cursor animation).
// Plain values: a caller that shares one between threads guards it itself.

#include <cstdint>
#include <optional>

namespace quandrel {

namespace DisplayStreamH264RateControlPolicy {

inline constexpr std::int64_t minimumBitRate = 1'500'000;
inline constexpr std::int64_t maximumBitRate = 9'000'000;
inline constexpr double dataRateLimitWindowSeconds = 0.5;

// 0.12 bit per pixel per frame, rounded half up, within minimum...maximum.
std::int64_t targetBitRate(std::int64_t width, std::int64_t height, std::int64_t fps);
// 1.5 times the average bit rate over one window, in bytes; at least 1.
std::int64_t dataRateLimitBytes(std::int64_t averageBitRate);

} // namespace DisplayStreamH264RateControlPolicy

struct DisplayStreamAdaptiveBitrateSnapshot {
    std::int64_t currentBitRate = 0;
    std::int64_t decreaseCount = 0;
    std::int64_t increaseCount = 0;
    std::int64_t congestionSampleCount = 0;
    bool operator==(const DisplayStreamAdaptiveBitrateSnapshot&) const = default;
};

// Down at once on congestion (to 80 %), up after six healthy samples (to 110 %),
// nothing for two samples after every change.
struct DisplayStreamAdaptiveBitrateController {
    std::int64_t minimumBitRate = 1;
    std::int64_t maximumBitRate = 1;
    std::optional<std::uint64_t> previousFramedByteCount;
    std::optional<std::uint64_t> previousRetransmitByteCount;
    bool previousLossRecoveryObserved = false;
    bool previousReorderingObserved = false;
    std::int64_t healthySampleCount = 0;
    std::int64_t cooldownSamplesRemaining = 0;
    std::int64_t currentBitRate = 1;
    std::int64_t decreaseCount = 0;
    std::int64_t increaseCount = 0;
    std::int64_t congestionSampleCount = 0;

    DisplayStreamAdaptiveBitrateController(std::int64_t initialBitRate, std::int64_t minimumBitRate,
                                           std::int64_t maximumBitRate);

    // One telemetry sample; the new bit rate when it changed.
    std::optional<std::int64_t> observe(std::uint64_t framedByteCount, std::uint64_t retransmitByteCount,
                                        std::uint32_t smoothedRoundTripTimeMilliseconds,
                                        std::uint32_t sendBufferBytes, bool lossRecoveryObserved,
                                        bool reorderingObserved);
    DisplayStreamAdaptiveBitrateSnapshot snapshot() const {
        return {currentBitRate, decreaseCount, increaseCount, congestionSampleCount};
    }
};

struct DisplayStreamAdaptiveJitterSnapshot {
    std::int64_t minimumPrimeDepth = 0;
    std::int64_t maximumPrimeDepth = 0;
    std::int64_t currentPrimeDepth = 0;
    std::int64_t increaseCount = 0;
    std::int64_t decreaseCount = 0;
    bool operator==(const DisplayStreamAdaptiveJitterSnapshot&) const = default;
};

// How many frames a receiver buffers before presenting: one more after each
// underflow, one fewer after ten seconds of frames without one.
class DisplayStreamAdaptiveJitterController {
public:
    DisplayStreamAdaptiveJitterController(std::int64_t targetFPS, std::int64_t capacity);

    std::optional<std::int64_t> recordUnderflow();
    std::optional<std::int64_t> recordPresentedFrame();
    DisplayStreamAdaptiveJitterSnapshot snapshot() const {
        return {minimumPrimeDepth_, maximumPrimeDepth_, currentPrimeDepth_, increaseCount_, decreaseCount_};
    }
    std::int64_t minimumPrimeDepth() const { return minimumPrimeDepth_; }
    std::int64_t maximumPrimeDepth() const { return maximumPrimeDepth_; }

private:
    std::int64_t healthyFramesBeforeDecrease_ = 1;
    std::int64_t healthyFrameCount_ = 0;
    std::int64_t currentPrimeDepth_ = 1;
    std::int64_t increaseCount_ = 0;
    std::int64_t decreaseCount_ = 0;
    std::int64_t minimumPrimeDepth_ = 1;
    std::int64_t maximumPrimeDepth_ = 1;
};

namespace DisplayStreamCursorPresentationPolicy {

inline constexpr double minimumAnimationDuration = 0.018;
inline constexpr double maximumAnimationDuration = 0.04;
inline constexpr double staleSampleInterval = 0.1;
inline constexpr double snapDistanceRatio = 0.35;

// How long to animate the cursor from its previous position, or absent to place it at once.
std::optional<double> animationDuration(double sampleInterval, double movementDistance,
                                        double viewportDiagonal, bool wasVisible, bool geometryChanged);

} // namespace DisplayStreamCursorPresentationPolicy

} // namespace quandrel

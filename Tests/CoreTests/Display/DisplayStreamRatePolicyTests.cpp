#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quandrel {
namespace display_stream_rate_policy_tests {
namespace {

namespace Policy = DisplayStreamH264RateControlPolicy;
namespace Cursor = DisplayStreamCursorPresentationPolicy;
using Controller = DisplayStreamAdaptiveBitrateController;

TEST(DisplayStreamRatePolicy, TargetBitRateAndDataRateLimit) {
    struct Case {
        std::int64_t width, height, fps, expected;
    };
    for (const Case& c : std::vector<Case>{{1920, 1080, 60, 9'000'000},
                                           {1280, 720, 30, 3'317'760},
                                           {1024, 768, 30, 2'831'155},
                                           {640, 480, 30, 1'500'000},
                                           {0, 1080, 60, 1'500'000},
                                           {INT64_MAX, INT64_MAX, 60, 9'000'000}}) {
        EXPECT_EQ(Policy::targetBitRate(c.width, c.height, c.fps), c.expected) << c.width << "x" << c.height;
    }
    EXPECT_EQ(Policy::dataRateLimitBytes(3'317'760), 311'040);
    EXPECT_EQ(Policy::dataRateLimitBytes(10), 1);
    EXPECT_EQ(Policy::dataRateLimitBytes(0), 1);
    EXPECT_EQ(Policy::dataRateLimitBytes(INT64_MAX), INT64_MAX / 32 * 2 + 1); // (2^64 - 1) / 32
}

// Feeds samples with steady totals; `congested` adds a 500 ms round trip.
struct Feed {
    Controller controller;
    std::uint64_t framed = 0;
    std::optional<std::int64_t> sample(bool congested) {
        framed += 100'000;
        return controller.observe(framed, 0, congested ? 500 : 1, 0, false, false);
    }
};

TEST(DisplayStreamRatePolicy, ControllerBoundsAndBaseline) {
    const Controller low(5, 0, 10);
    EXPECT_EQ(low.minimumBitRate, 1);
    const Controller inverted(5, 100, 10);
    EXPECT_EQ(inverted.maximumBitRate, 100);
    const Controller capped(20'000'000, 1'500'000, 9'000'000);
    EXPECT_EQ(capped.currentBitRate, 9'000'000);
    Controller first(3'317'760, 1'500'000, 9'000'000);
    EXPECT_FALSE(first.observe(1, 0, 500, 0, false, false)); // only a baseline
    EXPECT_EQ(first.snapshot(), (DisplayStreamAdaptiveBitrateSnapshot{3'317'760, 0, 0, 0}));
}

TEST(DisplayStreamRatePolicy, ControllerStepsAndCooldown) {
    Feed down{Controller(3'317'760, 1'500'000, 9'000'000)};
    down.sample(false);
    EXPECT_EQ(down.sample(true), 2'700'000);
    EXPECT_FALSE(down.sample(true)); // cooldown
    EXPECT_FALSE(down.sample(true)); // cooldown
    EXPECT_EQ(down.sample(true), 2'200'000);
    EXPECT_EQ(down.controller.snapshot(), (DisplayStreamAdaptiveBitrateSnapshot{2'200'000, 2, 0, 4}));

    Feed up{Controller(3'317'760, 1'500'000, 9'000'000)};
    up.sample(false);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(up.sample(false));
    }
    EXPECT_EQ(up.sample(false), 3'600'000);

    Feed top{Controller(8'500'000, 1'500'000, 9'000'000)};
    top.sample(false);
    std::optional<std::int64_t> last;
    for (int i = 0; i < 6; ++i) {
        last = top.sample(false);
    }
    EXPECT_EQ(last, 9'000'000);

    Feed max{Controller(9'000'000, 1'500'000, 9'000'000)};
    max.sample(false);
    EXPECT_EQ(max.sample(true), 7'200'000);

    Feed floor{Controller(1'500'000, 1'500'000, 9'000'000)};
    floor.sample(false);
    EXPECT_FALSE(floor.sample(true));
    EXPECT_EQ(floor.controller.congestionSampleCount, 1);
}

TEST(DisplayStreamRatePolicy, CongestionSignals) {
    struct Case {
        const char* name;
        std::uint64_t retransmitted;
        std::uint32_t rtt, sendBuffer;
        bool loss, reordering, congested;
    };
    for (const Case& c : std::vector<Case>{{"999 of 100000 retransmitted", 999, 1, 0, false, false, false},
                                           {"1000 of 100000 retransmitted", 1'000, 1, 0, false, false, true},
                                           {"round trip 19 ms", 0, 19, 0, false, false, false},
                                           {"round trip 20 ms", 0, 20, 0, false, false, true},
                                           {"send buffer 196607", 0, 1, 196'607, false, false, false},
                                           {"send buffer 196608", 0, 1, 196'608, false, false, true},
                                           {"loss recovery", 0, 1, 0, true, false, true},
                                           {"reordering", 0, 1, 0, false, true, true}}) {
        Controller controller(3'317'760, 1'500'000, 9'000'000);
        controller.observe(0, 0, 1, 0, false, false);
        controller.observe(100'000, c.retransmitted, c.rtt, c.sendBuffer, c.loss, c.reordering);
        EXPECT_EQ(controller.congestionSampleCount, c.congested ? 1 : 0) << c.name;
    }
    Controller burst(3'317'760, 1'500'000, 9'000'000);
    burst.observe(0, 0, 1, 0, false, false);
    burst.observe(0, 65'536, 1, 0, false, false); // nothing framed, yet a burst of retransmits
    EXPECT_EQ(burst.congestionSampleCount, 1);
    burst.observe(0, 10, 1, 0, false, false); // the total went backwards: no signal
    EXPECT_EQ(burst.congestionSampleCount, 1);

    Controller loss(3'317'760, 1'500'000, 9'000'000);
    loss.observe(0, 0, 1, 0, false, false);
    loss.observe(1, 0, 1, 0, true, false);
    loss.observe(2, 0, 1, 0, true, false); // still in recovery: counted once
    EXPECT_EQ(loss.congestionSampleCount, 1);
}

TEST(DisplayStreamRatePolicy, JitterDepths) {
    DisplayStreamAdaptiveJitterController fast(60, 6);
    EXPECT_EQ(fast.snapshot(), (DisplayStreamAdaptiveJitterSnapshot{2, 5, 2, 0, 0}));
    EXPECT_EQ(fast.recordUnderflow(), 3);
    for (int i = 0; i < 599; ++i) {
        ASSERT_FALSE(fast.recordPresentedFrame());
    }
    EXPECT_EQ(fast.recordPresentedFrame(), 2);
    EXPECT_FALSE(fast.recordPresentedFrame()); // at the minimum
    for (int i = 0; i < 5; ++i) {
        fast.recordUnderflow();
    }
    EXPECT_EQ(fast.snapshot(), (DisplayStreamAdaptiveJitterSnapshot{2, 5, 5, 4, 1}));

    const DisplayStreamAdaptiveJitterController slow(30, 3);
    EXPECT_EQ(slow.minimumPrimeDepth(), 2);
    EXPECT_EQ(slow.maximumPrimeDepth(), 3);
    DisplayStreamAdaptiveJitterController one(30, 1);
    EXPECT_FALSE(one.recordUnderflow());
    EXPECT_EQ(one.snapshot().currentPrimeDepth, 1);
}

TEST(DisplayStreamRatePolicy, CursorAnimationDurations) {
    struct Case {
        double interval, distance, diagonal;
        bool visible, geometryChanged;
        std::optional<double> expected;
    };
    for (const Case& c : std::vector<Case>{{0.016, 10, 1000, true, false, 0.02},
                                           {0.01, 10, 1000, true, false, 0.018},
                                           {0.05, 10, 1000, true, false, 0.04},
                                           {0.12, 10, 1000, true, false, std::nullopt},
                                           {0.016, 0.4, 1000, true, false, std::nullopt},
                                           {0.016, 350, 1000, true, false, std::nullopt},
                                           {0.016, 10, 1000, false, false, std::nullopt},
                                           {0.016, 10, 1000, true, true, std::nullopt},
                                           {0, 10, 1000, true, false, std::nullopt},
                                           {0.016, 10, 0, true, false, std::nullopt}}) {
        const auto duration =
            Cursor::animationDuration(c.interval, c.distance, c.diagonal, c.visible, c.geometryChanged);
        ASSERT_EQ(duration.has_value(), c.expected.has_value()) << c.interval << " " << c.distance;
        if (duration) {
            EXPECT_DOUBLE_EQ(*duration, *c.expected);
        }
    }
}

} // namespace
} // namespace display_stream_rate_policy_tests
} // namespace quandrel

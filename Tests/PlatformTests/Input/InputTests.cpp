#include "Platform/Input/Input.hpp"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace input_tests {
namespace {

using Notches = WheelNotchAccumulator::Notches;

TEST(WheelNotches, TwentyPixelsANotchWithTheRestCarriedPerAxis) {
    static_assert(WheelNotchAccumulator::pixelsPerNotch == 20.0);
    WheelNotchAccumulator wheel;
    EXPECT_EQ(wheel.add(30, -30), (Notches{1, -1}));
    EXPECT_EQ(wheel.add(10, -5), (Notches{1, 0})) << "10 pixels carried make the next notch";
    EXPECT_EQ(wheel.add(0, -5), (Notches{0, -1}));
    EXPECT_EQ(wheel.add(-10, 0), (Notches{0, 0}));
    EXPECT_EQ(wheel.add(-10, 0), (Notches{-1, 0}));
    wheel.reset();
    EXPECT_EQ(wheel.add(19, 19), (Notches{0, 0}));
}

} // namespace
} // namespace input_tests
} // namespace quandrel::platform

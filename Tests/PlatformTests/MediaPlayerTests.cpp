#include "Platform/Media/MediaPlayer.hpp"

#include <gtest/gtest.h>

namespace quandrel::platform {
namespace {

TEST(LiveClockJoin, StartsAtTheFirstUnitReadNoFasterThanItPlays) {
    struct Case {
        double read, unit, joining;
        bool starts;
    };
    const Case cases[] = {
        {0.002, 1.0 / 60, 0.0, false},   // the window's backlog, read back to back
        {0.002, 1.0 / 60, 0.9, false},   // still catching up
        {1.0 / 60, 1.0 / 60, 0.3, true}, // read no faster than it plays: the edge
        {0.090, 1.0 / 60, 0.3, true},    // the demuxer waited for the playlist
        {0.002, 1.0 / 60, 1.0, true},    // a join that never catches up starts anyway
        {0.010, 0.0, 0.0, false},        // unknown length: taken as a frame at 50 fps
        {0.030, 0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(liveClockStartsAt(c.read, c.unit, c.joining), c.starts)
            << c.read << " " << c.unit << " " << c.joining;
    }
}

} // namespace
} // namespace quandrel::platform

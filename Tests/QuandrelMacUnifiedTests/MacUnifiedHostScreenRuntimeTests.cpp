#include "QuandrelMacUnified/Screen/MacUnifiedHostScreenRuntime.hpp"

#include <gtest/gtest.h>

namespace quandrel {

// Stands in for a start until the display host can make one.
struct MacUnifiedHostScreenRuntimeTestAccess {
    static void setStart(MacUnifiedHostScreenRuntime& runtime, MacVirtualDisplayHandle display) {
        std::lock_guard guard(runtime.lock_);
        MacVirtualDisplayStreamHostStartResult start;
        start.display = display;
        runtime.current_ = start;
    }
};

namespace {

TEST(MacUnifiedHostScreenRuntime, AnswersForTheRunningStartOnly) {
    MacUnifiedHostScreenRuntime runtime({});
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
    EXPECT_EQ(runtime.currentSourceDimensions(), std::nullopt);
    MacVirtualDisplayHandle display;
    display.displayID = 7;
    display.width = 1280;
    display.height = 720;
    MacUnifiedHostScreenRuntimeTestAccess::setStart(runtime, display);
    EXPECT_EQ(runtime.currentDisplayID(), 7u);
    EXPECT_EQ(runtime.currentSourceDimensions(), (std::pair<std::int64_t, std::int64_t>(1280, 720)));
    runtime.stop("user_stop");
    EXPECT_EQ(runtime.currentDisplayID(), std::nullopt);
}

} // namespace

} // namespace quandrel

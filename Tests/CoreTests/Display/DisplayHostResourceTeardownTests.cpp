#include "Core/Display/DisplayHostResourceTeardown.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace display_host_resource_teardown_tests {
namespace {

using namespace quandrel;

namespace {

// Records the order of the release steps; a step fails while its flag is set.
struct Steps {
    std::vector<std::string> log;
    bool captureFails = false;
    bool displayFails = false;

    DisplayHostResourceTeardown make() {
        return DisplayHostResourceTeardown(
            [this](const std::string& reason) { log.push_back("queue " + reason); },
            [this] {
                log.push_back("display");
                if (displayFails) {
                    throw std::runtime_error("display busy");
                }
            });
    }
    DisplayHostResourceTeardown::ReleaseStep captureStop() {
        return [this] {
            log.push_back("capture");
            if (captureFails) {
                throw std::runtime_error("capture stuck");
            }
        };
    }
};

} // namespace

TEST(DisplayHostResourceTeardown, CancelReleasesInOrderOnce) {
    Steps steps;
    auto teardown = steps.make();
    teardown.retryCleanup(); // nothing before cancel
    EXPECT_TRUE(steps.log.empty());
    EXPECT_FALSE(teardown.cleanupComplete());

    teardown.installCaptureStop(steps.captureStop());
    teardown.cancel("user_stop");
    teardown.cancel("error");
    teardown.retryCleanup(); // everything succeeded: nothing runs again
    EXPECT_EQ(steps.log, (std::vector<std::string>{"capture", "queue user_stop", "display"}));
    EXPECT_TRUE(teardown.cleanupComplete());
    EXPECT_EQ(teardown.cleanupError(), std::nullopt);
}

TEST(DisplayHostResourceTeardown, FailedStepsAreKeptByNameAndRetried) {
    Steps steps;
    steps.captureFails = true;
    steps.displayFails = true;
    auto teardown = steps.make();
    teardown.installCaptureStop(steps.captureStop());
    teardown.cancel("user_stop");
    // A failing capture stop does not keep the other steps from running.
    EXPECT_EQ(steps.log, (std::vector<std::string>{"capture", "queue user_stop", "display"}));
    EXPECT_EQ(teardown.cleanupError(),
              "capture stop failed: capture stuck; virtual display teardown failed: display busy");
    EXPECT_FALSE(teardown.cleanupComplete());

    steps.log.clear();
    steps.captureFails = false;
    teardown.retryCleanup();
    EXPECT_EQ(steps.log, (std::vector<std::string>{"capture", "display"})); // the queue finishes once only
    EXPECT_EQ(teardown.cleanupError(), "virtual display teardown failed: display busy");

    steps.log.clear();
    steps.displayFails = false;
    teardown.retryCleanup();
    EXPECT_EQ(steps.log, (std::vector<std::string>{"display"})); // the capture stop succeeded before
    EXPECT_EQ(teardown.cleanupError(), std::nullopt);
    EXPECT_TRUE(teardown.cleanupComplete());
}

TEST(DisplayHostResourceTeardown, CaptureStopInstalledAfterCancelRunsAtOnce) {
    Steps steps;
    auto teardown = steps.make();
    teardown.cancel("end_of_stream");
    EXPECT_EQ(steps.log, (std::vector<std::string>{"queue end_of_stream", "display"}));
    EXPECT_TRUE(teardown.cleanupComplete());

    steps.log.clear();
    steps.captureFails = true;
    teardown.installCaptureStop(steps.captureStop());
    EXPECT_EQ(steps.log, (std::vector<std::string>{"capture"}));
    EXPECT_EQ(teardown.cleanupError(), "capture stop failed: capture stuck");
    EXPECT_FALSE(teardown.cleanupComplete());

    steps.captureFails = false;
    teardown.retryCleanup();
    EXPECT_TRUE(teardown.cleanupComplete());
}

} // namespace
} // namespace display_host_resource_teardown_tests

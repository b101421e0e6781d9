#include "Platform/SystemLog/SystemLog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace system_log_tests {
namespace {

using quandrel::platform::SystemLog;
using quandrel::platform::SystemLogCapture;
using quandrel::platform::SystemLogEntry;
using quandrel::platform::SystemLogLevel;
using quandrel::platform::writeProcessLog;

TEST(SystemLog, CaptureReadsBackEveryLineWithItsTagsAndLevel) {
    SystemLogCapture capture;
    const SystemLog log("com.vornik.quandrel.apple", "bonjour-identity");
    log.error("BONJOUR_IDENTITY_VALIDATION_FAILED stage=contract %s %n");
    log.notice("validated");
    log.debug("detail");
    writeProcessLog("SC1 channel closed reason=closed");
    SystemLog("com.vornik.quandrel.apple", "other").info("elsewhere");

    const std::vector<SystemLogEntry> expected{
        {"com.vornik.quandrel.apple", "bonjour-identity", SystemLogLevel::error,
         "BONJOUR_IDENTITY_VALIDATION_FAILED stage=contract %s %n"},
        {"com.vornik.quandrel.apple", "bonjour-identity", SystemLogLevel::notice, "validated"},
        {"com.vornik.quandrel.apple", "bonjour-identity", SystemLogLevel::debug, "detail"},
        {"", "", SystemLogLevel::notice, "SC1 channel closed reason=closed"},
        {"com.vornik.quandrel.apple", "other", SystemLogLevel::info, "elsewhere"},
    };
    EXPECT_EQ(capture.entries(), expected);
    EXPECT_EQ(capture.messages("other"), std::vector<std::string>{"elsewhere"});
    capture.clear();
    EXPECT_TRUE(capture.entries().empty());
}

TEST(SystemLog, NestedCaptureRestoresTheOuterOneAndThreadsLoseNoLine) {
    SystemLogCapture outer;
    {
        SystemLogCapture inner;
        SystemLog("s", "c").info("inner");
        EXPECT_EQ(inner.messages(), std::vector<std::string>{"inner"});
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            const SystemLog log("s", "threads");
            for (int i = 0; i < 250; ++i) {
                log.info("line");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(outer.messages("threads").size(), 1000U);
    EXPECT_TRUE(outer.messages("c").empty());
}

} // namespace
} // namespace system_log_tests

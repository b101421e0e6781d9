#include "Platform/SystemLog/SystemLog.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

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

// What the process log leaves on standard error while `debug` (QUANDREL_DEBUG) is
// set as given, read back from a file standing in for fd 2.
std::string standardErrorOf(const char* debug, const std::string& line) {
    const char* before = std::getenv("QUANDREL_DEBUG");
    const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
    debug ? ::setenv("QUANDREL_DEBUG", debug, 1) : ::unsetenv("QUANDREL_DEBUG");
    std::FILE* file = std::tmpfile();
    std::fflush(stderr);
    const int saved = ::dup(2);
    ::dup2(::fileno(file), 2);
    writeProcessLog(line);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    kept ? ::setenv("QUANDREL_DEBUG", kept->c_str(), 1) : ::unsetenv("QUANDREL_DEBUG");
    std::rewind(file);
    std::string text;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        text.push_back(static_cast<char>(c));
    }
    std::fclose(file);
    return text;
}

TEST(SystemLog, TheProcessLogReachesStandardErrorOnlyWhenADeveloperAsksUnderTheProcesssName) {
    EXPECT_EQ(standardErrorOf(nullptr, "SC1 channel closed reason=plaintext_refused"), "");
    EXPECT_EQ(standardErrorOf("0", "SC1 channel closed reason=plaintext_refused"), "");
    EXPECT_EQ(standardErrorOf("", "SC1 channel closed reason=plaintext_refused"), "");
    // The name the process goes by (its comm, as the application sets it), not its file's.
    char comm[17] = {};
    ASSERT_EQ(::prctl(PR_GET_NAME, comm), 0);
    EXPECT_EQ(standardErrorOf("1", "SC1 channel closed reason=closed"),
              std::string(comm) + "[" + std::to_string(::getpid()) + "] SC1 channel closed reason=closed\n");
}

} // namespace
} // namespace system_log_tests

#include "Platform/CrashReports/CrashReporter.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Diagnostics/CrashDiagnosticCollector.hpp"
#include "TestSupport/TestSupport.hpp"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

namespace crash_report_delivery_tests {
namespace {

namespace fs = std::filesystem;
namespace platform = quandrel::platform;
using quandrel::CrashDiagnosticCollector;
using quandrel::DiagnosticEventLogger;
using quandrel::DiagnosticLogEvent;

// The build-id `readelf -n` prints for a binary, as the UUID a frame carries (its first
// 16 bytes, zero-padded).
std::string buildIdUuid(const fs::path& binary) {
    const auto output = quandrel::testing::runCommand("readelf -n '" + binary.string() + "'");
    std::smatch match;
    if (!std::regex_search(output, match, std::regex("Build ID: ([0-9a-f]+)"))) {
        return {};
    }
    std::string hex = match[1].str().substr(0, 32);
    hex.resize(32, '0');
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// The virtual address of the binary's executable segment (readelf -lW).
std::uint64_t textSegmentAddress(const fs::path& binary) {
    const auto output = quandrel::testing::runCommand("readelf -lW '" + binary.string() + "'");
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string type, offset, virtualAddress, physical, fileSize, memorySize, flags, extra;
        words >> type >> offset >> virtualAddress >> physical >> fileSize >> memorySize >> flags >> extra;
        if (type == "LOAD" &&
            (flags.find('E') != std::string::npos || extra.find('E') != std::string::npos)) {
            return std::stoull(virtualAddress, nullptr, 16);
        }
    }
    return 0;
}

// Runs the child and returns the signal it died of (0 when it did not die of one).
int runCrashingChild(const fs::path& folder, const std::string& what) {
    std::string program = QUANDREL_CRASH_REPORT_CHILD;
    std::string folderArgument = folder.string();
    std::vector<char*> argv{program.data(), folderArgument.data(), const_cast<char*>(what.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return 0;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::vector<std::string> eventNames(const std::vector<DiagnosticLogEvent>& rows) {
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.push_back(row.eventName);
    }
    return names;
}

class CrashReports : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder temporary;
    fs::path reports = temporary.path() / "CrashReports";
    fs::path crashLog = temporary.path() / "Logs" / "quandrel-apple-crash.jsonl";

    // One start: a collector over the crash log, then the reports left delivered to it.
    std::vector<std::string> start() {
        platform::DiagnosticManager manager;
        auto collector = std::make_shared<CrashDiagnosticCollector>("mac_unified_app", crashLog);
        manager.addSubscriber(collector);
        return platform::deliverPendingCrashReports(reports, manager);
    }
    std::vector<DiagnosticLogEvent> rows() const {
        return platform::fileExists(crashLog) ? DiagnosticEventLogger::readEvents(crashLog)
                                              : std::vector<DiagnosticLogEvent>{};
    }
};

TEST_F(CrashReports, EachFatalSignalLeavesAReportThatTheNextStartRecordsOnce) {
    const std::string child = QUANDREL_CRASH_REPORT_CHILD;
    const std::string childUuid = buildIdUuid(child);
    ASSERT_FALSE(childUuid.empty()) << "the child has no build-id";
    const struct {
        const char* what;
        int signal;
        bool faultsInChild; // the first frame is the faulting instruction in the child itself
    } cases[] = {
        {"segv", SIGSEGV, true}, {"bus", SIGBUS, true},     {"ill", SIGILL, true},
        {"fpe", SIGFPE, true},   {"abort", SIGABRT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(reports);
        fs::remove_all(crashLog.parent_path());
        // The default action still runs: the child dies of its signal.
        ASSERT_EQ(runCrashingChild(reports, c.what), c.signal);
        const auto pending = platform::readPendingCrashReports(reports);
        ASSERT_EQ(pending.reports.size(), 1u);
        EXPECT_TRUE(pending.damaged.empty());

        EXPECT_TRUE(start().empty());
        const auto all = rows();
        ASSERT_GE(all.size(), 4u);
        const auto names = eventNames(all);
        EXPECT_EQ(names.front(), "crash.system_diagnostic_received");
        EXPECT_EQ(names[1], "crash.report_environment");
        EXPECT_EQ(names.back(), "crash.stack_summary");
        EXPECT_EQ(all[0].details.at("signal_code"), std::to_string(c.signal));
        EXPECT_EQ(all[0].details.at("app_build"), "4321");
        EXPECT_EQ(all[1].details.at("app_version"), "9.8.7");
        EXPECT_EQ(all[1].details.at("os_version"), "Test_OS_1__x___Linux_6.1");
        EXPECT_EQ(all[1].details.at("device_model"), "Test_Machine");

        std::vector<const DiagnosticLogEvent*> frames;
        for (const auto& row : all) {
            if (row.eventName == "crash.stack_frame") {
                frames.push_back(&row);
                EXPECT_EQ(row.details.at("stack_kind"), "system_crash");
            }
        }
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(all.back().details.at("stack_frame_count"), std::to_string(frames.size()));
        // main() and the crashing function are in the child: their image is the child's build-id.
        const bool childFrame = std::any_of(frames.begin(), frames.end(), [&](const auto* row) {
            return row->details.at("binary_uuid") == childUuid;
        });
        EXPECT_TRUE(childFrame) << "no frame of " << childUuid;
        if (c.faultsInChild) {
            EXPECT_EQ(frames[0]->details.at("binary_uuid"), childUuid);
            // The offset into the text segment leads back to the crashing function.
            const auto address =
                textSegmentAddress(child) + std::stoull(frames[0]->details.at("binary_offset"));
            char hex[32];
            std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(address));
            const auto function = quandrel::testing::runCommand("addr2line -f -e '" + child + "' " + hex);
            EXPECT_NE(function.find("crashWith"), std::string::npos) << function;
        }

        // Delivered once: the report is gone, and a second start writes nothing.
        EXPECT_TRUE(platform::readPendingCrashReports(reports).reports.empty());
        start();
        EXPECT_EQ(rows().size(), all.size());
    }
}

TEST_F(CrashReports, ARedeliveredReportIsNotRecordedTwiceAndADamagedOneIsSkipped) {
    ASSERT_EQ(runCrashingChild(reports, "segv"), SIGSEGV);
    const auto pending = platform::readPendingCrashReports(reports);
    ASSERT_EQ(pending.reports.size(), 1u);
    const auto kept = platform::readFile(pending.reports[0].path);
    start();
    const auto recorded = rows().size();
    // The same report again (its file put back), as if it had not been removed.
    platform::writeFileAtomically(pending.reports[0].path, kept);
    start();
    EXPECT_EQ(rows().size(), recorded);

    // Torn, not a report, a field that does not parse, a write cut short: each is skipped
    // by name and removed; the good one beside them is still recorded.
    const std::string good(kept.begin(), kept.end());
    const std::vector<std::pair<std::string, std::string>> damaged{
        {"crash-1-1.report", good.substr(0, good.size() / 2)},
        {"crash-2-1.report", "not a report\n"},
        {"crash-3-1.report", std::regex_replace(good, std::regex("signal 11"), "signal eleven")},
        {"crash-4-1.report.partial", good},
    };
    for (const auto& [name, text] : damaged) {
        platform::writeFileAtomically(reports / name, quandrel::Bytes(text.begin(), text.end()));
    }
    ASSERT_EQ(runCrashingChild(reports, "abort"), SIGABRT);
    EXPECT_EQ(start(), (std::vector<std::string>{"crash-1-1.report", "crash-2-1.report", "crash-3-1.report",
                                                 "crash-4-1.report.partial"}));
    EXPECT_GT(rows().size(), recorded);
    EXPECT_TRUE(fs::is_empty(reports));
}

// A main loop of its own that the test can block.
class BlockableLoop {
public:
    std::shared_ptr<platform::DispatchQueueExecutor> executor =
        std::make_shared<platform::DispatchQueueExecutor>("test.hang.main-loop");

    void block() {
        {
            std::lock_guard guard(mutex_);
            blocked_ = true;
        }
        executor->async([this] { waitWhileBlocked(); });
    }
    void release() {
        {
            std::lock_guard guard(mutex_);
            blocked_ = false;
        }
        changed_.notify_all();
    }
    // True once a job posted now has run.
    bool drained() {
        auto ran = std::make_shared<std::atomic<bool>>(false);
        executor->async([ran] { *ran = true; });
        return quandrel::testing::eventually([&] { return ran->load(); });
    }

private:
    __attribute__((noinline)) void waitWhileBlocked() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !blocked_; });
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    bool blocked_ = false;
};

TEST_F(CrashReports, ABlockedMainLoopGivesOneHangReportPerHang) {
    BlockableLoop loop;
    const platform::CrashReportFacts facts{"9.8.7", "4321", "Test OS", "x86_64", "Test Machine"};
    auto watchdog = platform::HangWatchdog::start(loop.executor, reports, facts, 0.4);
    ASSERT_TRUE(quandrel::testing::eventually([&] { return watchdog->checks() >= 2; }));

    loop.block();
    ASSERT_TRUE(quandrel::testing::eventually([&] { return watchdog->recordedHangs() == 1; }));
    // Still the same hang many checks later: still one report.
    const auto checks = watchdog->checks();
    ASSERT_TRUE(quandrel::testing::eventually([&] { return watchdog->checks() >= checks + 8; }));
    EXPECT_EQ(watchdog->recordedHangs(), 1u);
    loop.release();
    ASSERT_TRUE(loop.drained());
    // The loop turned again (the tick posted during the hang has run): the next block is a new hang.
    loop.block();
    ASSERT_TRUE(quandrel::testing::eventually([&] { return watchdog->recordedHangs() == 2; }));
    loop.release();
    watchdog->stop();

    const auto pending = platform::readPendingCrashReports(reports);
    ASSERT_EQ(pending.reports.size(), 2u);
    EXPECT_TRUE(pending.damaged.empty());
    EXPECT_TRUE(pending.reports[0].hang);
    start();
    const auto all = rows();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].eventName, "crash.system_diagnostic_received");
    EXPECT_EQ(all[0].details.at("diagnostic_kind"), "hang");
    EXPECT_EQ(all[0].details.count("signal_code"), 0u);
    // The blocked thread's frames: some of them in this test program.
    const auto self = buildIdUuid(
        fs::read_symlink("/proc/self/exe")); // not the link: the shell's readelf would read itself
    bool ownFrame = false;
    for (const auto& row : all) {
        if (row.eventName == "crash.stack_frame") {
            EXPECT_EQ(row.details.at("stack_kind"), "system_hang");
            ownFrame = ownFrame || row.details.at("binary_uuid") == self;
        }
    }
    EXPECT_TRUE(ownFrame);
}

} // namespace
} // namespace crash_report_delivery_tests

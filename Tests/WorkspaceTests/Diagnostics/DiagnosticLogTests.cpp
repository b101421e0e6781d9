#include "Workspace/Diagnostics/DiagnosticLog.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Process/Process.hpp"
#include "TestSupport/TestSupport.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace diagnostic_log_tests {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using quandrel::DiagnosticDetails;
using quandrel::DiagnosticEventLogger;
using quandrel::DiagnosticLogEvent;
using quandrel::DiagnosticLog;
namespace platform = quandrel::platform;

namespace {

const platform::SystemTime fixedDate{sys_days{2025y / March / 14} + 9h + 26min + 53s + 589ms};

std::string read(const fs::path& path) {
    return quandrel::stringOf(platform::readFile(path));
}
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class DiagnosticLogTest : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;
    fs::path logURL = folder.path() / "Logs" / "quandrel-apple.jsonl";

    DiagnosticLog make(std::int64_t maxBytes = 1 << 20, int retained = 5) {
        return DiagnosticLog(logURL, maxBytes, retained, std::string("9.9.9+1"));
    }
    DiagnosticLogEvent lastRowOnDisk() const { return DiagnosticEventLogger::readEvents(logURL).back(); }
};

} // namespace

TEST_F(DiagnosticLogTest, FillsEmptyFieldsWithFallbacks) {
    auto log = make();
    log.record("  ", "", "\n", " warn ", "", "\t");
    const auto row = lastRowOnDisk();
    EXPECT_EQ(row.surface, "mac_unified_app");
    EXPECT_EQ(row.flow, "runtime");
    EXPECT_EQ(row.eventName, "state");
    EXPECT_EQ(row.message, "none");
    EXPECT_EQ(row.level, "WARN");
    EXPECT_EQ(row.sessionId, "none");
    EXPECT_EQ(row.correlationId, "none");
    EXPECT_EQ(log.events().back(), row);

    log.record(" screen ", "start", "ok", "");
    EXPECT_EQ(lastRowOnDisk().level, "INFO");
    EXPECT_EQ(lastRowOnDisk().flow, "screen");
}

TEST_F(DiagnosticLogTest, RedactsItsOwnListCutsLongTextAndAddsProcessFacts) {
    auto log = make();
    const std::string long5000(5000, 'x');
    log.record("files", "offer", long5000, "INFO", long5000, long5000,
               {{"session_key", "a"},
                {"Keyboard", "b"},
                {"PrivateMode", "c"},
                {"clipboard_text", "d"},
                {"Content-Type", "e"},
                {"file_name", "f"},
                {"frame_bytes_total", "g"},
                {"filename", "report.pdf"},
                {"path", "/tmp"},
                {"long", long5000},
                {"app_version", "caller"},
                {"process_id", "1"},
                {"thread_id", "2"}});
    const auto details = lastRowOnDisk().details;
    for (const char* key : {"session_key", "Keyboard", "PrivateMode", "clipboard_text", "Content-Type",
                            "file_name", "frame_bytes_total"}) {
        EXPECT_EQ(details.at(key), "[redacted]") << key;
    }
    EXPECT_EQ(details.at("filename"), "report.pdf");
    EXPECT_EQ(details.at("path"), "/tmp");
    EXPECT_EQ(details.at("long"), std::string(4096, 'x'));
    EXPECT_EQ(lastRowOnDisk().message, std::string(4096, 'x'));
    // Identifiers a peer chose are cut as well: a huge request id cannot swell every row.
    EXPECT_EQ(lastRowOnDisk().sessionId, std::string(4096, 'x'));
    EXPECT_EQ(lastRowOnDisk().correlationId, std::string(4096, 'x'));
    EXPECT_EQ(details.at("app_version"), "9.9.9+1");
    EXPECT_EQ(details.at("process_id"), std::to_string(::getpid()));
    EXPECT_EQ(details.at("thread_id"), std::to_string(platform::currentThreadID()));
}

TEST(DiagnosticLogRedaction, EveryWordInAnyCaseAndPlaceAndOnlyThose) {
    const std::string longPrefix(70, 'x'); // past the short-key fast path
    const std::pair<std::string, bool> cases[] = {
        {"secret", true},          {"TOKEN", true},        {"user_password", true},
        {"isPrivate", true},       {"key", true},          {"PayLoad_size", true},
        {"content", true},         {"clipboardText", true}, {"file_name", true},
        {"the_file_path", true},   {"keystrokes", true},   {"frame_bytes", true},
        {"SCREEN_PIXELS", true},   {"monkey", true},       {longPrefix + "Token", true},
        {"\xC3\xA9_secret", true}, {"filename", false},    {"file", false},
        {"ke", false},             {"secre", false},       {"screen_pixel", false},
        {"frame_byte", false},     {"passwor", false},     {"tokn", false},
        {longPrefix, false},       {"\xC3\xA9t\xC3\xA9", false}, {"", false}};
    for (const auto& [key, secret] : cases) {
        const auto out = DiagnosticLog::redacted({{key, "v"}});
        EXPECT_EQ(out.at(key), secret ? "[redacted]" : "v") << key;
    }
}

TEST_F(DiagnosticLogTest, CreatesItsFilesForThisUserOnly) {
    const auto previous = ::umask(022);
    auto log = make();
    log.record("app", "tick", "row");
    ::umask(previous);
    const auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
    EXPECT_EQ(mode(logURL.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(mode(logURL), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode(log.lockFileURL()), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DiagnosticLogTest, ErrorFactsAreMergedAndTheErrorTextIsSanitized) {
    auto log = make();
    const std::runtime_error error("upload to 10.1.2.3 failed: token=abc123 at /data/user/0/app/cache.db");
    log.record("support", "upload", "failed", "ERROR", "s", "c",
               {{"exception_code", "caller"}, {"step", "2"}}, &error);
    const auto details = lastRowOnDisk().details;
    EXPECT_EQ(details.at("exception_message"),
              "upload to [network-address] failed: token=[REDACTED] at [path]");
    EXPECT_EQ(details.at("exception_type"), "std::runtime_error");
    EXPECT_EQ(details.at("exception_code"), "0") << "the error's value wins over the caller's";
    EXPECT_EQ(details.at("exception_stack_kind"), "catch_site");
    EXPECT_EQ(details.at("exception_domain").rfind("domain-", 0), 0u);
    EXPECT_EQ(details.at("step"), "2");
}

TEST_F(DiagnosticLogTest, KeepsTheLast500RowsForExport) {
    auto log = make();
    for (int i = 1; i <= 501; ++i) {
        log.record("app", "tick", "row " + std::to_string(i));
    }
    const auto rows = log.events();
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(rows.front().message, "row 2");
    EXPECT_EQ(rows.back().message, "row 501");
    const std::string exported = quandrel::stringOf(log.exportData());
    EXPECT_NE(exported.find("\n  "), std::string::npos) << "pretty";
    const auto array = platform::parseJsonValue(exported);
    ASSERT_EQ(array.size(), 500u);
    EXPECT_EQ(DiagnosticLogEvent::fromJson(array[0]), rows.front());
}

TEST_F(DiagnosticLogTest, RowsAfterTheFirst500HoldOnlyTheirOwnDetails) {
    // Rows past the limit are built in the storage of the rows they evict: nothing of
    // an evicted row may show through, whatever its size.
    auto log = make();
    const std::string wide(300, 'w');
    for (int i = 0; i < 500; ++i) {
        log.record("app", "wide", "row", "INFO", "s", "c",
                   {{"a", wide}, {"b", wide}, {"m", wide}, {"token", wide}, {"y", wide}, {"z", wide}});
    }
    const std::pair<DiagnosticDetails, DiagnosticDetails> cases[] = {
        {{}, {}},
        {{{"b", "1"}}, {{"b", "1"}}},
        {{{"session_key", "k"}, {"note", std::string(5000, 'n')}},
         {{"session_key", "[redacted]"}, {"note", std::string(4096, 'n')}}},
        {{{"app_version", "caller"}, {"a", "x"}, {"zz", "y"}}, {{"a", "x"}, {"zz", "y"}}},
    };
    for (const auto& [given, expected] : cases) {
        log.record("app", "narrow", "row", "INFO", "s", "c", given);
        auto want = expected;
        want["app_version"] = "9.9.9+1";
        want["process_id"] = std::to_string(::getpid());
        want["thread_id"] = std::to_string(platform::currentThreadID());
        EXPECT_EQ(log.events().back().details, want);
        EXPECT_EQ(lastRowOnDisk().details, want);
    }
}

TEST_F(DiagnosticLogTest, RotatesAtExactlyMaxBytesAndShiftsArchives) {
    constexpr std::int64_t maxBytes = 4096;
    auto log = make(maxBytes, 5);
    fs::create_directories(logURL.parent_path());
    auto archive = [&](int n) {
        return logURL.parent_path() / ("quandrel-apple." + std::to_string(n) + ".jsonl");
    };
    EXPECT_EQ(log.archiveURL(3), archive(3));
    EXPECT_EQ(log.lockFileURL(), logURL.parent_path() / "quandrel-apple.jsonl.lock");

    writeText(logURL, std::string(maxBytes - 1, 'a'));
    log.record("app", "one", "under");
    EXPECT_FALSE(fs::exists(archive(1)));

    for (int n = 1; n <= 5; ++n) {
        writeText(archive(n), "archive " + std::to_string(n));
    }
    writeText(logURL, std::string(maxBytes, 'b'));
    log.record("app", "two", "at");
    EXPECT_EQ(read(archive(1)), std::string(maxBytes, 'b'));
    for (int n = 2; n <= 5; ++n) {
        EXPECT_EQ(read(archive(n)), "archive " + std::to_string(n - 1));
    }
    EXPECT_EQ(DiagnosticEventLogger::readEvents(logURL).size(), 1u);

    DiagnosticLog single(folder.path() / "diag", maxBytes, 1, std::string("v"));
    EXPECT_EQ(single.archiveURL(1), folder.path() / "diag.1");
    writeText(folder.path() / "diag.1", "old");
    writeText(folder.path() / "diag", std::string(maxBytes, 'c'));
    single.record("app", "three", "at");
    EXPECT_EQ(read(folder.path() / "diag.1"), std::string(maxBytes, 'c'));
    EXPECT_FALSE(fs::exists(folder.path() / "diag.2"));
}

// Whether this process still holds a removed file of that path open (by its link: a
// freed inode's number is soon given to a new file).
bool holdsRemoved(const fs::path& path) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable).string() == path.string() + " (deleted)") {
            return true;
        }
    }
    return false;
}

// The oldest archive's pages are freed off the writing thread: its name must be gone
// when the rotating row returns, and the process must let go of it soon after, also
// in a forked child, which has none of its parent's threads.
TEST_F(DiagnosticLogTest, DropsTheOldestArchiveAtOnceAndLetsGoOfItSoonAfter) {
    constexpr std::int64_t maxBytes = 4096;
    auto log = make(maxBytes, 2);
    fs::create_directories(logURL.parent_path());
    const auto rotateOnce = [&](const std::string& tag) {
        writeText(log.archiveURL(1), "archive 1 " + tag);
        writeText(log.archiveURL(2), "archive 2 " + tag);
        writeText(logURL, std::string(maxBytes, 'f'));
        log.record("app", "rotating", tag);
        if (read(log.archiveURL(2)) != "archive 1 " + tag ||
            read(log.archiveURL(1)) != std::string(maxBytes, 'f') || lastRowOnDisk().message != tag) {
            return std::string("archives not shifted in order");
        }
        if (!quandrel::testing::eventually([&] { return !holdsRemoved(log.archiveURL(2)); }, seconds(60))) {
            return std::string("the dropped archive is still held open");
        }
        return std::string();
    };
    EXPECT_EQ(rotateOnce("parent"), "");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(rotateOnce("child").empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child let go of its dropped archive";
}

TEST_F(DiagnosticLogTest, KeepsTheRowInMemoryWhenTheFolderCannotBeCreated) {
    fs::create_directories(folder.path());
    writeText(folder.path() / "Logs", "a file in the way");
    auto log = make();
    int observed = 0;
    log.setObserver([&](const DiagnosticLogEvent&) { ++observed; });
    log.record("app", "launch", "ok", "INFO", "s", "c", {}, nullptr, fixedDate);
    ASSERT_EQ(log.events().size(), 1u);
    EXPECT_EQ(log.events()[0].timestampUtc, "2025-03-14T09:26:53.589Z");
    EXPECT_EQ(log.events()[0].side, "apple");
    EXPECT_EQ(log.events()[0].details.at("app_version"), "9.9.9+1");
    EXPECT_EQ(observed, 0);
}

TEST_F(DiagnosticLogTest, ObserverRunsAfterTheLocksAndMayRecordItself) {
    auto log = make();
    std::vector<std::string> seen;
    log.setObserver([&](const DiagnosticLogEvent& row) {
        seen.push_back(row.eventName);
        if (row.eventName == "first") {
            log.record("app", "from_observer", "ok"); // would deadlock under the write lock
            (void)log.existingLogURLs();
        }
    });
    log.record("app", "first", "ok");
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "from_observer"}));
    EXPECT_EQ(DiagnosticEventLogger::readEvents(logURL).size(), 2u);
    log.setObserver(nullptr);
    log.record("app", "third", "ok");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(DiagnosticLogTest, ListsExistingFilesThenCrashLogsAndBundlesThem) {
    folder.pointUserFoldersHere();
    const DiagnosticLog serviceLog;
    EXPECT_EQ(serviceLog.logURL(), folder.path() / "state" / "Quandrel" / "Logs" / "quandrel-apple.jsonl");
    EXPECT_EQ(serviceLog.maxBytes(), 5'242'880);
    EXPECT_EQ(serviceLog.retainedFiles(), 5);
    auto log = make();
    EXPECT_TRUE(log.existingLogURLs().empty());
    log.record("app", "one", "ok");
    writeText(log.archiveURL(2), "");
    const fs::path crashLog =
        DiagnosticEventLogger::defaultAppleLogURL().parent_path() / "quandrel-apple-crash.jsonl";
    fs::create_directories(crashLog.parent_path());
    writeText(crashLog, "");
    EXPECT_EQ(log.existingLogURLs(), (std::vector<fs::path>{logURL, log.archiveURL(2), crashLog}));

    const auto bundle = log.createBundle(folder.path() / "bundle");
    ASSERT_EQ(bundle.files.size(), 2u);
    EXPECT_EQ(bundle.files[0].label, "apple");
    EXPECT_EQ(bundle.files[0].bundlePath, (folder.path() / "bundle" / "apple.jsonl").string());
    EXPECT_EQ(bundle.files[1].label, "apple-2");
    EXPECT_EQ(read(bundle.files[0].bundlePath), read(logURL));
    EXPECT_TRUE(fs::exists(folder.path() / "bundle" / "diagnostic-bundle-manifest.json"));
}

TEST_F(DiagnosticLogTest, FollowsTheFileWhenItIsRemovedOrMovedAway) {
    auto log = make();
    log.record("app", "tick", "first");
    // A removal by something else is followed within 64 rows; the rows before that
    // went to the removed file.
    fs::remove(logURL);
    for (int i = 0; i < 64; ++i) {
        log.record("app", "tick", "after removal " + std::to_string(i));
    }
    ASSERT_TRUE(fs::exists(logURL)) << "a removed log starts again";
    EXPECT_EQ(lastRowOnDisk().message, "after removal 63");
    const auto started = DiagnosticEventLogger::readEvents(logURL);

    // A move is followed within 64 rows too; none of them is lost.
    const fs::path moved = folder.path() / "moved.jsonl";
    fs::rename(logURL, moved);
    for (int i = 0; i < 64; ++i) {
        log.record("app", "tick", "row " + std::to_string(i));
    }
    ASSERT_TRUE(fs::exists(logURL));
    const auto live = DiagnosticEventLogger::readEvents(logURL);
    const auto old = DiagnosticEventLogger::readEvents(moved);
    EXPECT_EQ(live.size() + old.size(), started.size() + 64);
    EXPECT_EQ(live.back().message, "row 63");
    EXPECT_EQ(old.front().message, started.front().message);
}

TEST(DiagnosticLogSetup, VersionTextAndPreconditions) {
    EXPECT_EQ(DiagnosticLog::versionText("1.4.0", "212"), "1.4.0+212");
    EXPECT_EQ(DiagnosticLog::versionText(std::nullopt, "212"), "212");
    EXPECT_EQ(DiagnosticLog::versionText("1.4.0", std::nullopt), "1.4.0");
    EXPECT_EQ(DiagnosticLog::versionText("7", "7"), "7+7");
    EXPECT_EQ(DiagnosticLog::versionText(std::nullopt, std::nullopt), "unknown");
    EXPECT_NE(DiagnosticLog::currentAppVersion(), "unknown");
    EXPECT_THROW(DiagnosticLog("/tmp/x.jsonl", 0, 5), std::invalid_argument);
    EXPECT_THROW(DiagnosticLog("/tmp/x.jsonl", 10, 0), std::invalid_argument);
    EXPECT_EQ(DiagnosticLog("/tmp/x.jsonl").appVersion(),
              DiagnosticLog::currentAppVersion());
}

TEST_F(DiagnosticLogTest, TwoProcessesShareOneRotatingLogWithoutTearingRows) {
    constexpr std::int64_t maxBytes = 8192;
    constexpr int rowsPerProcess = 500;
    constexpr int retained = 200; // enough that rotation drops nothing
    // The parent writes first, so the children inherit its open lock and log files:
    // each child must still take a lock of its own.
    DiagnosticLog inherited(logURL, maxBytes, retained, std::string("v"));
    inherited.record("app", "parent", "0");
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            DiagnosticLog& log = inherited;
            for (int i = 0; i < rowsPerProcess; ++i) {
                log.record("app", "writer_" + std::to_string(p), std::to_string(i), "INFO", "s", "c",
                           {{"padding", std::string(static_cast<std::size_t>(i % 97), '.')}});
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    const DiagnosticLog log(logURL, maxBytes, retained, std::string("v"));
    std::vector<fs::path> files;
    for (int n = retained; n >= 1; --n) {
        if (fs::exists(log.archiveURL(n))) {
            files.push_back(log.archiveURL(n));
        }
    }
    files.push_back(logURL);
    ASSERT_GT(files.size(), 10u) << "the log rotated many times";
    std::map<std::string, int> next;
    std::size_t total = 0;
    std::size_t longestRow = 0;
    for (const auto& file : files) {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            longestRow = std::max(longestRow, line.size() + 1);
        }
    }
    for (const auto& file : files) {
        std::vector<DiagnosticLogEvent> rows;
        ASSERT_NO_THROW(rows = DiagnosticEventLogger::readEvents(file)) << file;
        if (file != logURL) {
            // A writer counts its own rows between looks at the file (every 16 rows):
            // the other's rows since its last look, and its own last one, pass the limit.
            const auto size = static_cast<std::int64_t>(fs::file_size(file));
            EXPECT_GE(size, maxBytes) << file;
            EXPECT_LT(size, maxBytes + static_cast<std::int64_t>(17 * longestRow))
                << "rows past the limit at most: " << file;
        }
        for (const auto& row : rows) {
            EXPECT_EQ(row.message, std::to_string(next[row.eventName]++))
                << "rows of one writer stay in order";
        }
        total += rows.size();
    }
    EXPECT_EQ(total, 2u * rowsPerProcess + 1);
    EXPECT_EQ(next["writer_0"], rowsPerProcess);
    EXPECT_EQ(next["writer_1"], rowsPerProcess);
}

} // namespace
} // namespace diagnostic_log_tests

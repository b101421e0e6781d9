#include "Workspace/Support/WorkspaceSessionHistory.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "TestSupport/TestSupport.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono;
using quandrel::WorkspaceSessionHistory;
using quandrel::SupportReportContributionDeferral;
namespace platform = quandrel::platform;
using Record = WorkspaceSessionHistory::Record;

namespace quandrel {
void PrintTo(const WorkspaceSessionHistory::Record& record, std::ostream* out) {
    *out << record.sessionID << "/" << record.connectionInstanceID << "@"
         << platform::formatInternetDateTimeMilliseconds(record.startedAtUTC);
}
} // namespace quandrel

namespace {

const platform::SystemTime now{sys_days{2025y / March / 8} + 9h + 30min};

Record run(int n, platform::SystemTime startedAt = now - 1h) {
    const std::string i = std::to_string(n);
    return Record{"request-" + i, "mac-host", "client-" + i, "session-" + i, "connection-" + i, startedAt};
}

SupportReportContributionDeferral deferralFor(const Record& record) {
    return SupportReportContributionDeferral{
        "unexpected_exit",      "2025-03-08T09:00:00Z", "2025-03-08T08:50:00Z",
        "2025-03-08T09:00:00Z", record.requestID,       record.hostDeviceID,
        record.clientDeviceID,  record.sessionID,       record.connectionInstanceID};
}

class SessionHistory : public ::testing::Test {
protected:
    quandrel::testing::TemporaryFolder folder;
    fs::path file = folder.path() / "Quandrel" / "Support" / "mac-session-history.json";
    WorkspaceSessionHistory history{file};

    std::string contents() const { return quandrel::stringOf(platform::readFile(file)); }
    void writeContents(const std::string& text) const {
        platform::createDirectories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
};

} // namespace

TEST_F(SessionHistory, WritesTheDocumentSortedWithWholeSeconds) {
    history.record(run(1, now - 1h + 250ms), now);
    EXPECT_EQ(contents(), R"({
  "schema" : "quandrel.mac-session-history.v1",
  "sessions" : [
    {
      "client_device_id" : "client-1",
      "connection_instance_id" : "connection-1",
      "host_device_id" : "mac-host",
      "request_id" : "request-1",
      "session_id" : "session-1",
      "started_at_utc" : "2025-03-08T08:30:00Z"
    }
  ]
})");
    EXPECT_EQ(history.records(now), (std::vector<Record>{run(1, now - 1h)}));

    WorkspaceSessionHistory memory;
    memory.record(run(1, now - 1h + 250ms), now);
    EXPECT_EQ(memory.records(now), (std::vector<Record>{run(1, now - 1h + 250ms)}))
        << "full precision in memory";
}

TEST_F(SessionHistory, KeepsTheFiftyNewestRuns) {
    for (int i = 1; i <= 51; ++i) {
        history.record(run(i), now);
    }
    const auto records = history.records(now);
    ASSERT_EQ(records.size(), 50u);
    EXPECT_EQ(records.front(), run(2));
    EXPECT_EQ(records.back(), run(51));
    EXPECT_FALSE(history.contains(deferralFor(run(1)), now));
    EXPECT_TRUE(history.contains(deferralFor(run(51)), now));
}

TEST_F(SessionHistory, RecordsEachRunOnce) {
    history.record(run(1), now);
    const std::string before = contents();
    Record again = run(1, now);
    again.requestID = "request-other";
    again.clientDeviceID = "client-other";
    history.record(again, now);
    EXPECT_EQ(contents(), before);

    Record reconnected = run(1);
    reconnected.connectionInstanceID = "connection-2";
    history.record(reconnected, now);
    EXPECT_EQ(history.records(now), (std::vector<Record>{run(1), reconnected}));
}

TEST_F(SessionHistory, RetainsRunsForSevenDaysInclusive) {
    history.record(run(1, now - 7 * 24h), now);
    history.record(run(2, now - 7 * 24h + 1s), now);
    EXPECT_EQ(history.records(now).size(), 2u);
    EXPECT_TRUE(history.contains(deferralFor(run(1)), now));
    EXPECT_FALSE(history.contains(deferralFor(run(1)), now + 1ms));
    EXPECT_EQ(history.records(now + 1ms), (std::vector<Record>{run(2, now - 7 * 24h + 1s)}));

    // Pruned on reading only: the file changes at the next write, and a pruned run
    // counts as new again.
    const platform::SystemTime later = now + 500ms;
    EXPECT_NE(contents().find("session-1"), std::string::npos);
    history.record(run(1, later), later);
    EXPECT_EQ(history.records(later), (std::vector<Record>{run(2, now - 7 * 24h + 1s), run(1, now)}))
        << "the file keeps whole seconds";
}

TEST_F(SessionHistory, MatchesAllFiveIdentifiersExactly) {
    history.record(run(1), now);
    EXPECT_TRUE(history.contains(deferralFor(run(1)), now));
    auto deferral = deferralFor(run(1));
    deferral.reason = "other_reason";
    deferral.incidentAtUTC = "not a date";
    EXPECT_TRUE(history.contains(deferral, now)) << "only the identifiers are compared";
    // Each identifier differing only in the case of its first letter.
    for (std::string SupportReportContributionDeferral::*field :
         {&SupportReportContributionDeferral::requestID, &SupportReportContributionDeferral::hostDeviceID,
          &SupportReportContributionDeferral::clientDeviceID, &SupportReportContributionDeferral::sessionID,
          &SupportReportContributionDeferral::connectionInstanceID}) {
        auto changed = deferralFor(run(1));
        std::string& text = changed.*field;
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        EXPECT_FALSE(history.contains(changed, now)) << text;
    }
    EXPECT_FALSE(WorkspaceSessionHistory().contains(deferralFor(run(1)), now));
}

TEST_F(SessionHistory, ReadsAnUnreadableDocumentAsEmpty) {
    history.record(run(1), now);
    const std::string good = contents();
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<std::string, std::string>> broken{
        {"other schema", replace("history.v1", "history.v2")},
        {"missing key", replace("\"connection_instance_id\" : \"connection-1\",", "")},
        {"empty date", replace("2025-03-08T08:30:00Z", "")},
        {"number date", replace("\"2025-03-08T08:30:00Z\"", "1741422600")},
        {"null value", replace("\"request-1\"", "null")},
        {"not json", "{"},
    };
    for (const auto& [name, text] : broken) {
        writeContents(text);
        EXPECT_TRUE(history.records(now).empty()) << name;
        EXPECT_FALSE(history.contains(deferralFor(run(1)), now)) << name;
    }
    writeContents(replace("\"schema\"", "\"extra\" : 1, \"schema\""));
    EXPECT_EQ(history.records(now).size(), 1u) << "unknown keys are ignored";

    // The next run replaces an unreadable document.
    writeContents("{");
    history.record(run(2), now);
    EXPECT_EQ(history.records(now), (std::vector<Record>{run(2)}));
}

TEST_F(SessionHistory, ReportsAFailedWrite) {
    // A non-empty folder where the file belongs: nothing can replace it.
    fs::create_directories(file / "occupied");
    platform::SystemLogCapture capture;
    history.record(run(1), now);
    EXPECT_TRUE(fs::is_directory(file / "occupied"));
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
    const auto messages = capture.messages("session-history");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("session history not written: ", 0), 0u) << messages[0];
}

TEST(SessionHistoryLocation, LivesUnderTheDataFolder) {
    quandrel::testing::TemporaryFolder folder;
    folder.pointUserFoldersHere();
    const fs::path expected =
        *platform::userDataDirectory() / "Quandrel" / "Support" / "mac-session-history.json";
    EXPECT_EQ(WorkspaceSessionHistory::persistentFileURL(), expected);
    EXPECT_FALSE(fs::exists(expected.parent_path()));
}

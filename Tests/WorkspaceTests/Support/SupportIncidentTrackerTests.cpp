#include "Workspace/Support/SupportIncidentTracker.hpp"

#include <gtest/gtest.h>

namespace quandrel::testing {
namespace support_incident_tracker_tests {
namespace {

using platform::SystemTime;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Tracker = SupportIncidentTracker;

const SystemTime t0 = SystemTime(seconds(1'741'944'413));

std::optional<std::string> trigger(const std::optional<SupportIncidentSuggestion>& suggestion) {
    return suggestion ? std::optional(suggestion->trigger) : std::nullopt;
}

TEST(SupportIncidentTracker, ASecondErrorOfAKeyWithinTenMinutesIsSuggestedOnce) {
    Tracker tracker;
    EXPECT_EQ(tracker.observe("screen", "screen.start_failed", " ERROR\n", t0), std::nullopt);
    const auto second = tracker.observe("screen", "screen.start_failed", "error", t0 + seconds(600));
    EXPECT_EQ(second, (SupportIncidentSuggestion{"repeated_failure", "畫面", "同一項操作重複失敗",
                                                    "screen.start_failed", t0 + seconds(600)}));
    EXPECT_EQ(tracker.observe("screen", "screen.start_failed", "error", t0 + seconds(601)), std::nullopt);
    // Once per key, whatever the trigger.
    EXPECT_EQ(tracker.observe("screen", "screen.start_failed", "fatal", t0 + seconds(602)), std::nullopt);
}

TEST(SupportIncidentTracker, TheRepeatWindowCountsBackFromEachObservation) {
    Tracker tracker;
    EXPECT_EQ(tracker.observe("files", "send", "error", t0), std::nullopt);
    EXPECT_EQ(tracker.observe("files", "send", "error", t0 + milliseconds(600'500)), std::nullopt);
    EXPECT_EQ(trigger(tracker.observe("files", "send", "error", t0 + milliseconds(1'200'000))),
              "repeated_failure");
}

TEST(SupportIncidentTracker, OtherLevelsLeaveNoHistory) {
    Tracker tracker;
    for (const char* level : {"warning", "WARN", "info", "", "errors"}) {
        EXPECT_EQ(tracker.observe("files", "send", level, t0), std::nullopt) << level;
    }
    EXPECT_EQ(tracker.observe("files", "send", "ERROR", t0), std::nullopt); // still the first
}

TEST(SupportIncidentTracker, FatalAndIntegrityFailuresAreSuggestedAtOnce) {
    Tracker tracker;
    const auto fatal = tracker.observe("app", "app.crash", "fatal", t0);
    ASSERT_TRUE(fatal);
    EXPECT_EQ(fatal->trigger, "fatal_error");
    EXPECT_EQ(fatal->summary, "App 發生不可恢復的錯誤");
    EXPECT_EQ(fatal->category, "其他");

    const auto integrity = tracker.observe("files", "file.Checksum_failed", "error", t0);
    ASSERT_TRUE(integrity);
    EXPECT_EQ(integrity->trigger, "integrity_failure");
    EXPECT_EQ(integrity->summary, "資料驗證或狀態檢查失敗");
    EXPECT_EQ(trigger(tracker.observe("files", "state.invariant", "error", t0)), "integrity_failure");
    EXPECT_EQ(trigger(tracker.observe("files", "hash.mismatch", "FATAL", t0)), "fatal_error");
}

TEST(SupportIncidentTracker, BlankFlowAndNameFallBack) {
    Tracker tracker;
    const auto suggestion = tracker.observe("", "  ", "fatal", t0);
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->eventName, "unknown.error");
    EXPECT_EQ(suggestion->category, "其他");
    // The same key: "app:unknown.error".
    EXPECT_EQ(tracker.observe("app", "unknown.error", "fatal", t0), std::nullopt);
}

TEST(SupportIncidentTracker, FlowsDifferingInCaseAreSeparateKeysOfOneCategory) {
    Tracker tracker;
    EXPECT_EQ(tracker.observe("Screen", "x", "error", t0), std::nullopt);
    EXPECT_EQ(tracker.observe("screen", "x", "error", t0), std::nullopt);
    const auto suggestion = tracker.observe("Screen", "x", "error", t0);
    ASSERT_TRUE(suggestion);
    EXPECT_EQ(suggestion->category, "畫面");
}

TEST(SupportIncidentTracker, CategoriesFollowTheFirstMatchingRow) {
    const std::vector<std::pair<const char*, const char*>> cases{
        {"viewer_session", "畫面"}, {"trust_input", "配對"}, {"Pairing", "配對"},  {"discovery", "尋找裝置"},
        {"remote_control", "控制"}, {"profile", "檔案"},     {"transfer", "檔案"}, {"workspace", "Workspace"},
        {"session", "Workspace"},   {"app", "其他"},
    };
    for (const auto& [flow, category] : cases) {
        EXPECT_EQ(Tracker::category(flow), category) << flow;
    }
}

TEST(SupportIncidentTracker, OnlyARepeatedFailureOfTheCategoryIsClearedAndNeverWithTheReportOpen) {
    const SupportReportLaunchContext repeated{
        platform::Uuid::random(), "repeated_failure", "畫面", "s",
        "screen.start_failed",    std::nullopt,       t0,     std::nullopt};
    EXPECT_TRUE(Tracker::shouldClearRepeatedSuggestion(repeated, "畫面", false));
    EXPECT_FALSE(Tracker::shouldClearRepeatedSuggestion(repeated, "畫面", true));
    EXPECT_FALSE(Tracker::shouldClearRepeatedSuggestion(repeated, "Workspace", false));
    EXPECT_FALSE(Tracker::shouldClearRepeatedSuggestion(std::nullopt, "畫面", false));
    auto fatal = repeated;
    fatal.trigger = "fatal_error";
    EXPECT_FALSE(Tracker::shouldClearRepeatedSuggestion(fatal, "畫面", false));
}

TEST(SupportReportLaunchContext, ContextsAreEqualOnlyToTheirCopies) {
    SupportReportLaunchContext a;
    a.trigger = "manual";
    a.category = "Other";
    a.suggestedSummary = "Describe the problem.";
    SupportReportLaunchContext b;
    b.trigger = a.trigger;
    b.category = a.category;
    b.suggestedSummary = a.suggestedSummary;
    EXPECT_NE(a, b);
    const auto copy = a;
    EXPECT_EQ(copy, a);
    auto withWorkspace = a;
    withWorkspace.workspaceSnapshot = DesktopWorkspaceSnapshot{};
    EXPECT_NE(withWorkspace, a);
}

} // namespace
} // namespace support_incident_tracker_tests
} // namespace quandrel::testing

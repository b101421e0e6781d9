#include "Platform/Files/Files.hpp"
#include "Workspace/Support/SupportEvidenceEvaluator.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quandrel::testing {
namespace support_evidence_evaluator_tests {
namespace {

namespace fs = std::filesystem;
namespace Evaluator = UnexpectedExitEvidenceEvaluator;
using platform::SystemTime;
using std::chrono::seconds;

const SystemTime detected = SystemTime(seconds(1'741'944'413));

DiagnosticLogEvent event(std::string level = "ERROR", std::string flow = "screen",
                         std::string name = "screen.start_failed", DiagnosticDetails details = {},
                         SystemTime at = detected - seconds(30)) {
    DiagnosticLogEvent e;
    e.timestampUtc = platform::formatInternetDateTimeMilliseconds(at);
    e.side = "mac";
    e.surface = "mac_unified_app";
    e.flow = std::move(flow);
    e.eventName = std::move(name);
    e.level = std::move(level);
    e.sessionId = "none";
    e.correlationId = "none";
    e.message = "failed";
    e.details = std::move(details);
    return e;
}

TEST(UnexpectedExitEvidence, TheWindowIsTheLastTenMinutesCutAtTheRunsStart) {
    EXPECT_EQ(Evaluator::evidenceWindowStart(detected - seconds(180), detected), detected - seconds(180));
    EXPECT_EQ(Evaluator::evidenceWindowStart(detected - seconds(3600), detected), detected - seconds(600));
}

TEST(UnexpectedExitEvidence, ActionableEventsAreRealErrorsWithTheirReasons) {
    struct Case {
        const char* name;
        DiagnosticLogEvent event;
        bool actionable;
    };
    const std::vector<Case> cases{
        {"error", event(), true},
        {"fatal in capitals with spaces", event(" FATAL \n"), true},
        {"warning", event("WARNING"), false},
        {"info", event("INFO"), false},
        {"unknown flow", event("ERROR", " Unknown "), false},
        {"blank flow", event("ERROR", "  "), false},
        {"unknown event", event("ERROR", "screen", "Unknown.Event"), false},
        {"longer than unknown event", event("ERROR", "screen", "unknown.event.more"), true},
        {"blank event", event("ERROR", "screen", "\t"), false},
        {"operation failed without a reason",
         event("ERROR", "files", "file.operation_failed", {{"reason", "x"}}), false},
        {"operation failed with error", event("ERROR", "files", "file.operation_failed", {{"error", "x"}}),
         false},
        {"operation failed with reason code",
         event("ERROR", "files", "file.operation_failed", {{"Reason_Code", ""}}), true},
        {"operation failed with error code",
         event("ERROR", "files", "file.Operation_Failed", {{"error_code", "1"}}), true},
        {"operation failed with a _reason",
         event("ERROR", "files", "file.operation_failed", {{"stop_reason", ""}}), true},
        {"operation failed with a _reason_code",
         event("ERROR", "files", "file.operation_failed", {{"send_reason_code", ""}}), true},
        {"operation failed with an _error_code",
         event("ERROR", "files", "file.operation_failed", {{"posix_error_code", ""}}), true},
        {"operation failed with an exception key",
         event("ERROR", "files", "file.operation_failed", {{"exception_type", ""}}), true},
        {"fatal operation failed", event("FATAL", "files", "file.operation_failed"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Evaluator::isActionable(c.event), c.actionable) << c.name;
    }
}

class EvidenceLogs : public ::testing::Test {
protected:
    void SetUp() override { folder.pointUserFoldersHere(); }

    void writeLog(const fs::path& path, const std::string& text) {
        platform::createDirectories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string line(const DiagnosticLogEvent& e) { return e.encodedLine(); }
    UnexpectedExitEvidenceAssessment assess(SystemTime startedAt) const {
        return Evaluator::assess({"0123456789abcdef0123456789abcdef", startedAt, detected}, log);
    }

    TemporaryFolder folder;
    DiagnosticLog log{folder.path() / "logs" / "quandrel-apple.jsonl"};
};

TEST_F(EvidenceLogs, NoLogsAreNoEvidence) {
    const auto assessment = assess(detected - seconds(100));
    EXPECT_EQ(assessment, (UnexpectedExitEvidenceAssessment{false, detected - seconds(100), detected, 0}));
}

TEST_F(EvidenceLogs, CountsActionableEventsInTheWindowAcrossFilesWithBothBounds) {
    const SystemTime start = detected - seconds(180);
    std::string active;
    active += line(event("ERROR", "screen", "a", {}, start)) + "\r\n";            // on the start
    active += line(event("ERROR", "screen", "b", {}, detected)) + "\r\n\r\n\n";   // on the end
    active += line(event("ERROR", "screen", "c", {}, start - seconds(1))) + "\n"; // before the run
    active += line(event("ERROR", "screen", "d", {}, detected + seconds(1))) + "\n";
    active += line(event("WARNING", "screen", "e")) + "\n";
    auto bareDate = event();
    bareDate.timestampUtc = "2025-03-14";
    active += line(bareDate) + "\n";
    auto wholeSeconds = event();
    wholeSeconds.timestampUtc = platform::formatInternetDateTimeSeconds(detected - seconds(10));
    active += line(wholeSeconds) + "\n";
    active += "not json\n";
    const std::string truncated = line(event());
    active += truncated.substr(0, truncated.size() / 2); // a writer was in the middle of it
    writeLog(log.logURL(), active);
    writeLog(log.archiveURL(1), line(event("FATAL", "app", "crash")) + "\n");

    const auto assessment = assess(start);
    EXPECT_EQ(assessment.windowStartUTC, start);
    EXPECT_EQ(assessment.windowEndUTC, detected);
    EXPECT_EQ(assessment.appErrorEventCount, 4); // a, b, whole seconds, and the archive's
    EXPECT_TRUE(assessment.isSufficient);
}

TEST_F(EvidenceLogs, ErrorsOlderThanTenMinutesOrTimesOutOfOrderCountNothing) {
    writeLog(log.logURL(), line(event("ERROR", "screen", "old", {}, detected - seconds(601))) + "\n");
    const auto longRun = assess(detected - seconds(3600));
    EXPECT_EQ(longRun.windowStartUTC, detected - seconds(600));
    EXPECT_FALSE(longRun.isSufficient);

    writeLog(log.logURL(), line(event()) + "\n");
    const auto outOfOrder = assess(detected + seconds(60)); // the clock moved back
    EXPECT_EQ(outOfOrder.windowStartUTC, detected + seconds(60));
    EXPECT_EQ(outOfOrder.appErrorEventCount, 0);
    EXPECT_FALSE(outOfOrder.isSufficient);
}

} // namespace
} // namespace support_evidence_evaluator_tests
} // namespace quandrel::testing

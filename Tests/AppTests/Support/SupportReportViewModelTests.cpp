// The report's creation, its describe and review steps, and the review
// preparation with a real bundle builder.
#include "App/Text/Strings.hpp"
#include "SupportReportViewModelTestSupport.hpp"

#include <cerrno>
#include <cstring>

namespace quandrel::testing {
namespace support_report_view_model_tests {
namespace {

using Step = SupportReportViewModel::Step;
using SupportReportViewModelTest = SupportReportViewModelFixture;

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(SupportReportViewModelTest, CreationFillsTheTextsByTriggerAndTheIdentifierIsNewHex) {
    const auto manual = make();
    EXPECT_EQ(manual->reportID().size(), 32u);
    EXPECT_EQ(manual->reportID().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(make()->reportID(), manual->reportID());
    EXPECT_EQ(manual->step(), Step::describe);
    EXPECT_EQ(manual->summary(), "The shared screen froze.");
    EXPECT_EQ(manual->whatHappened(), "");
    EXPECT_FALSE(manual->requiresDiagnosticEvidence());
    EXPECT_EQ(manual->frequency(), "First time");
    EXPECT_EQ(manual->impact(), "Some features are unavailable");
    EXPECT_TRUE(manual->includeLogs());
    EXPECT_TRUE(manual->includeSystemSummary());
    EXPECT_EQ(manual->appVersion(), "1.0.0 (100)");
    EXPECT_EQ(
        manual->attachmentUsage(),
        "Images 0.00 MiB; diagnostics reserve 10.00 MiB. Budget 10.00 / 20 MiB. Review calculates the actual "
        "ZIP size.");

    const auto exit = make("unexpected_exit", "當機");
    EXPECT_EQ(exit->whatHappened(), "Zorvalis did not exit normally during the previous use.");
    EXPECT_TRUE(exit->requiresDiagnosticEvidence());
    EXPECT_EQ(exit->category(), "Crash");

    const auto repeated = make("repeated_failure", "Other", std::nullopt, "The same operation keeps failing");
    EXPECT_EQ(repeated->summary(), "The same operation keeps failing");
    EXPECT_EQ(repeated->whatHappened(), "The same operation keeps failing");
    EXPECT_TRUE(repeated->requiresDiagnosticEvidence());
}

TEST_F(SupportReportViewModelTest, CategoryIdentifiersInEitherLanguageShowTheirText) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"尋找裝置", "Find devices"},
        {"Find devices", "Find devices"},
        {"配對", "Pairing"},
        {"Pairing", "Pairing"},
        {"畫面", "Screen"},
        {"Screen", "Screen"},
        {"控制", "Control"},
        {"Control", "Control"},
        {"檔案", "Files"},
        {"Files", "Files"},
        {"當機", "Crash"},
        {"Crash", "Crash"},
        {"其他", "Other"},
        {"Other", "Other"},
        {"Workspace", "Workspace"},
        {"xyz", "xyz"},
        {"screen", "screen"},
    };
    for (const auto& [identifier, shown] : cases) {
        EXPECT_EQ(SupportReportViewModel::localizedCategory(identifier), shown) << identifier;
    }
}

TEST_F(SupportReportViewModelTest, GoingBackIsRefusedWhileBusyClosedOrPendingAndKeepsTheError) {
    const auto model = make();
    model->setWhatHappened(" \n");
    EXPECT_FALSE(model->canReview());
    model->prepareReview();
    EXPECT_FALSE(model->isBusy());
    EXPECT_EQ(model->errorMessage(), "Enter a summary and what happened.");
    EXPECT_TRUE(pendingCompletion == nullptr);
    executor->runUntilIdle();
    EXPECT_TRUE(askedReportIDs.empty());

    model->setWhatHappened("It stopped.");
    EXPECT_TRUE(model->canReview());
    review(*model);
    ASSERT_EQ(model->step(), Step::review);

    // Busy: a submission waits on the pool.
    clientDouble.behaviour = [](const auto&, const auto&, const auto&) -> BetaSupportIssueResult {
        throw SupportReportingError::transport("Offline.");
    };
    model->submit();
    EXPECT_TRUE(model->isBusy());
    model->goBack();
    EXPECT_EQ(model->step(), Step::review);
    settle();
    EXPECT_EQ(model->errorMessage(), "Offline.");

    // Pending: the service may hold the report.
    clientDouble.pending = true;
    model->submit();
    settle();
    EXPECT_TRUE(model->hasPendingSubmission());
    model->goBack();
    EXPECT_EQ(model->step(), Step::review);
    EXPECT_EQ(model->errorMessage(), "Offline.");

    // Closed.
    const auto closed = make("repeated_failure");
    review(*closed);
    ASSERT_EQ(closed->step(), Step::review);
    closed->cleanup();
    closed->goBack();
    EXPECT_EQ(closed->step(), Step::review);
}

TEST_F(SupportReportViewModelTest, GoingBackClearsTheStatusAndKeepsTheBundle) {
    const auto model = make("repeated_failure");
    review(*model);
    ASSERT_TRUE(model->bundle());
    const auto bundle = model->bundle();
    const int before = changes;
    model->goBack();
    EXPECT_GT(changes, before);
    EXPECT_EQ(model->step(), Step::describe);
    EXPECT_EQ(model->bundle(), bundle);
    EXPECT_TRUE(std::filesystem::exists(bundle->bundleURL));
}

TEST_F(SupportReportViewModelTest, CleanupDeletesArchiveAndCopiesThenEveryOperationDoesNothing) {
    const auto model = make("repeated_failure");
    model->adoptScreenshot(writeFile("a.png", 100));
    review(*model);
    ASSERT_TRUE(model->bundle());
    ASSERT_EQ(filesIn(output).size(), 1u);
    ASSERT_EQ(filesIn(screenshotFolder).size(), 1u);

    model->cleanup();
    EXPECT_TRUE(model->isClosed());
    EXPECT_FALSE(model->bundle());
    EXPECT_TRUE(model->screenshotURLs().empty());
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
    EXPECT_EQ(model->step(), Step::review);

    const int before = changes;
    model->prepareReview();
    model->submit();
    model->goBack();
    model->captureApplicationWindow();
    model->adoptScreenshot(writeFile("b.png", 100));
    settle();
    EXPECT_EQ(changes, before);
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
    model->cleanup(); // a second call is harmless
}

// ---- Review preparation ----

struct MergeCase {
    const char* name;
    std::function<void(std::optional<DesktopWorkspaceSnapshot>& stored,
                       std::optional<DesktopWorkspaceSnapshot>& atRequest,
                       std::optional<DesktopWorkspaceSnapshot>& afterWait,
                       std::optional<SupportReportContribution>& contribution)>
        spoil;
};

TEST_F(SupportReportViewModelTest, ThePeersContributionIsMergedOnlyWhenEveryConditionHolds) {
    using W = std::optional<DesktopWorkspaceSnapshot>;
    using C = std::optional<SupportReportContribution>;
    const std::vector<MergeCase> cases{
        {"all hold", [](W&, W&, W&, C&) {}},
        {"no contribution", [](W&, W&, W&, C& c) { c.reset(); }},
        {"no workspace after the wait",
         [](W& stored, W&, W& after, C&) {
             stored.reset();
             after.reset();
         }},
        {"not active",
         [](W&, W& at, W& after, C&) { at->status = after->status = DesktopWorkspaceStatus::idle; }},
        {"this computer is the client",
         [](W&, W& at, W& after, C&) { at->localRole = after->localRole = DesktopWorkspaceRole::client; }},
        {"another request", [](W&, W& at, W& after, C&) { at->requestID = after->requestID = "request-2"; }},
        {"no request", [](W&, W& at, W& after, C&) { at->requestID = after->requestID = std::nullopt; }},
        {"another host", [](W&, W& at, W& after, C&) { at->hostDeviceID = after->hostDeviceID = "mac-2"; }},
        {"another client",
         [](W&, W& at, W& after, C&) { at->clientDeviceID = after->clientDeviceID = "phone-2"; }},
        {"another session",
         [](W&, W& at, W& after, C&) { at->sessionID = after->sessionID = "workspace-2"; }},
        {"another connection",
         [](W&, W& at, W& after, C&) {
             at->connectionInstanceID = after->connectionInstanceID = "connection-2";
         }},
        {"the session changed during the wait", [](W&, W& at, W&, C&) { at->sessionID = "workspace-0"; }},
        {"the connection changed during the wait",
         [](W&, W& at, W&, C&) { at->connectionInstanceID = "connection-0"; }},
        {"the builder refuses it", [](W&, W&, W&, C& c) { c->sourcePlatform = "android"; }},
    };
    for (const auto& c : cases) {
        W stored = hostedWorkspace();
        W atRequest = hostedWorkspace();
        W afterWait = hostedWorkspace();
        C contribution = validContribution();
        c.spoil(stored, atRequest, afterWait, contribution);
        const auto spoiled = make("repeated_failure", "Other", stored);
        if (contribution) {
            contribution->reportID = contribution->operationID = spoiled->reportID();
        }
        currentWorkspaces = {atRequest, afterWait};
        spoiled->prepareReview();
        executor->runUntilIdle();
        ASSERT_EQ(askedReportIDs.back(), spoiled->reportID()) << c.name;
        EXPECT_TRUE(spoiled->isBusy()) << c.name;
        answer(contribution);
        ASSERT_TRUE(spoiled->bundle()) << c.name << ": " << spoiled->errorMessage().value_or("");
        const bool merged = std::string(c.name) == "all hold";
        EXPECT_EQ(contains(zipMembers(spoiled->bundle()->bundleURL), "mobile-events.jsonl"), merged)
            << c.name;
        EXPECT_EQ(spoiled->hasMobileEvidence(), merged) << c.name;
        EXPECT_EQ(spoiled->step(), Step::review) << c.name;
        EXPECT_FALSE(spoiled->isBusy()) << c.name;
        spoiled->cleanup();
    }
}

TEST_F(SupportReportViewModelTest, AnAbsentRequestWorkspaceCountsLikeOneWithoutIdentifiers) {
    auto noIdentifiers = hostedWorkspace();
    noIdentifiers.sessionID.reset();
    noIdentifiers.connectionInstanceID.reset();
    const std::vector<std::pair<const char*, std::optional<DesktopWorkspaceSnapshot>>> atRequest{
        {"absent", std::nullopt}, {"without identifiers", noIdentifiers}};
    for (const auto& [name, first] : atRequest) {
        const auto after = hostedWorkspace();
        const auto model = make("repeated_failure");
        currentWorkspaces = {first, after};
        model->prepareReview();
        executor->runUntilIdle();
        auto contribution = validContribution({}, model->reportID());
        answer(contribution);
        ASSERT_TRUE(model->bundle()) << name;
        // Absent against present: the workspace may have changed during the wait.
        EXPECT_FALSE(model->hasMobileEvidence()) << name;
    }
}

TEST_F(SupportReportViewModelTest, TheEvidenceSwitchesCountOnlyForAManualReport) {
    const auto manual = make();
    manual->setWhatHappened("It stopped.");
    manual->setIncludeLogs(false);
    review(*manual);
    ASSERT_TRUE(manual->bundle());
    EXPECT_FALSE(contains(zipMembers(manual->bundle()->bundleURL), "diagnostic-events.jsonl"));

    const auto exit = make("unexpected_exit");
    exit->setIncludeLogs(false);
    exit->setIncludeSystemSummary(false);
    review(*exit);
    ASSERT_TRUE(exit->bundle());
    EXPECT_TRUE(contains(zipMembers(exit->bundle()->bundleURL), "diagnostic-events.jsonl"));
}

TEST_F(SupportReportViewModelTest, TheDraftIsTakenBeforeTheWaitAndTheSwitchesAfterIt) {
    const auto model = make();
    model->setSummary("  Before the wait \n");
    model->setWhatHappened("It stopped.");
    model->prepareReview();
    executor->runUntilIdle();
    model->setSummary("Edited during the wait");
    model->setIncludeLogs(false);
    answer(std::nullopt);
    ASSERT_TRUE(model->bundle());
    const auto members = zipMembers(model->bundle()->bundleURL);
    EXPECT_FALSE(contains(members, "diagnostic-events.jsonl"));
    const auto report = zipMember(model->bundle()->bundleURL, "report.json");
    EXPECT_NE(report.find("\"Before the wait\""), std::string::npos) << report; // trimmed
    EXPECT_EQ(report.find("Edited during the wait"), std::string::npos);
}

TEST_F(SupportReportViewModelTest, ASecondPreparationReplacesTheArchive) {
    const auto model = make("repeated_failure");
    review(*model);
    ASSERT_TRUE(model->bundle());
    const auto first = model->bundle()->bundleURL;
    review(*model); // again from the review step: the peer once more
    ASSERT_TRUE(model->bundle());
    EXPECT_NE(model->bundle()->bundleURL, first);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_EQ(filesIn(output).size(), 1u);
}

TEST_F(SupportReportViewModelTest, ABundleOverTheBudgetStaysButTheStepDoesNot) {
    // A copy that disappears counts 20 MiB: the review measures the bundle and refuses.
    const auto model = make("repeated_failure");
    review(*model);
    ASSERT_TRUE(model->bundle());
    const auto first = model->bundle()->bundleURL;
    model->goBack();
    model->adoptScreenshot(writeFile("a.png", 1'000));
    ASSERT_EQ(model->screenshotURLs().size(), 1u);
    std::filesystem::remove(model->screenshotURLs()[0]);
    review(*model);
    EXPECT_EQ(model->errorMessage(), "Attachments exceed 20 MiB. Remove an image and review again.");
    EXPECT_EQ(model->step(), Step::describe);
    ASSERT_TRUE(model->bundle());
    EXPECT_NE(model->bundle()->bundleURL, first);
    EXPECT_TRUE(std::filesystem::exists(model->bundle()->bundleURL));
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(model->attachmentBudgetExceeded());
    EXPECT_FALSE(model->isBusy());
}

TEST_F(SupportReportViewModelTest, CleanupDuringTheWaitLeavesNoArchiveAndEndsBusy) {
    const auto model = make("repeated_failure");
    model->prepareReview();
    executor->runUntilIdle();
    EXPECT_TRUE(model->isBusy());
    model->cleanup();
    answer(std::nullopt);
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->bundle());
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_EQ(model->step(), Step::describe);
}

TEST_F(SupportReportViewModelTest, ALateAnswerAfterTheModelIsGoneChangesNothing) {
    auto model = make("repeated_failure");
    model->prepareReview();
    executor->runUntilIdle();
    model.reset();
    answer(std::nullopt);
    EXPECT_TRUE(filesIn(output).empty());
}

TEST_F(SupportReportViewModelTest, ABuildFailureShowsItsTextAndTheStepStays) {
    // An output folder that cannot be made: a file stands where it should be.
    const std::filesystem::path blocked = temp.path() / "blocked";
    std::ofstream(blocked) << "a file";
    output = blocked / "Pending";
    const auto refused = make("repeated_failure");
    review(*refused);
    ASSERT_TRUE(refused->errorMessage());
    EXPECT_EQ(refused->errorMessage(), std::string("mkdir failed: ") + std::strerror(ENOTDIR));
    EXPECT_FALSE(refused->bundle());
    EXPECT_EQ(refused->step(), Step::describe);
    EXPECT_FALSE(refused->isBusy());
}

} // namespace
} // namespace support_report_view_model_tests
} // namespace quandrel::testing

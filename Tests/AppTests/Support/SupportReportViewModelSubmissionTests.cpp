// Submission: the client double's callbacks from a pool thread, the answers and
// failures, retries, and the end of the window while a submission runs.
#include "SupportReportViewModelTestSupport.hpp"
#include "SupportServiceTestSupport.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel::testing {
namespace support_report_view_model_submission_tests {
namespace {

namespace fs = std::filesystem;
using Step = SupportReportViewModel::Step;
using SupportReportSubmission = SupportReportViewModelFixture;
using Outcome = SupportReportViewModel::WindowCapture::Outcome;

class SupportReportSubmissionReviewed : public SupportReportViewModelFixture {
protected:
    void SetUp() override {
        model = make("repeated_failure");
        capture = {Outcome::picture, Bytes(1'000, 0x89)};
        model->captureApplicationWindow();
        review(*model);
        ASSERT_EQ(model->step(), Step::review);
        ASSERT_EQ(filesIn(output).size(), 1u);
        ASSERT_EQ(filesIn(screenshotFolder).size(), 1u);
    }
    std::shared_ptr<SupportReportViewModel> model;
};

TEST_F(SupportReportSubmission, WithoutABundleSubmitPreparesInstead) {
    const auto model = make("repeated_failure");
    model->submit();
    EXPECT_TRUE(model->isBusy());
    EXPECT_FALSE(model->hasSubmittedAttempt());
    executor->runUntilIdle();
    answer(std::nullopt);
    EXPECT_EQ(model->step(), Step::review);
    EXPECT_TRUE(clientDouble.drafts.empty());
}

TEST_F(SupportReportSubmissionReviewed, BusyOrClosedSubmitDoesNothing) {
    std::atomic<int> calls = 0;
    clientDouble.behaviour = [&](const auto&, const auto&, const auto&) {
        ++calls;
        return BetaSupportIssueResult{"ABC-1", "received", true, std::nullopt};
    };
    model->submit();
    model->submit(); // busy
    settle();
    EXPECT_EQ(calls, 1);
    model->cleanup();
    model->submit();
    settle();
    EXPECT_EQ(calls, 1);
}

TEST_F(SupportReportSubmissionReviewed, ProgressFromAPoolThreadUsesTheSingularOrPluralText) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{{1, "Uploaded 1 of 1 attachment"},
                                                                  {3, "Uploaded 3 of 3 attachments"}};
    for (const auto& [total, text] : cases) {
        std::thread::id caller;
        clientDouble.behaviour = [&, total = total](const auto& progress, const auto&,
                                                    const auto&) -> BetaSupportIssueResult {
            caller = std::this_thread::get_id();
            progress(0, total);
            progress(total, total);
            // Failing without a stored body keeps the status and the review step.
            throw SupportReportingError::transport("Offline.");
        };
        model->submit();
        settle(); // the pool job on a thread of its own, then the hops in order
        EXPECT_NE(caller, std::this_thread::get_id());
        EXPECT_EQ(model->connectionStatus(), text);
        EXPECT_EQ(model->errorMessage(), "Offline.");
        EXPECT_FALSE(model->isBusy());
    }
}

TEST_F(SupportReportSubmissionReviewed, ALinkedAnswerEndsInSuccessAndDeletesTheFiles) {
    clientDouble.behaviour = answering("ABC-1", true, 2);
    model->submit();
    EXPECT_TRUE(model->isBusy());
    EXPECT_TRUE(model->hasSubmittedAttempt());
    settle();
    EXPECT_EQ(model->step(), Step::success);
    EXPECT_EQ(model->connectionStatus(), "Support reference: ABC-1");
    EXPECT_EQ(model->betaSupportReference(), "ABC-1");
    EXPECT_FALSE(model->betaSupportPending());
    EXPECT_FALSE(model->bundle());
    EXPECT_TRUE(model->screenshotURLs().empty());
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
    EXPECT_FALSE(model->isBusy());
    ASSERT_EQ(clientDouble.drafts.size(), 1u);
    EXPECT_EQ(clientDouble.drafts[0].reportID, model->reportID());
    EXPECT_EQ(clientDouble.drafts[0].trigger, "repeated_failure");
    EXPECT_EQ(clientDouble.drafts[0].appVersion, "1.0.0 (100)");
    EXPECT_EQ(clientDouble.screenshots[0].size(), 1u);
}

TEST_F(SupportReportSubmissionReviewed, TheReferenceIsInsertedOnceAndNeverReadAgain) {
    clientDouble.behaviour = answering("A%@B", true);
    model->submit();
    settle();
    EXPECT_EQ(model->connectionStatus(), "Support reference: A%@B");
}

TEST_F(SupportReportSubmissionReviewed, ANotLinkedAnswerIsPendingAndARetryKeepsTheIdentifier) {
    clientDouble.behaviour = answering("SR-7", false);
    model->submit();
    settle();
    EXPECT_EQ(model->step(), Step::review);
    EXPECT_TRUE(model->betaSupportPending());
    EXPECT_TRUE(model->hasPendingSubmission());
    EXPECT_EQ(model->connectionStatus(),
              "Support case SR-7 was saved, but Redmine is not linked yet. Retry to continue.");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    model->goBack();
    EXPECT_EQ(model->step(), Step::review);
    EXPECT_TRUE(model->bundle());
    EXPECT_EQ(filesIn(screenshotFolder).size(), 1u);

    clientDouble.behaviour = answering("SR-7", true);
    model->submit();
    settle();
    ASSERT_EQ(clientDouble.drafts.size(), 2u);
    EXPECT_EQ(clientDouble.drafts[1].reportID, clientDouble.drafts[0].reportID);
    EXPECT_EQ(clientDouble.screenshots[1], clientDouble.screenshots[0]);
    EXPECT_EQ(model->step(), Step::success);
}

TEST_F(SupportReportSubmissionReviewed, AFailureWithoutAStoredBodyLetsTheUserGoBack) {
    clientDouble.behaviour = [](const auto&, const auto&, const auto&) -> BetaSupportIssueResult {
        throw SupportHTTPFailure(503, std::nullopt, "The Beta support service is unavailable.");
    };
    model->submit();
    settle();
    EXPECT_EQ(model->errorMessage(), "The Beta support service is unavailable.");
    EXPECT_FALSE(model->hasPendingSubmission());
    EXPECT_FALSE(model->isBusy());
    EXPECT_TRUE(model->bundle());
    model->goBack();
    EXPECT_EQ(model->step(), Step::describe);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// A send that cannot reach the service keeps the report past its window: the next
// window offers the same texts, choices and screenshot, under the same identifier, until
// the person discards it.
TEST_F(SupportReportSubmissionReviewed, AnUnreachableServiceKeepsTheReportUntilThePersonDiscardsIt) {
    clientDouble.behaviour = [](const auto&, const auto&, const auto&) -> BetaSupportIssueResult {
        throw platform::HttpError::make(platform::HttpError::Case::cannotFindHost, 6,
                                        "Could not resolve host: api.quandrel.example");
    };
    model->setExpectedResult("The picture keeps moving.");
    model->setImpact(Strings::supportImpactCannotContinue());
    model->submit();
    settle();
    const auto message = model->errorMessage().value_or("");
    EXPECT_EQ(message, Strings::supportUnsentUnreachable());
    EXPECT_EQ(message.find("resolve"), std::string::npos) << "curl's words stay in the log";
    const auto reportID = model->reportID();
    const auto screenshot = platform::readFile(model->screenshotURLs().at(0));
    model->cleanup();
    model.reset();
    EXPECT_TRUE(filesIn(screenshotFolder).empty()) << "the window's own copies go";

    auto again = make("manual", "Other", std::nullopt, "");
    EXPECT_TRUE(again->restoredUnsent());
    EXPECT_EQ(again->step(), Step::describe);
    EXPECT_EQ(again->reportID(), reportID);
    EXPECT_EQ(again->summary(), "The shared screen froze.");
    EXPECT_EQ(again->expectedResult(), "The picture keeps moving.");
    EXPECT_EQ(again->impact(), Strings::supportImpactCannotContinue());
    ASSERT_EQ(again->screenshotURLs().size(), 1u);
    EXPECT_EQ(platform::readFile(again->screenshotURLs()[0]), screenshot);

    // Closed again unsent, it is still kept, with what was written since.
    again->setReproductionSteps("Share, then wait.");
    again->cleanup();
    again.reset();
    auto third = make("manual", "Other", std::nullopt, "");
    EXPECT_EQ(third->reproductionSteps(), "Share, then wait.");

    third->discardUnsent();
    EXPECT_FALSE(third->restoredUnsent());
    EXPECT_NE(third->reportID(), reportID);
    EXPECT_EQ(third->summary(), "");
    EXPECT_TRUE(third->screenshotURLs().empty());
    third->cleanup();
    third.reset();
    EXPECT_TRUE(filesIn(unsent).empty());
    EXPECT_FALSE(make()->restoredUnsent());
}

TEST_F(SupportReportSubmissionReviewed, CleanupDuringTheSubmissionCancelsItAndDropsItsResult) {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool cancelled = false;
    clientDouble.behaviour = [&](const auto& progress, const auto&,
                                 const platform::TaskCancellation& cancellation) {
        progress(0, 2);
        {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return cancellation.isCancelled(); });
            cancelled = cancellation.isCancelled();
        }
        progress(1, 2);
        return BetaSupportIssueResult{"ABC-1", "received", true, std::nullopt};
    };
    model->submit();
    platform::DispatchWork job;
    {
        std::lock_guard guard(poolMutex);
        ASSERT_EQ(poolJobs.size(), 1u);
        job = std::move(poolJobs.front());
        poolJobs.clear();
    }
    std::thread pool(job);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
    }
    model->cleanup();
    {
        std::lock_guard lock(mutex);
        changed.notify_all();
    }
    pool.join();
    EXPECT_TRUE(cancelled);
    const int before = changes;
    executor->runUntilIdle();
    EXPECT_EQ(changes, before); // no late status, error or step
    EXPECT_EQ(model->connectionStatus(), std::nullopt);
    EXPECT_EQ(model->step(), Step::review);
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
}

TEST_F(SupportReportSubmissionReviewed, LateCallbacksAfterTheModelIsGoneChangeNothing) {
    clientDouble.behaviour = answering("ABC-1", true);
    model->submit();
    model.reset(); // the window went away without cleanup
    settle();
    EXPECT_TRUE(filesIn(output).empty()); // the destructor deleted what it owned
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
}

// The real client against the scripted HTTPS service.
TEST_F(SupportReportSubmission, TheRealClientUploadsBundleAndScreenshotsAndRetriesWithoutUploadingAgain) {
    SupportClientFixture service;
    auto client = std::make_shared<const BetaSupportIssueClient>(service.cache, service.environment());
    realClient = SupportReportViewModel::SubmissionClient::over(client);
    const auto model = make("repeated_failure", "Other", std::nullopt, "The shared screen froze.", false);
    capture = {Outcome::picture, SupportClientFixture::png(2'000)};
    model->captureApplicationWindow();
    review(*model);
    ASSERT_EQ(model->step(), Step::review);

    // Saved but not linked: the service keeps the body; a retry uploads nothing again.
    model->submit();
    settle();
    EXPECT_TRUE(model->betaSupportPending());
    EXPECT_EQ(model->connectionStatus(),
              "Support case SR-2026-0001 was saved, but Redmine is not linked yet. Retry to continue.");
    const auto puts = service.service.requests(ScriptedSupportService::Kind::put).size();
    EXPECT_EQ(puts, 2u);
    service.service.queue(
        ScriptedSupportService::Kind::report,
        ScriptedHttpResponse::json(
            200, R"({"support_reference":"SR-2026-0001","status":"received","redmine_linked":true,)"
                 R"("redmine_issue_url":"https://issues.quandrel.test/issues/7"})"));
    model->submit();
    settle();
    EXPECT_EQ(model->step(), Step::success) << model->errorMessage().value_or("");
    EXPECT_EQ(service.service.requests(ScriptedSupportService::Kind::put).size(), puts);
    EXPECT_EQ(service.service.requests(ScriptedSupportService::Kind::report).size(), 2u);
    EXPECT_TRUE(filesIn(output).empty());
    EXPECT_TRUE(filesIn(screenshotFolder).empty());
}

} // namespace
} // namespace support_report_view_model_submission_tests
} // namespace quandrel::testing

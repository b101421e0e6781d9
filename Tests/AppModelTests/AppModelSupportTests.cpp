// Support reporting hooks over the real launch-state store, evidence evaluator,
// incident tracker and diagnostic log, in a temporary folder.

#include "AppModelTestSupport.hpp"
#include "App/Text/Strings.hpp"

#include <condition_variable>

namespace quandrel::testing {
namespace app_model_support_tests {
namespace {

using Access = AppModelTestAccess;
using namespace std::chrono_literals;

const std::string screenCategory = "\u756b\u9762";

class AppModelSupport : public AppModelFixture {
protected:
    void SetUp() override {
        AppModelFixture::SetUp();
        dispatchGlobal = [](platform::QualityOfService, platform::DispatchWork) {}; // no listener
    }
    // A previous run that began a minute ago and never said it ended.
    void previousRunEndedUnexpectedly() {
        LaunchStateStore(folder.path() / "launch-state.json")
            .beginLaunch(std::chrono::system_clock::now() - 60s);
    }
    SupportReportLaunchContext suggestionOf(std::string trigger, std::string category) {
        SupportReportLaunchContext context;
        context.trigger = std::move(trigger);
        context.category = std::move(category);
        context.suggestedSummary = "Something";
        return context;
    }
    std::optional<SupportReportLaunchContext> suggestion() {
        executor->runUntilIdle();
        return on([&] { return model->supportSuggestion(); });
    }
};

TEST_F(AppModelSupport, AnUnexpectedExitWithLoggedErrorsIsSuggestedWithAWarningRow) {
    previousRunEndedUnexpectedly();
    log->record("screen", "capture_lost", "The capture stopped.", "ERROR", "none", "none", {}, nullptr,
                std::chrono::system_clock::now() - 30s);
    makeModel();
    const auto detected = rows("app", "unexpected_exit_detected");
    ASSERT_EQ(detected.size(), 1u);
    EXPECT_EQ(detected[0].level, "WARN");
    EXPECT_EQ(detected[0].message, "previous_launch_incomplete");
    EXPECT_EQ(detected[0].details.at("reason_code"), "clean_exit_marker_missing");
    EXPECT_EQ(detected[0].details.at("app_error_event_count"), "1");
    const auto suggested = suggestion();
    ASSERT_TRUE(suggested);
    EXPECT_EQ(suggested->trigger, "unexpected_exit");
    EXPECT_EQ(suggested->eventName, "app.unexpected_exit");
    EXPECT_EQ(suggested->category, Strings::supportCrashCategory());
    EXPECT_EQ(suggested->suggestedSummary, Strings::supportUnexpectedExitSummary());
    EXPECT_TRUE(suggested->unexpectedExit);
    EXPECT_FALSE(suggested->workspaceSnapshot);
}

TEST_F(AppModelSupport, AnUnexpectedExitWithoutEvidenceOnlyWritesTheSuppressedRow) {
    previousRunEndedUnexpectedly();
    makeModel();
    EXPECT_TRUE(rows("app", "unexpected_exit_detected").empty());
    const auto suppressed = rows("support", "support.unexpected_exit_suggestion_suppressed");
    ASSERT_EQ(suppressed.size(), 1u);
    EXPECT_EQ(suppressed[0].level, "INFO");
    EXPECT_EQ(suppressed[0].details.at("reason_code"), "insufficient_previous_launch_evidence");
    EXPECT_EQ(suppressed[0].details.at("app_error_event_count"), "0");
    EXPECT_FALSE(suggestion());
}

TEST_F(AppModelSupport, TheSecondFailureSuggestsOnceAndAShownSuggestionIsNeverReplaced) {
    makeModel();
    EXPECT_FALSE(suggestion());
    auto& diagnostics = service()->diagnostics();
    diagnostics.record("screen", "capture_lost", "x", "ERROR");
    EXPECT_FALSE(suggestion());
    diagnostics.record("screen", "capture_lost", "x", "ERROR");
    const auto first = suggestion();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->trigger, "repeated_failure");
    EXPECT_EQ(first->category, screenCategory);
    EXPECT_EQ(first->eventName, "capture_lost");
    EXPECT_EQ(first->suggestedSummary,
              Strings::supportSuggestionSummary("repeated_failure", first->suggestedSummary));
    ASSERT_TRUE(first->workspaceSnapshot);
    EXPECT_EQ(first->workspaceSnapshot->status, DesktopWorkspaceStatus::idle);
    // A third one, and a fatal one of another flow: the banner stays as it is.
    diagnostics.record("screen", "capture_lost", "x", "ERROR");
    diagnostics.record("files", "disk_gone", "x", "FATAL");
    EXPECT_EQ(suggestion(), first);
    // Rows that are not failures never reach the tracker.
    diagnostics.record("files", "saved", "x", "INFO");
    EXPECT_EQ(suggestion(), first);
}

TEST_F(AppModelSupport, ARepeatedScreenFailureIsWithdrawnWhenTheScreenWorksUnlessTheReportIsOpen) {
    makeModel();
    on([&] {
        Access::setSupportSuggestion(*model, suggestionOf("repeated_failure", screenCategory));
        Access::resolveRepeatedSupportSuggestion(*model, "Workspace");
        EXPECT_TRUE(model->supportSuggestion()); // another category
        model->openSuggestedSupportReport();
        EXPECT_EQ(model->supportReportContext(), model->supportSuggestion());
        Access::resolveRepeatedSupportSuggestion(*model, screenCategory);
        EXPECT_TRUE(model->supportSuggestion()); // the report is open
        model->finishSupportReport(false);
        EXPECT_FALSE(model->supportReportContext());
        EXPECT_TRUE(model->supportSuggestion()); // closed without sending
        Access::resolveRepeatedSupportSuggestion(*model, screenCategory);
        EXPECT_FALSE(model->supportSuggestion());

        // A fatal one stays until a report is sent.
        Access::setSupportSuggestion(*model, suggestionOf("fatal_error", screenCategory));
        Access::resolveRepeatedSupportSuggestion(*model, screenCategory);
        EXPECT_TRUE(model->supportSuggestion());
        model->openSuggestedSupportReport();
        model->finishSupportReport(true);
        EXPECT_FALSE(model->supportSuggestion());
        EXPECT_FALSE(model->supportReportContext());
        model->openSuggestedSupportReport();
        EXPECT_FALSE(model->supportReportContext()); // nothing suggested
    });
}

TEST_F(AppModelSupport, TheUsersOwnReportIsManualWithItsRow) {
    makeModel();
    on([&] {
        model->openBetaSupportReport();
        const auto& context = model->supportReportContext();
        ASSERT_TRUE(context);
        EXPECT_EQ(context->trigger, "manual");
        EXPECT_EQ(context->category, Strings::supportCategoryOther());
        EXPECT_EQ(context->suggestedSummary, Strings::betaSupportEntrySummary());
        EXPECT_FALSE(context->eventName);
    });
    const auto requested = rows("app", "support_report_requested");
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].message, "opened");
    EXPECT_EQ(requested[0].sessionId, "none");
    EXPECT_EQ(requested[0].correlationId, "none");
}

TEST_F(AppModelSupport, TheReportViewModelReachesBackIntoTheModelWhileItExists) {
    makeModel();
    auto context = suggestionOf("manual", "Other");
    const auto viewModel = on([&] { return model->makeSupportReportViewModel(context); });
    ASSERT_TRUE(viewModel);
    EXPECT_EQ(viewModel->context(), context);
    EXPECT_EQ(viewModel->workspace(), on([&] { return model->workspaceSnapshot(); }));
    EXPECT_EQ(viewModel->diagnostics().get(), &service()->diagnostics());
    EXPECT_EQ(on([&] { return viewModel->currentWorkspace(); }), service()->coordinator().current());

    // Nobody to ask: the contribution is none, from another thread.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<bool> answered;
    viewModel->requestMobileContribution("report-1",
                                         [&](std::optional<SupportReportContribution> contribution) {
                                             std::lock_guard guard(mutex);
                                             answered = contribution.has_value();
                                             changed.notify_all();
                                         });
    executor->runUntilIdle();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return answered.has_value(); }));
        EXPECT_FALSE(*answered);
    }

    // A context with its own workspace keeps it.
    context.workspaceSnapshot = DesktopWorkspaceSnapshot::idle("elsewhere", 9, WorkspaceOutcome::none);
    const auto withWorkspace = on([&] { return model->makeSupportReportViewModel(context); });
    EXPECT_EQ(withWorkspace->workspace(), context.workspaceSnapshot);

    release();
    EXPECT_FALSE(viewModel->currentWorkspace());
}

using AppModelSupportWithoutService = AppModelFixture;

TEST_F(AppModelSupportWithoutService, TheReportOpensWithoutARowAndItsViewModelCannotBeMade) {
    LaunchStateStore(folder.path() / "launch-state.json")
        .beginLaunch(std::chrono::system_clock::now() - 60s);
    platform::writeFileAtomically(folder.path() / "identity", bytesOf("not a folder"));
    makeModel();
    ASSERT_FALSE(service());
    on([&] {
        EXPECT_FALSE(model->supportSuggestion()); // the incident is dropped
        model->openBetaSupportReport();
        ASSERT_TRUE(model->supportReportContext());
        EXPECT_FALSE(model->makeSupportReportViewModel(*model->supportReportContext()));
        EXPECT_EQ(model->notice(), Strings::noticeDiagnosticsUnavailable());
    });
    EXPECT_TRUE(log->events().empty());
}

} // namespace
} // namespace app_model_support_tests
} // namespace quandrel::testing

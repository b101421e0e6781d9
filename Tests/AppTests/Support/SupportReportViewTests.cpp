// The support report window's decisions as values: size, header, banner, footer,
// describe, review and success, and the text limiter.
#include "App/ViewModels/Support/SupportReportView.hpp"
#include "SupportReportViewModelTestSupport.hpp"

#include <future>

namespace quandrel::testing {
namespace support_report_view_tests {
namespace {

using View = SupportReportView;
using Step = SupportReportViewModel::Step;
using Outcome = SupportReportViewModel::WindowCapture::Outcome;

// Polls until the condition holds, for at most 30 s.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

class SupportReportViewTest : public SupportReportViewModelFixture {
protected:
    View view(std::shared_ptr<SupportReportViewModel> model) {
        return View(std::move(model), [this](bool submitted) { closes.push_back(submitted); });
    }
    // A workspace with a phone on the other end, as when the report opened during it.
    static DesktopWorkspaceSnapshot connected() {
        DesktopWorkspaceSnapshot workspace;
        workspace.status = DesktopWorkspaceStatus::active;
        workspace.localRole = DesktopWorkspaceRole::host;
        workspace.peer = WorkspacePeer("phone-1", "Phone", WorkspacePlatform::android);
        return workspace;
    }
    // A model in review with a linked or pending answer as the client gives it.
    std::shared_ptr<SupportReportViewModel> reviewed(std::string trigger = "repeated_failure",
                                                        std::optional<DesktopWorkspaceSnapshot> workspace =
                                                            connected()) {
        auto model = make(std::move(trigger), "Other", std::move(workspace));
        review(*model);
        EXPECT_EQ(model->step(), Step::review);
        return model;
    }
    std::vector<bool> closes;
};

TEST(SupportReportViewSize, TheSheetFollowsTheVisibleFrameWithinFloorsAndCaps) {
    const std::vector<std::pair<std::optional<View::Size>, View::Size>> cases{
        {View::Size{1440, 875}, {820, 720}}, {View::Size{700, 500}, {660, 440}},
        {View::Size{420, 420}, {400, 400}},  {std::nullopt, {820, 720}},
        {View::Size{800, 600}, {760, 540}},  {View::Size{860, 780}, {820, 720}},
    };
    for (const auto& [frame, size] : cases) {
        EXPECT_EQ(View::windowSize(frame), size);
    }
    EXPECT_TRUE(View::stacksBoxes(719));
    EXPECT_FALSE(View::stacksBoxes(720));
    EXPECT_EQ(View::attachmentsBoxWidth, 250);
}

TEST(SupportReportViewLimiter, KeepsTheFirstUserPerceivedCharacters) {
    EXPECT_EQ(View::limited(std::string(200, 'a'), 180), std::string(180, 'a'));
    EXPECT_EQ(View::limited(std::string(180, 'a'), 180), std::string(180, 'a'));
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one emoji of five code points
    EXPECT_EQ(View::limited(family + "x", 1), family);
    EXPECT_EQ(View::limited("e\u0301tude", 1), "e\u0301");
    EXPECT_EQ(View::limited(std::string(5000, 'w'), 4000).size(), 4000u);
    // The counter under an editor counts as the limiter keeps: one per perceived character.
    EXPECT_EQ(View::characterCountLine("", 5000), "0 / 5000");
    EXPECT_EQ(View::characterCountLine(family + "e\u0301\r\n", 5000), "3 / 5000");
    EXPECT_EQ(View::characterCountLine(View::limited(std::string(5001, 'r'), 5000), 5000), "5000 / 5000");
}

TEST_F(SupportReportViewTest, HeaderBannerAndCloseFollowTheStep) {
    auto model = make();
    auto v = view(model);
    EXPECT_EQ(v.header(), (View::Header{"Report an issue", "1 / 2 · Describe and attach"}));
    model->setWhatHappened("");
    model->prepareReview();
    EXPECT_EQ(v.banner(), "Enter a summary and what happened.");

    const auto inReview = reviewed();
    auto reviewView = view(inReview);
    EXPECT_EQ(reviewView.header(), (View::Header{"Report an issue", "2 / 2 · Privacy review and submit"}));
    reviewView.close(); // Escape on review
    EXPECT_TRUE(inReview->isClosed());
    EXPECT_EQ(closes, std::vector<bool>{false});

    const auto done = reviewed();
    clientDouble.behaviour = [](const auto&, const auto&, const auto&) -> BetaSupportIssueResult {
        return {"ABC-1", "received", true, std::nullopt};
    };
    auto doneView = view(done);
    doneView.activatePrimary();
    settle();
    ASSERT_EQ(done->step(), Step::success);
    EXPECT_EQ(doneView.header(), (View::Header{"Issue submitted", std::nullopt}));
    EXPECT_EQ(doneView.footer().primary, (View::Button{"Done", true}));
    doneView.close(); // Escape on success, like Done
    EXPECT_EQ(closes, (std::vector<bool>{false, true}));
    doneView.disappeared(); // a second cleanup is harmless
}

TEST_F(SupportReportViewTest, TheFooterEnablesByState) {
    auto describe = make();
    auto d = view(describe);
    EXPECT_EQ(d.footer().primary, (View::Button{"Preview", false})); // what happened is blank
    describe->setWhatHappened("It stopped.");
    EXPECT_EQ(d.footer().primary, (View::Button{"Preview", true}));
    EXPECT_FALSE(d.footer().back);

    const auto model = reviewed();
    auto r = view(model);
    auto footer = r.footer();
    ASSERT_TRUE(footer.back && footer.retry);
    EXPECT_EQ(*footer.back, (View::Button{"Back to edit", true}));
    EXPECT_EQ(*footer.retry, (View::Button{"Collect mobile data again", true}));
    EXPECT_EQ(footer.primary, (View::Button{"Send computer report", true}));

    // Busy collecting again: all three disabled, the send button "Submitting…".
    r.activateRetry();
    executor->runUntilIdle();
    footer = r.footer();
    ASSERT_TRUE(footer.back && footer.retry);
    EXPECT_FALSE(footer.back->enabled);
    EXPECT_FALSE(footer.retry->enabled);
    EXPECT_EQ(footer.primary, (View::Button{"Submitting…", false}));
    answer(std::nullopt);

    // Sent and pending: the retry title, back disabled, no collect-again after an attempt.
    clientDouble.behaviour = answering("SR-7", false);
    r.activatePrimary();
    EXPECT_EQ(r.footer().primary, (View::Button{"Submitting…", false}));
    settle();
    footer = r.footer();
    EXPECT_EQ(footer.primary, (View::Button{"Retry Beta support report", true}));
    EXPECT_FALSE(footer.back->enabled); // the service holds the report
    EXPECT_FALSE(footer.retry);         // gone after a first attempt
    r.activateBack();
    EXPECT_EQ(model->step(), Step::review);
}

TEST_F(SupportReportViewTest, CollectingMobileDataAgainIsOfferedUntilMobileDataArrivesOrASendIsTried) {
    // A report of this computer alone still offers it: its notice asks the person to
    // reconnect the device and collect again, and this is how they do it.
    const auto alone = reviewed("repeated_failure", std::nullopt);
    EXPECT_TRUE(view(alone).footer().retry);
    currentWorkspaces.push_back(connected());
    const auto later = reviewed("repeated_failure", std::nullopt);
    EXPECT_TRUE(view(later).footer().retry);
}

TEST_F(SupportReportViewTest, OverTheBudgetOnlySendIsDisabled) {
    const auto model = make("repeated_failure", "Other", connected());
    model->adoptScreenshot(writeFile("a.png", 100));
    review(*model);
    std::filesystem::remove(model->screenshotURLs()[0]); // now counts 20 MiB
    const auto footer = view(model).footer();
    EXPECT_FALSE(footer.primary.enabled);
    EXPECT_TRUE(footer.back->enabled);
    EXPECT_TRUE(footer.retry->enabled);
}

TEST_F(SupportReportViewTest, TheDescribeStepShowsNoticeLocksPickersAndNotes) {
    struct Case {
        const char* trigger;
        std::optional<std::string> notice;
        bool locked;
    };
    const std::vector<Case> cases{
        {"manual", std::nullopt, false},
        {"unexpected_exit",
         "The previous launch did not finish normally; a crash, force quit, or restart may cause this state.",
         true},
        {"repeated_failure",
         "The app detected a possible technical issue; confirm the details and add context.", true},
    };
    for (const auto& c : cases) {
        const auto v = view(make(c.trigger));
        EXPECT_EQ(v.contextNotice(), c.notice) << c.trigger;
        EXPECT_EQ(v.diagnosticTogglesLocked(), c.locked) << c.trigger;
    }
    EXPECT_EQ(View::chosenOption(View::categoryOptions(), make("manual", "畫面")->category()), 3u);
    EXPECT_EQ(View::chosenOption(View::categoryOptions(), make("manual", "Bildschirm")->category()),
              std::nullopt);
    EXPECT_EQ(View::chosenOption(View::frequencyOptions(), make()->frequency()), 0u);
    EXPECT_EQ(View::chosenOption(View::impactOptions(), make()->impact()), 1u);

    const auto model = make();
    auto v = view(model);
    EXPECT_EQ(v.attachmentNote(), "Screenshots are not attached by default; they are sent only after you "
                                  "explicitly capture or choose one.");
    capture = {Outcome::picture, Bytes(100, 0x89)};
    model->captureApplicationWindow();
    EXPECT_EQ(v.attachmentNote(), "Will attach 1 screenshot");
    model->captureApplicationWindow();
    EXPECT_EQ(v.attachmentNote(), "Will attach 2 screenshots");
    EXPECT_EQ(v.screenshotCountLine(), "Screenshots: 2 / 4 (captured + selected)");
}

TEST_F(SupportReportViewTest, TheChooserAdoptsTheFirstFreePlacesOnly) {
    const auto model = make();
    auto v = view(model);
    capture = {Outcome::picture, Bytes(100, 0x89)};
    for (int i = 0; i < 3; ++i) {
        model->captureApplicationWindow();
    }
    v.openChooser();
    EXPECT_TRUE(v.importsScreenshot());
    v.chooserReturned(std::vector<std::filesystem::path>{writeFile("a.png", 10), writeFile("b.png", 10),
                                                         writeFile("c.png", 10)});
    EXPECT_FALSE(v.importsScreenshot());
    ASSERT_EQ(model->screenshotURLs().size(), 4u);
    EXPECT_EQ(model->screenshotURLs()[3].extension(), ".png");
    EXPECT_EQ(v.screenshotCountLine(), "Screenshots: 4 / 4 (captured + selected)");
    v.openChooser(); // no free place: the chooser cannot open
    EXPECT_FALSE(v.importsScreenshot());

    // The first of three too large: the other two adopted, no error left.
    const auto second = make();
    auto w = view(second);
    w.chooserReturned(std::vector<std::filesystem::path>{writeFile("big.png", 6 * 1'048'576),
                                                         writeFile("d.png", 10), writeFile("e.jpg", 10)});
    EXPECT_EQ(second->screenshotURLs().size(), 2u);
    EXPECT_EQ(w.banner(), std::nullopt);
    w.chooserReturned(std::nullopt); // cancelled
    EXPECT_EQ(second->screenshotURLs().size(), 2u);

    w.openPreview(second->screenshotURLs()[0]);
    EXPECT_EQ(w.screenshotPreview(), second->screenshotURLs()[0]);
    w.closePreview();
    w.openPreview(temp.path() / "not-attached.png");
    EXPECT_EQ(w.screenshotPreview(), std::nullopt);
}

TEST_F(SupportReportViewTest, TheSummaryIsLimitedOnEditOnly) {
    const std::string suggested(200, 's');
    const auto model = make("repeated_failure", "Other", std::nullopt, suggested);
    auto v = view(model);
    EXPECT_EQ(model->summary(), suggested); // shown whole until edited
    v.editSummary(suggested + "t");
    EXPECT_EQ(model->summary(), std::string(180, 's'));
    v.editWhatHappened(std::string(5000, 'w'));
    EXPECT_EQ(model->whatHappened().size(), 4000u);
    v.editExpectedResult(std::string(3001, 'e'));
    EXPECT_EQ(model->expectedResult().size(), 3000u);
    v.editReproductionSteps(std::string(5001, 'r'));
    EXPECT_EQ(model->reproductionSteps().size(), 5000u);
}

TEST_F(SupportReportViewTest, TheReviewLinesFollowTheBundleSourcesAndStatus) {
    // No bundle: no file lines, computer only, the notice, a zero size.
    const auto bare = make("manual", "%@ %n");
    bare->setWhatHappened("It stopped.");
    auto lines = view(bare).review();
    EXPECT_TRUE(lines.fileLines.empty());
    EXPECT_EQ(lines.sourcesLine, "Included diagnostics: computer only");
    EXPECT_TRUE(lines.showsDesktopOnlyNotice);
    EXPECT_EQ(lines.sizeLine, "ZIP size: Zero KB · Report ID: " + bare->reportID());
    EXPECT_EQ(lines.heading, "[%@ %n] Zorvalis issue report"); // the category as stored

    const auto model = reviewed();
    lines = view(model).review();
    ASSERT_FALSE(lines.fileLines.empty());
    EXPECT_EQ(lines.fileLines[0].rfind("\u2022 ", 0), 0u);
    EXPECT_EQ(lines.fileLines.size(), model->bundle()->includedFiles.size());
    EXPECT_EQ(lines.progress, std::nullopt);

    // Pending with a reference shows its notice; busy with a status shows it.
    clientDouble.behaviour = answering("SR-7", false, 3);
    model->submit();
    EXPECT_EQ(view(model).review().progress, "Submitting…");
    settle();
    lines = view(model).review();
    EXPECT_EQ(lines.pendingNotice,
              "Support case SR-7 was saved, but Redmine is not linked yet. Retry to continue.");
    // Busy with an upload status: the row shows it, not "Submitting…".
    std::promise<void> release;
    auto released = release.get_future().share();
    clientDouble.behaviour = [released](const auto& progress, const auto&,
                                        const auto&) -> BetaSupportIssueResult {
        progress(1, 3);
        released.wait();
        throw SupportReportingError::transport("Offline.");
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
    EXPECT_TRUE(eventually([&] {
        executor->runUntilIdle();
        return view(model).review().progress == "Uploaded 1 of 3 attachments";
    }));
    release.set_value();
    pool.join();
    executor->runUntilIdle();
    EXPECT_EQ(view(model).review().progress, std::nullopt);
}

TEST_F(SupportReportViewTest, TheSuccessStepShowsTheReferenceAndAParsingPortalLink) {
    const auto model = reviewed();
    clientDouble.behaviour = answering("ABC-1", true);
    model->submit();
    settle();
    const auto success = view(model).success();
    EXPECT_EQ(success.referenceLine, "Support reference: ABC-1");
    EXPECT_EQ(success.note, "The local ZIP and screenshot have been deleted.");
    EXPECT_EQ(View::portalLink("https://portal.quandrel.test"),
              "https://portal.quandrel.test/account/support");
    EXPECT_EQ(View::portalLink("not a url"), std::nullopt);

    // The service's reference is outside text: an override cannot turn it around.
    const auto reversed = reviewed();
    clientDouble.behaviour = answering("ABC\u202E1-Z", true);
    reversed->submit();
    settle();
    EXPECT_EQ(view(reversed).success().referenceLine, "Support reference: ABC\uFFFD1-Z");

    const auto bare = make();
    const auto none = view(bare).success();
    EXPECT_EQ(none.referenceLine, std::nullopt);
    EXPECT_EQ(none.portalLink, std::nullopt);
}

} // namespace
} // namespace support_report_view_tests
} // namespace quandrel::testing

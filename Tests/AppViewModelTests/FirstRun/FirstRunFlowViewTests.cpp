// The first-run flow view over a real flow: the top bar's steps, which page shows,
// the consent page's failure line and details, and the tutorial's pages.

#include "Platform/Http/Url.hpp"
#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Presentation/Settings/PrivacyLinks.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/FirstRun/FirstRunFlowView.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace quandrel {
namespace first_run_flow_view_tests {
namespace {

class ConsentDouble final : public FirstRunConsentService {
public:
    bool isSharing() const override { return sharing; }
    bool isOffered() const override { return offered; }
    bool setSharing(bool wanted) override {
        if (failing) {
            return false;
        }
        sharing = wanted;
        return true;
    }
    void resetChoice() override { sharing = false; }
    bool sharing = false;
    bool failing = false;
    bool offered = true;
};

class FirstRunFlowViewTest : public ::testing::Test {
protected:
    FirstRunFlowPresentation shown() {
        view.setPresented(true);
        return view.presentation();
    }
    bool answered() const {
        return defaults->object(FirstRunFlowStore::consentAnsweredKey).has_value();
    }

    testing::TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json");
    std::shared_ptr<ConsentDouble> consent = std::make_shared<ConsentDouble>();
    FirstRunFlow flow{FirstRunFlowStore{defaults}, consent};
    FirstRunFlowView view{flow};
};

std::vector<bool> darkUpTo(int position, int total) {
    std::vector<bool> bars;
    for (int i = 0; i < total; ++i) {
        bars.push_back(i < position);
    }
    return bars;
}

TEST_F(FirstRunFlowViewTest, TopBarCountsConsentAndPagesOrThePagesOfAReplay) {
    auto p = shown();
    EXPECT_EQ(p.page, FirstRunPageKind::consent);
    EXPECT_EQ(p.topBar.stepText, "Step 1 of 4");
    EXPECT_EQ(p.topBar.bars, darkUpTo(1, 4));
    EXPECT_FALSE(p.topBar.showsSkip);
    EXPECT_EQ(p.topBar.progressLabel, "First-run progress");
    EXPECT_EQ(p.topBar.skipTitle, "Skip tour");
    EXPECT_TRUE(p.consent.has_value());
    EXPECT_FALSE(p.tutorial.has_value());

    view.choose(FirstRunConsentChoice::share);
    for (int page = 0; page < 3; ++page) {
        p = shown();
        EXPECT_EQ(p.page, FirstRunPageKind::tutorial);
        EXPECT_EQ(p.topBar.stepText, "Step " + std::to_string(page + 2) + " of 4");
        EXPECT_EQ(p.topBar.bars, darkUpTo(page + 2, 4));
        EXPECT_TRUE(p.topBar.showsSkip);
        ASSERT_TRUE(p.tutorial.has_value());
        EXPECT_EQ(p.tutorial->index, page);
        view.nextTutorialPage();
    }

    flow.beginTutorialReplay();
    for (int page = 0; page < 3; ++page) {
        p = shown();
        EXPECT_EQ(p.topBar.stepText, "Step " + std::to_string(page + 1) + " of 3");
        EXPECT_EQ(p.topBar.bars, darkUpTo(page + 1, 3));
        EXPECT_TRUE(p.topBar.showsSkip);
        view.nextTutorialPage();
    }
}

// A build with no analytics service: the first start shows the tour's first page as
// step 1 of 3, never a consent page.
TEST(FirstRunFlowViewWithoutAService, TheFirstStartIsTheTourAlone) {
    testing::TemporaryFolder folder;
    const auto defaults = std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json");
    const auto consent = std::make_shared<ConsentDouble>();
    consent->offered = false;
    FirstRunFlow flow{FirstRunFlowStore{defaults}, consent};
    FirstRunFlowView view{flow};
    view.setPresented(true);
    for (int page = 0; page < 3; ++page) {
        const auto p = view.presentation();
        EXPECT_EQ(p.page, FirstRunPageKind::tutorial);
        EXPECT_FALSE(p.consent.has_value());
        EXPECT_EQ(p.topBar.stepText, "Step " + std::to_string(page + 1) + " of 3");
        EXPECT_EQ(p.topBar.bars, darkUpTo(page + 1, 3));
        ASSERT_TRUE(p.tutorial.has_value());
        EXPECT_EQ(p.tutorial->index, page);
        view.nextTutorialPage();
    }
    flow.restart();
    EXPECT_EQ(view.presentation().page, FirstRunPageKind::tutorial);
}

TEST_F(FirstRunFlowViewTest, SkipTourLeavesTheTourFromAnyPageAndCountsAsSeen) {
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        flow.restart();
        view.choose(FirstRunConsentChoice::doNotShare);
        for (int next = 0; next < page; ++next) {
            view.nextTutorialPage();
        }
        ASSERT_TRUE(flow.isPresenting());
        view.skipTutorial();
        EXPECT_FALSE(flow.isPresenting());
        EXPECT_EQ(defaults->object(FirstRunFlowStore::seenKey), platform::Json(2));
    }
    // Skip in a replay leaves it as well.
    flow.beginTutorialReplay();
    view.skipTutorial();
    EXPECT_FALSE(flow.isPresenting());
}

TEST_F(FirstRunFlowViewTest, FailedSaveShowsTheLineUntilALaterChoiceHolds) {
    consent->failing = true;
    view.choose(FirstRunConsentChoice::share);
    auto p = shown();
    ASSERT_TRUE(p.consent.has_value());
    EXPECT_EQ(p.consent->saveFailed,
              "Could not save your choice. Nothing is shared. Try again, or choose Don\u2019t share.");
    EXPECT_FALSE(answered());
    EXPECT_EQ(p.page, FirstRunPageKind::consent);

    consent->failing = false;
    view.choose(FirstRunConsentChoice::share);
    p = shown();
    EXPECT_EQ(p.page, FirstRunPageKind::tutorial);
    EXPECT_TRUE(answered());

    // The tutorial has begun: a late press changes nothing.
    view.choose(FirstRunConsentChoice::doNotShare);
    EXPECT_TRUE(consent->sharing);
    EXPECT_EQ(shown(), p);
}

TEST_F(FirstRunFlowViewTest, DetailsAreClosedOnEveryNewlyShownConsentPage) {
    EXPECT_FALSE(shown().consent->showsDetails);
    view.setShowsDetails(true);
    EXPECT_TRUE(view.presentation().consent->showsDetails);
    view.setPresented(true); // still on screen: the same page
    EXPECT_TRUE(view.presentation().consent->showsDetails);

    // A workspace covers the flow, then leaves: the consent page is back, new.
    view.setPresented(false);
    view.setPresented(true);
    auto p = view.presentation();
    EXPECT_EQ(p.page, FirstRunPageKind::consent);
    EXPECT_EQ(p.topBar.stepText, "Step 1 of 4");
    EXPECT_FALSE(p.consent->showsDetails);

    // The hidden restart brings a new consent page too.
    view.setShowsDetails(true);
    view.choose(FirstRunConsentChoice::share);
    view.setPresented(true);
    flow.restart();
    EXPECT_FALSE(shown().consent->showsDetails);
}

TEST_F(FirstRunFlowViewTest, ConsentPageListsItsEntriesInOrderWithUpperCaseTitles) {
    const auto c = *shown().consent;
    EXPECT_EQ(c.sent.identifier, "first-run.consent.sent");
    EXPECT_EQ(c.sent.title, "SENT IF YOU CHOOSE SHARE");
    ASSERT_EQ(c.sent.entries.size(), 5u);
    EXPECT_EQ(c.sent.entries[0].rfind("When you pair or connect", 0), 0u);
    EXPECT_EQ(c.sent.entries[1].rfind("Number, total size", 0), 0u);
    EXPECT_EQ(c.sent.entries[2].rfind("App version, build", 0), 0u);
    EXPECT_EQ(c.sent.entries[4], "A random app-installation ID (a pseudonymous identifier)");
    EXPECT_EQ(c.never.identifier, "first-run.consent.never");
    EXPECT_EQ(c.never.title, "NEVER SENT");
    ASSERT_EQ(c.never.entries.size(), 3u);
    EXPECT_EQ(c.never.entries[0], "Screen, camera, clipboard or file content");
    EXPECT_EQ(c.never.entries[1], "File names, paths, handwriting");
    EXPECT_EQ(c.status, "Not set yet \u2014 nothing has been sent");
    EXPECT_FALSE(c.saveFailed.has_value());
    // The build's privacy texts (the placeholders, as they stand, unless set) fill the details.
    EXPECT_NE(c.legal.find(Strings::privacyPlaceholderEntity()), std::string::npos);
    EXPECT_NE(c.legal.find(Strings::privacyPlaceholderRetention()), std::string::npos);
    EXPECT_NE(c.details[2].body.find("write to " + Strings::privacyPlaceholderEmail() + "."), std::string::npos);
    EXPECT_EQ(c.policy.address, PrivacyLinks::policy().text);
    EXPECT_EQ(c.providerUses.address, PrivacyLinks::providerUses().text);
}

TEST(FirstRunConsentView, ListTitlesIgnoreTheDefaultLanguage) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale saved = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const auto title = FirstRunConsentView::listTitle("first");
    icu::Locale::setDefault(saved, status);
    EXPECT_EQ(title, "FIRST");
    EXPECT_EQ(FirstRunConsentView::listTitle("stra\u00dfe"), "STRASSE");
}

TEST(FirstRunTutorialView, PagesFollowTheFlowsPageWithTheirButtonAndNote) {
    struct Case {
        std::int64_t flowPage;
        int index;
        const char* title;
        const char* button;
        const char* identifier;
        bool note;
        bool hint;
        FirstRunDiagramKind diagram;
    };
    const Case cases[] = {
        {0, 0, "Both computers act", "Continue", "first-run.tutorial.next", true, false,
         FirstRunDiagramKind::pairing},
        {1, 1, "View first, then control, stop any time", "Continue", "first-run.tutorial.next", true, false,
         FirstRunDiagramKind::viewing},
        {2, 2, "You decide transfers", "Start using", "first-run.tutorial.start", false, true,
         FirstRunDiagramKind::transfers},
        {7, 2, "You decide transfers", "Start using", "first-run.tutorial.start", false, true,
         FirstRunDiagramKind::transfers},
        {-1, 2, "You decide transfers", "Start using", "first-run.tutorial.start", false, true,
         FirstRunDiagramKind::transfers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flowPage);
        const auto page = FirstRunTutorialView::page(c.flowPage);
        EXPECT_EQ(page.index, c.index);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.buttonTitle, c.button);
        EXPECT_EQ(page.buttonIdentifier, c.identifier);
        EXPECT_EQ(page.buttonFinishes, c.index == 2);
        EXPECT_EQ(page.note.has_value(), c.note);
        EXPECT_EQ(page.replayHint.has_value(), c.hint);
        EXPECT_EQ(page.diagram, c.diagram);
    }
    EXPECT_EQ(FirstRunTutorialView::page(0).note, "Paired devices only need Allow next time.");
    EXPECT_EQ(FirstRunTutorialView::page(2).replayHint, "You can watch this again in Settings \u2192 App.");
}

TEST(FirstRunTutorialView, EverySymbolHasAGlyphOfTheKit) {
    const auto names = FirstRunTutorialView::symbolNames();
    EXPECT_EQ(names.size(), 15u);
    for (const auto& name : names) {
        EXPECT_TRUE(SymbolGlyphs::drawing(name, 16, 400).has_value()) << name;
    }
}

TEST(FirstRunDiagrams, TextsAreUpperCasedWhereShownSoAndTheSampleCodeIsItsOwnText) {
    const auto d = FirstRunDiagrams::make();
    EXPECT_EQ(d.tag, "EXAMPLE");
    EXPECT_EQ(d.pairingCodeLabel, "BOTH SHOW THE SAME PAIRING CODE");
    EXPECT_EQ(d.sampleCode, "615 903");
    EXPECT_EQ(d.pairingNodes[1].caption, "Taps Allow");
    for (const auto& node : d.transferNodes) {
        EXPECT_FALSE(node.caption.has_value()) << node.title;
    }
}

TEST(FirstRunLinkWire, DotRestsMidLineWithReducedMotionElseTravelsLeftToRight) {
    using Dot = FirstRunLinkWire::Dot;
    EXPECT_EQ(FirstRunLinkWire::dot(100, true, false), (Dot{46, 1}));
    EXPECT_EQ(FirstRunLinkWire::dot(100, true, true), (Dot{46, 1}));
    EXPECT_EQ(FirstRunLinkWire::dot(100, false, false), (Dot{0, 1}));
    EXPECT_EQ(FirstRunLinkWire::dot(100, false, true), (Dot{92, 0}));
}

TEST(PrivacyLinks, BothBuildAddressesAreAbsoluteHttpsUrls) {
    for (const auto* link : {&PrivacyLinks::policy(), &PrivacyLinks::providerUses()}) {
        const auto parsed = platform::Url::parse(link->text);
        ASSERT_TRUE(parsed.has_value()) << link->text;
        EXPECT_EQ(parsed->scheme, "https");
        EXPECT_TRUE(parsed->host.has_value() && !parsed->host->empty()) << link->text;
    }
    EXPECT_TRUE(PrivacyLinks::policy().path.ends_with("/privacy"));
}

} // namespace
} // namespace first_run_flow_view_tests
} // namespace quandrel

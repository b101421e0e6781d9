// The first-run flow: its steps, what it keeps in the user defaults, and the gate
// that keeps it from covering a running workspace.

#include "Workspace/Preferences/FirstRunFlow.hpp"
#include "Workspace/Screen/Screen.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace first_run_flow_tests {
namespace {

using Phase = FirstRunFlow::Phase;

class RecordingConsent final : public FirstRunConsentService {
public:
    bool isSharing() const override { return sharing; }
    bool isOffered() const override { return offered; }
    bool setSharing(bool wanted) override {
        ++setCalls;
        if (failing) {
            return false;
        }
        sharing = wanted;
        return true;
    }
    void resetChoice() override {
        ++resets;
        sharing = false;
    }
    bool sharing = false;
    bool offered = true;
    bool failing = false;
    int setCalls = 0;
    int resets = 0;
};

class FirstRunFlowTest : public ::testing::Test {
protected:
    std::unique_ptr<FirstRunFlow> makeFlow() {
        auto flow = std::make_unique<FirstRunFlow>(FirstRunFlowStore{defaults}, consent);
        flow->setWillChange([this] { ++changes; });
        return flow;
    }
    std::optional<platform::Json> seen() const { return defaults->object(FirstRunFlowStore::seenKey); }
    bool answered() const { return defaults->object(FirstRunFlowStore::consentAnsweredKey).has_value(); }

    testing::TemporaryFolder folder;
    std::shared_ptr<platform::UserDefaults> defaults =
        std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json");
    std::shared_ptr<RecordingConsent> consent = std::make_shared<RecordingConsent>();
    int changes = 0;
};

// A build with no analytics service asks nothing: the tour starts at its first page,
// counts three steps, cannot be answered, and comes back there when restarted.
TEST_F(FirstRunFlowTest, WithoutAnAnalyticsServiceThereIsNoConsentStep) {
    consent->offered = false;
    auto flow = makeFlow();
    EXPECT_FALSE(flow->asksConsent());
    EXPECT_EQ(flow->phase(), Phase::tutorial);
    EXPECT_EQ(flow->tutorialPage(), 0);
    EXPECT_EQ(flow->progressPosition(), 1);
    EXPECT_EQ(flow->progressTotal(), 3);
    EXPECT_FALSE(flow->choose(FirstRunConsentChoice::share));
    EXPECT_EQ(consent->setCalls, 0);
    flow->nextTutorialPage();
    flow->nextTutorialPage();
    EXPECT_EQ(flow->progressPosition(), 3);
    flow->finish();
    EXPECT_EQ(flow->phase(), Phase::finished);
    EXPECT_EQ(seen(), platform::Json(2));
    flow->restart();
    EXPECT_EQ(flow->phase(), Phase::tutorial);
    EXPECT_EQ(flow->progressPosition(), 1);
    // With the service, the same stored state asks first, as always.
    consent->offered = true;
    flow = makeFlow();
    EXPECT_TRUE(flow->asksConsent());
    EXPECT_EQ(flow->phase(), Phase::consent);
    EXPECT_EQ(flow->progressTotal(), 4);
}

TEST_F(FirstRunFlowTest, StartsWhereTheStoredProgressSays) {
    struct Case {
        std::optional<platform::Json> seenValue;
        bool consentAnswered;
        Phase expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, Phase::consent},
        {std::nullopt, true, Phase::tutorial},
        {platform::Json(1), true, Phase::tutorial},
        {platform::Json(2), false, Phase::finished},
        {platform::Json(3), false, Phase::finished},
        {platform::Json("2"), false, Phase::consent}, // not an integer
    };
    for (const auto& c : cases) {
        defaults->remove(FirstRunFlowStore::seenKey);
        defaults->remove(FirstRunFlowStore::consentAnsweredKey);
        if (c.seenValue) {
            defaults->set(FirstRunFlowStore::seenKey, *c.seenValue);
        }
        if (c.consentAnswered) {
            defaults->set(FirstRunFlowStore::consentAnsweredKey, true);
        }
        const auto flow = makeFlow();
        EXPECT_EQ(flow->phase(), c.expected);
        EXPECT_EQ(flow->tutorialPage(), 0);
    }
}

TEST_F(FirstRunFlowTest, AFreshInstallationAsksConsentThenShowsThreePages) {
    consent->sharing = false;
    auto flow = makeFlow();
    EXPECT_EQ(flow->phase(), Phase::consent);
    EXPECT_EQ(flow->progressPosition(), 1);
    EXPECT_EQ(flow->progressTotal(), 4);
    EXPECT_FALSE(flow->showsSkip());
    // Wrong-phase operations change nothing.
    flow->nextTutorialPage();
    flow->skipTutorial();
    flow->finish();
    EXPECT_EQ(flow->phase(), Phase::consent);

    ASSERT_TRUE(flow->choose(FirstRunConsentChoice::share));
    EXPECT_TRUE(flow->isCurrentlySharing());
    EXPECT_TRUE(answered());
    EXPECT_EQ(flow->phase(), Phase::tutorial);
    EXPECT_EQ(flow->progressPosition(), 2);
    EXPECT_FALSE(flow->choose(FirstRunConsentChoice::doNotShare)); // not in the consent step

    flow->finish(); // page 0: nothing
    EXPECT_EQ(flow->phase(), Phase::tutorial);
    flow->nextTutorialPage();
    EXPECT_FALSE(seen().has_value());
    flow->nextTutorialPage(); // the last page marks the flow as seen
    EXPECT_EQ(flow->tutorialPage(), 2);
    EXPECT_TRUE(flow->isTutorialLastPage());
    EXPECT_EQ(flow->progressPosition(), 4);
    EXPECT_EQ(seen(), platform::Json(2));
    EXPECT_FALSE(answered());
    flow->nextTutorialPage(); // no page beyond the last
    EXPECT_EQ(flow->tutorialPage(), 2);
    // Quitting here: the next start does not show the flow again.
    EXPECT_EQ(makeFlow()->phase(), Phase::finished);
    flow->finish();
    EXPECT_EQ(flow->phase(), Phase::finished);
    EXPECT_FALSE(flow->isPresenting());
    EXPECT_GT(changes, 0);
}

TEST_F(FirstRunFlowTest, ChoosingTheCurrentAnswerStoresNoConsentButMovesOn) {
    consent->sharing = true;
    auto flow = makeFlow();
    ASSERT_TRUE(flow->choose(FirstRunConsentChoice::share));
    EXPECT_EQ(consent->setCalls, 0);
    EXPECT_TRUE(answered());
    EXPECT_EQ(flow->phase(), Phase::tutorial);
}

TEST_F(FirstRunFlowTest, AConsentThatCannotBeStoredKeepsTheStepAndWritesNothing) {
    consent->failing = true;
    auto flow = makeFlow();
    EXPECT_FALSE(flow->choose(FirstRunConsentChoice::share));
    EXPECT_EQ(flow->phase(), Phase::consent);
    EXPECT_TRUE(flow->consentSaveFailed());
    EXPECT_FALSE(answered());
    EXPECT_FALSE(seen().has_value());
    consent->failing = false;
    EXPECT_TRUE(flow->choose(FirstRunConsentChoice::share));
    EXPECT_FALSE(flow->consentSaveFailed());
}

TEST_F(FirstRunFlowTest, SkipJumpsToTheLastPageAndASecondSkipFinishes) {
    defaults->set(FirstRunFlowStore::consentAnsweredKey, true);
    auto flow = makeFlow();
    ASSERT_EQ(flow->phase(), Phase::tutorial);
    EXPECT_TRUE(flow->showsSkip());
    flow->skipTutorial();
    EXPECT_EQ(flow->tutorialPage(), 2);
    EXPECT_EQ(flow->phase(), Phase::tutorial);
    EXPECT_EQ(seen(), platform::Json(2));
    flow->skipTutorial();
    EXPECT_EQ(flow->phase(), Phase::finished);
}

TEST_F(FirstRunFlowTest, AReplayCountsThreeStepsAndLeavesTheStoreAsItWas) {
    defaults->set(FirstRunFlowStore::seenKey, 2);
    auto flow = makeFlow();
    flow->beginTutorialReplay();
    EXPECT_TRUE(flow->isReplay());
    EXPECT_EQ(flow->phase(), Phase::tutorial);
    EXPECT_EQ(flow->progressTotal(), 3);
    EXPECT_EQ(flow->progressPosition(), 1);
    flow->skipTutorial();
    flow->finish();
    EXPECT_FALSE(flow->isReplay());
    EXPECT_EQ(flow->phase(), Phase::finished);
    EXPECT_EQ(seen(), platform::Json(2));
}

TEST_F(FirstRunFlowTest, RestartForgetsProgressAndTheAnalyticsChoice) {
    defaults->set(FirstRunFlowStore::seenKey, 2);
    consent->sharing = true;
    auto flow = makeFlow();
    flow->restart();
    EXPECT_FALSE(seen().has_value());
    EXPECT_FALSE(answered());
    EXPECT_EQ(consent->resets, 1);
    EXPECT_FALSE(flow->isCurrentlySharing());
    EXPECT_EQ(flow->phase(), Phase::consent);
    EXPECT_EQ(flow->tutorialPage(), 0);
}

TEST(FirstRunConsentService, TheDefaultResetTurnsSharingOffOnlyWhenOn) {
    struct Plain final : FirstRunConsentService {
        bool isSharing() const override { return sharing; }
        bool setSharing(bool wanted) override {
            ++calls;
            sharing = wanted;
            return true;
        }
        bool sharing = false;
        int calls = 0;
    } plain;
    plain.resetChoice();
    EXPECT_EQ(plain.calls, 0);
    plain.sharing = true;
    plain.resetChoice();
    EXPECT_EQ(plain.calls, 1);
    EXPECT_FALSE(plain.sharing);
}

TEST(FirstRunPresentationGate, NeverCoversALiveWorkspaceScreenOrViewer) {
    using W = DesktopWorkspaceStatus;
    using S = ScreenPhase;
    using V = ViewerPhase;
    struct Case {
        std::optional<W> workspace;
        std::optional<S> screen;
        std::optional<V> viewer;
        bool expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, true},
        {W::idle, S::failed, V::stopped, true},
        {W::idle, S::stopped, V::unavailable, true},
        {W::idle, S::stopping, V::stopped, false},
        {W::idle, S::starting, std::nullopt, false},
        {W::idle, S::degraded, std::nullopt, false},
        {W::idle, S::active, std::nullopt, false},
        {W::incoming, std::nullopt, std::nullopt, false},
        {W::active, std::nullopt, std::nullopt, false},
        {W::recovering, std::nullopt, std::nullopt, false},
        {std::nullopt, std::nullopt, V::available, false},
        {std::nullopt, std::nullopt, V::connecting, false},
        {std::nullopt, std::nullopt, V::waitingForFirstFrame, false},
        {std::nullopt, std::nullopt, V::rendering, false},
        {std::nullopt, std::nullopt, V::failed, true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(FirstRunPresentationGate::mayPresent(c.workspace, c.screen, c.viewer), c.expected) << i;
    }
}

} // namespace
} // namespace first_run_flow_tests
} // namespace quandrel

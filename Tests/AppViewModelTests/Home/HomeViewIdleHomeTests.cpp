#include "App/ViewModels/Home/HomeView.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quandrel {
namespace home_view_idle_home_tests {
namespace {

using Surface = HomeView::IdleSurface;

// Records the model calls in order, with the view's state at the QR request.
struct RecordingModel {
    std::vector<std::string> calls;
    bool hasService = true;
    std::optional<WorkspaceEntryIntent> entryIntentAtRequest;
    std::optional<WorkspaceEntryIntent> preparedIntentAtRequest;
    std::optional<Surface> surfaceAtRequest;
    HomeView* view = nullptr;

    HomeView::ModelPort port() {
        HomeView::ModelPort port;
        port.resetJourneyConflictAcknowledgement = [this] { calls.push_back("reset"); };
        port.findNearbyComputers = [this] { calls.push_back("find"); };
        if (hasService) {
            port.revokeWorkspaceQRInvitation = [this] { calls.push_back("revoke"); };
            port.makeWorkspaceQRInvitation = [this](std::optional<WorkspaceEntryIntent> intent) {
                calls.push_back("qr:" + (intent ? std::string(toString(*intent)) : std::string("none")));
                entryIntentAtRequest = view->entryIntent();
                preparedIntentAtRequest = view->preparedEntryIntent();
                surfaceAtRequest = view->idleSurface();
                return std::optional<WorkspaceQRInvitation>{};
            };
        }
        return port;
    }
};

struct CardRow {
    std::string identifier;
    std::string symbol;
    std::string tint;
    std::string tintSoft;
    std::string title;
    std::string actionTitle;
    bool rowForm;
    std::optional<int> entranceIndex;
    HomeAction action;
};

TEST(HomeViewIdleHome, FiveCardsTable) {
    const HomeView view;
    const auto page = view.idleHome({.connectAnotherComputerHomeCardEnabled = true});
    std::vector<HomeTaskCard> cards{page.share};
    cards.insert(cards.end(), page.tools.begin(), page.tools.end());
    ASSERT_TRUE(page.anotherComputer);
    cards.push_back(*page.anotherComputer);

    using K = HomeAction::Kind;
    using I = WorkspaceEntryIntent;
    const std::vector<CardRow> expected{
        {"home.intent.view-computer",
         "rectangle.connected.to.line.below",
         "accent",
         "accentSoft",
         "Share this computer",
         "Connect device",
         false,
         3,
         {K::startMobileWaiting, I::screenShare, {}}},
        {"home.intent.signature",
         "signature",
         "infoAccent",
         "infoSoft",
         "Signature Pad",
         "Connect device",
         false,
         4,
         {K::startMobileWaiting, I::signaturePad, {}}},
        {"home.intent.files",
         "folder",
         "accent",
         "accentSoft",
         "File transfer",
         "Connect device",
         false,
         5,
         {K::startMobileWaiting, I::fileTransfer, {}}},
        {"home.intent.mobile-camera",
         "video",
         "infoAccent",
         "infoSoft",
         "Camera",
         "Connect device",
         false,
         6,
         {K::startMobileWaiting, I::mobileCamera, {}}},
        {"workspace.chooseComputer",
         "arrow.up.right",
         "accent",
         "accentSoft",
         "Connect to another computer",
         "Choose computer",
         true,
         std::nullopt,
         {K::browseNearbyComputers, std::nullopt, {}}},
    };
    ASSERT_EQ(cards.size(), expected.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(expected[i].identifier);
        EXPECT_EQ(cards[i].actionIdentifier, expected[i].identifier);
        EXPECT_EQ(cards[i].symbol, expected[i].symbol);
        EXPECT_EQ(cards[i].tint, expected[i].tint);
        EXPECT_EQ(cards[i].tintSoft, expected[i].tintSoft);
        EXPECT_EQ(cards[i].title, expected[i].title);
        EXPECT_FALSE(cards[i].detail.empty());
        EXPECT_EQ(cards[i].actionTitle, expected[i].actionTitle);
        EXPECT_EQ(cards[i].rowForm, expected[i].rowForm);
        EXPECT_EQ(cards[i].entranceIndex, expected[i].entranceIndex);
        EXPECT_EQ(cards[i].action, expected[i].action);
        EXPECT_TRUE(cards[i].enabled);
    }
    EXPECT_EQ(page.title, "Bring your devices together.");
    EXPECT_EQ(page.summary, "Share a screen, write a signature, or send a file.");
}

TEST(HomeViewIdleHome, RowFormFollowsTheIdentifierOnly) {
    const HomeAction none{};
    EXPECT_TRUE(
        HomeView::homeTaskCard("signature", "", "", "t", "d", "a", "workspace.chooseComputer", none)
            .rowForm);
    EXPECT_FALSE(HomeView::homeTaskCard("arrow.up.right", "", "", "t", "d", "a",
                                                  "workspace.choosecomputer", none)
                     .rowForm);
}

TEST(HomeViewIdleHome, SearchingShowsFindingAndDisablesTheComputerCard) {
    const HomeView view;
    const auto page = view.idleHome({.isSearching = true, .connectAnotherComputerHomeCardEnabled = true});
    ASSERT_TRUE(page.anotherComputer);
    EXPECT_EQ(page.anotherComputer->actionTitle, "Finding…");
    EXPECT_FALSE(page.anotherComputer->enabled);
    EXPECT_EQ(HomeView::actionForIdentifier(page, "workspace.chooseComputer"), std::nullopt);
    EXPECT_TRUE(HomeView::actionForIdentifier(page, "home.intent.files"));

    // The action itself refuses too, whoever sends it.
    RecordingModel model;
    HomeView acting(model.port());
    acting.perform({HomeAction::Kind::browseNearbyComputers, {}, {}}, {.isSearching = true});
    acting.perform({HomeAction::Kind::findNearbyComputers, {}, {}}, {.isSearching = true});
    EXPECT_TRUE(model.calls.empty());
    EXPECT_EQ(acting.idleSurface(), Surface::home);
}

TEST(HomeViewIdleHome, WithoutTheComputerCardOnlyTheFourTaskCards) {
    const HomeView view;
    const auto page = view.idleHome({});
    EXPECT_FALSE(page.anotherComputer);
    EXPECT_EQ(page.tools.size(), 3U);
    EXPECT_EQ(HomeView::actionForIdentifier(page, "workspace.chooseComputer"), std::nullopt);
}

TEST(HomeViewIdleHome, EntranceHiddenUntilPlayedAndNeverWithReduceMotion) {
    HomeView view;
    EXPECT_TRUE(view.idleHome({}).entranceHidden);
    EXPECT_FALSE(view.idleHome({.reduceMotion = true}).entranceHidden);
    view.playHomeEntrance();
    EXPECT_FALSE(view.idleHome({}).entranceHidden);
}

TEST(HomeViewIdleHome, ATaskSetsBothIntentsBeforeTheQRRequestAndTheSurfaceAfter) {
    RecordingModel model;
    HomeView view(model.port());
    model.view = &view;
    const auto page = view.idleHome({});
    const auto action = HomeView::actionForIdentifier(page, "home.intent.signature");
    ASSERT_TRUE(action);
    view.perform(*action, {});

    EXPECT_EQ(model.calls, (std::vector<std::string>{"reset", "qr:signature_pad"}));
    EXPECT_EQ(model.entryIntentAtRequest, WorkspaceEntryIntent::signaturePad);
    EXPECT_EQ(model.preparedIntentAtRequest, WorkspaceEntryIntent::signaturePad);
    EXPECT_EQ(model.surfaceAtRequest, Surface::home);
    EXPECT_EQ(view.idleSurface(), Surface::waitingForMobile);
}

TEST(HomeViewIdleHome, WithoutAServiceATaskStillOpensTheWaitingPage) {
    RecordingModel model;
    model.hasService = false;
    HomeView view(model.port());
    view.startMobileWaiting(WorkspaceEntryIntent::mobileCamera);
    EXPECT_EQ(view.idleSurface(), Surface::waitingForMobile);
    EXPECT_FALSE(view.mobileWaitingQRInvitation());
    EXPECT_EQ(model.calls, std::vector<std::string>{"reset"});
}

TEST(HomeViewIdleHome, AnotherComputerClearsTheTaskRevokesWithAServiceThenSearches) {
    for (const bool hasService : {true, false}) {
        SCOPED_TRACE(hasService);
        RecordingModel model;
        model.hasService = hasService;
        HomeView view(model.port());
        model.view = &view;
        view.startMobileWaiting(WorkspaceEntryIntent::fileTransfer);
        model.calls.clear();

        view.perform({HomeAction::Kind::browseNearbyComputers, {}, {}}, {});
        EXPECT_EQ(view.idleSurface(), Surface::browse);
        EXPECT_FALSE(view.entryIntent());
        EXPECT_FALSE(view.preparedEntryIntent());
        EXPECT_FALSE(view.mobileWaitingQRInvitation());
        const std::vector<std::string> expected = hasService
                                                      ? std::vector<std::string>{"reset", "revoke", "find"}
                                                      : std::vector<std::string>{"reset", "find"};
        EXPECT_EQ(model.calls, expected);
    }
}

TEST(HomeViewIdleHome, BackFromTheWaitingPageRevokesAndReturnsHome) {
    RecordingModel model;
    HomeView view(model.port());
    model.view = &view;
    view.startMobileWaiting(WorkspaceEntryIntent::screenShare);
    model.calls.clear();
    view.perform({HomeAction::Kind::returnToIdleHome, {}, {}}, {});
    EXPECT_EQ(view.idleSurface(), Surface::home);
    EXPECT_FALSE(view.entryIntent());
    EXPECT_FALSE(view.preparedEntryIntent());
    EXPECT_EQ(model.calls, (std::vector<std::string>{"reset", "revoke"}));
}

TEST(HomeViewIdleHome, ComputerCardSwitch) {
    const std::string flag = "-QUANDREL_SHOW_CONNECT_ANOTHER_COMPUTER";
    struct Case {
        const char* variable;
        std::vector<std::string> arguments;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"1", {}, true},
        {"true", {}, false},
        {"01", {}, false},
        {"", {}, false},
        {nullptr, {}, false},
        {nullptr, {"app", flag}, true},
        {"0", {"app", flag}, true},
        {"1 ", {"app", "-QUANDREL_SHOW"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        EXPECT_EQ(HomeView::connectAnotherComputerHomeCardEnabled(c.variable, c.arguments),
                  c.enabled);
    }
}

TEST(HomeViewIdleHome, IntentTaskTable) {
    const std::vector<std::pair<WorkspaceEntryIntent, HomeIntentTask>> expected{
        {WorkspaceEntryIntent::screenShare,
         {"display", "Share this computer", "Mirror or extend this screen on your phone or tablet."}},
        {WorkspaceEntryIntent::mobileCamera,
         {"video.fill", "Camera", "Use your phone or tablet as a camera."}},
        {WorkspaceEntryIntent::fileTransfer,
         {"folder.fill", "File transfer", "Send files between devices and keep track of every transfer."}},
        {WorkspaceEntryIntent::signaturePad,
         {"signature", "Signature Pad",
          "Write on your phone or tablet, right where you need it on this computer."}},
    };
    for (const auto& [intent, task] : expected) {
        SCOPED_TRACE(std::string(toString(intent)));
        EXPECT_EQ(HomeView::intentTask(intent), task);
    }
}

} // namespace
} // namespace home_view_idle_home_tests
} // namespace quandrel

#include "Core/Discovery/WorkspaceQRCodeGenerator.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace quandrel {
namespace home_view_pages_tests {
namespace {

using namespace std::chrono_literals;
using Surface = HomeView::IdleSurface;
using Intent = WorkspaceEntryIntent;

// A service that issues invitations on a manual clock, reusing the current one
// until its deadline as the real service does, and records revocations.
struct FakeService {
    platform::ManualContinuousTime clock;
    bool available = true;
    bool hasService = true;
    bool badToken = false;       // the next invitations cannot encode their URL
    bool renderFails = false;    // the renderer gives no image
    int made = 0;
    std::vector<std::string> calls;
    std::optional<WorkspaceQRInvitation> current;
    std::shared_ptr<platform::ManualSerialExecutor> queue = std::make_shared<platform::ManualSerialExecutor>();

    WorkspaceQRInvitation make(std::optional<Intent> intent) {
        ++made;
        const auto now = std::chrono::system_clock::now();
        return WorkspaceQRInvitation::make(
            badToken ? std::string("not a token") : WorkspaceQRInvitation::randomToken(),
            std::string("AbCdEfGhIjKlMnOpQrStUv"), "mac-00000000-0000-4000-8000-000000000001",
            "Studio workstation", "macos", "192.168.1.20", 48225, {"workspace.host"},
            intent ? wireJourneyHint(*intent) : std::nullopt, now + 300s, now,
            "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM", clock);
    }

    HomeView::ModelPort port() {
        HomeView::ModelPort port;
        port.resetJourneyConflictAcknowledgement = [this] { calls.push_back("reset"); };
        port.findNearbyComputers = [this] { calls.push_back("find"); };
        port.requestWorkspace = [this](const std::string& id, std::optional<Intent> hint) {
            calls.push_back("request:" + id + ":" + (hint ? std::string(toString(*hint)) : "none"));
        };
        if (hasService) {
            port.revokeWorkspaceQRInvitation = [this] {
                calls.push_back("revoke");
                current.reset();
            };
            port.makeWorkspaceQRInvitation = [this](std::optional<Intent> intent)
                -> std::optional<WorkspaceQRInvitation> {
                calls.push_back("qr:" + (intent ? std::string(toString(*intent)) : std::string("none")));
                if (!available) {
                    return std::nullopt;
                }
                if (!current || clock.now() >= *current->deadline()) {
                    current = make(intent);
                }
                return current;
            };
        }
        port.renderQRCode = [this](const std::string& url) -> std::optional<platform::GrayImage> {
            if (renderFails) {
                return std::nullopt;
            }
            return WorkspaceQRCodeGenerator::cgImage(url, "M");
        };
        port.mainQueue = queue;
        port.clock = &clock;
        return port;
    }
};

TEST(HomeViewWaiting, EachFailureStepClearsBothValues) {
    struct Case {
        const char* name;
        bool available, badToken, renderFails;
    };
    const std::vector<Case> cases{
        {"no invitation", false, false, false},
        {"the URL cannot be encoded", true, true, false},
        {"the URL cannot be drawn", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service;
        HomeView view(service.port());
        view.startMobileWaiting(Intent::signaturePad);
        ASSERT_TRUE(view.mobileWaitingQRCodeImage());
        ASSERT_TRUE(view.mobileWaitingQRInvitation());

        // The code expires and its replacement fails: back to preparing.
        service.available = c.available;
        service.badToken = c.badToken;
        service.renderFails = c.renderFails;
        service.clock.advance(300s);
        view.refreshMobileWaitingQRIfNeeded();
        EXPECT_FALSE(view.mobileWaitingQRInvitation());
        EXPECT_FALSE(view.mobileWaitingQRCodeImage());
        const auto page = view.waitingForMobileSurface({});
        EXPECT_FALSE(page.showsCode);
        EXPECT_FALSE(page.deviceName);
        EXPECT_TRUE(page.isPreparing);
        // Without a usable network there is nothing to wait for: the page says why and what to do.
        const auto noNetwork =
            view.waitingForMobileSurface({.serviceAvailability = ServiceAvailability::localOnly});
        EXPECT_FALSE(noNetwork.isPreparing);
        EXPECT_EQ(noNetwork.preparingTitle, Strings::mobileWaitingNoNetworkTitle());
        ASSERT_TRUE(noNetwork.unavailableDetail);
        EXPECT_NE(noNetwork.unavailableDetail->find("QUANDREL_INTERFACE"), std::string::npos);
    }
    // Without a service the page opens in its preparing state.
    FakeService service;
    auto port = service.port();
    port.makeWorkspaceQRInvitation = {};
    port.revokeWorkspaceQRInvitation = {};
    HomeView view(port);
    view.startMobileWaiting(Intent::signaturePad);
    EXPECT_EQ(view.idleSurface(), Surface::waitingForMobile);
    EXPECT_FALSE(view.mobileWaitingQRInvitation());
    EXPECT_FALSE(view.mobileWaitingQRCodeImage());
    view.returnToIdleHome(); // Back still works, revoking nothing
    EXPECT_EQ(view.idleSurface(), Surface::home);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"reset", "reset"}));
}

TEST(HomeViewWaiting, TheCodeIsTheInvitationsURLAtLevelM) {
    FakeService service;
    HomeView view(service.port());
    view.startMobileWaiting(Intent::fileTransfer);
    ASSERT_TRUE(view.mobileWaitingQRInvitation());
    EXPECT_EQ(view.mobileWaitingQRCodeImage(),
              WorkspaceQRCodeGenerator::cgImage(view.mobileWaitingQRInvitation()->encodedURL(), "M"));
    const auto page = view.waitingForMobileSurface({});
    EXPECT_TRUE(page.showsCode);
    EXPECT_EQ(page.deviceName, "Studio workstation");
    EXPECT_EQ(page.taskTitle, "File transfer");
    EXPECT_EQ(page.taskSymbol, "folder.fill");
}

TEST(HomeViewWaiting, AJourneyResetTakesTheImageWithTheRevokedInvitation) {
    FakeService service;
    HomeView view(service.port());
    view.startMobileWaiting(Intent::signaturePad);
    ASSERT_TRUE(view.mobileWaitingQRCodeImage());
    const auto revoked = view.mobileWaitingQRInvitation()->invitationID();

    view.resetJourneyPresentation();
    EXPECT_FALSE(view.mobileWaitingQRInvitation());
    EXPECT_FALSE(view.mobileWaitingQRCodeImage());
    EXPECT_FALSE(view.waitingForMobileSurface({}).showsCode);
    // A refresh of the page now asks for a fresh code instead of keeping the revoked one.
    view.refreshMobileWaitingQRIfNeeded();
    ASSERT_TRUE(view.mobileWaitingQRInvitation());
    EXPECT_NE(view.mobileWaitingQRInvitation()->invitationID(), revoked);
    EXPECT_EQ(view.mobileWaitingQRCodeImage(),
              WorkspaceQRCodeGenerator::cgImage(view.mobileWaitingQRInvitation()->encodedURL(), "M"));
}

TEST(HomeViewWaiting, RefreshTable) {
    struct Case {
        const char* name;
        bool image;
        std::chrono::seconds advance;
        bool asks;
    };
    // Every invitation carries a deadline (the invitation sets it), so the
    // no-deadline row cannot be built from outside.
    const std::vector<Case> cases{
        {"no image", false, 0s, true},
        {"before the deadline", true, 299s, false},
        {"at the deadline", true, 300s, true},
        {"after the deadline", true, 301s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeService service;
        service.available = c.image;
        HomeView view(service.port());
        view.startMobileWaiting(Intent::screenShare);
        service.available = true;
        service.calls.clear();
        service.clock.advance(c.advance);
        const auto before = view.mobileWaitingQRInvitation();
        view.refreshMobileWaitingQRIfNeeded();
        EXPECT_EQ(!service.calls.empty(), c.asks);
        if (c.asks) {
            ASSERT_TRUE(view.mobileWaitingQRInvitation());
            EXPECT_NE(view.mobileWaitingQRInvitation()->invitationID(),
                      before ? before->invitationID() : std::string());
            EXPECT_EQ(*view.mobileWaitingQRInvitation()->deadline(), service.clock.now() + 300s);
        } else {
            EXPECT_EQ(view.mobileWaitingQRInvitation(), before);
        }
    }
}

TEST(HomeViewWaiting, RetriesEverySecondWhileShownAndAtEachAvailabilityChange) {
    FakeService service;
    service.available = false;
    int changes = 0;
    auto port = service.port();
    port.viewChanged = [&changes] { ++changes; };
    HomeView view(port);
    view.startMobileWaiting(Intent::mobileCamera);
    service.calls.clear();

    view.mobileWaitingAppeared();
    EXPECT_EQ(service.calls.size(), 1U);
    service.queue->advance(1);
    service.queue->advance(1);
    EXPECT_EQ(service.calls.size(), 3U);
    EXPECT_EQ(changes, 0);

    view.serviceAvailabilityChanged();
    EXPECT_EQ(service.calls.size(), 4U);

    // The listener becomes ready: the next pass shows the code and says so.
    service.available = true;
    service.queue->advance(1);
    EXPECT_TRUE(view.mobileWaitingQRCodeImage());
    EXPECT_EQ(changes, 1);
    const auto generation = view.mobileWaitingQRImageGeneration();

    // Showing: the loop only compares the deadline, until it passes.
    service.calls.clear();
    service.queue->advance(10);
    EXPECT_TRUE(service.calls.empty());
    service.clock.advance(300s);
    service.queue->advance(1);
    EXPECT_EQ(service.calls.size(), 1U);
    EXPECT_NE(view.mobileWaitingQRImageGeneration(), generation);

    // Gone: the loop ends and the availability no longer asks.
    view.mobileWaitingDisappeared();
    service.calls.clear();
    service.clock.advance(300s);
    service.queue->advance(5);
    view.serviceAvailabilityChanged();
    EXPECT_TRUE(service.calls.empty());
    EXPECT_EQ(service.queue->pendingCount(), 0U);
}

TEST(HomeViewWaiting, ShareBackShareGivesTwoInvitationsTheFirstRevoked) {
    FakeService service;
    HomeView view(service.port());
    view.startMobileWaiting(Intent::screenShare);
    const auto first = view.mobileWaitingQRInvitation()->invitationID();
    view.returnToIdleHome();
    EXPECT_EQ(view.idleSurface(), Surface::home);
    EXPECT_FALSE(view.mobileWaitingQRInvitation());
    EXPECT_FALSE(view.mobileWaitingQRCodeImage());
    EXPECT_FALSE(view.entryIntent());
    EXPECT_FALSE(view.preparedEntryIntent());
    view.startMobileWaiting(Intent::screenShare);
    EXPECT_NE(view.mobileWaitingQRInvitation()->invitationID(), first);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"reset", "qr:screen_share", "reset", "revoke", "reset",
                                                       "qr:screen_share"}));
}

TEST(HomeViewWaiting, WithoutAnIntentTheShareTextsAndNoJourney) {
    FakeService service;
    HomeView view(service.port());
    view.prepareMobileWaitingQR(std::nullopt);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"qr:none"}));
    EXPECT_FALSE(view.mobileWaitingQRInvitation()->journeyHint());
    const auto page = view.waitingForMobileSurface({});
    EXPECT_EQ(page.taskSymbol, "display");
    EXPECT_EQ(page.taskTitle, "Share this computer");
    ASSERT_EQ(page.steps.size(), 3U);
    EXPECT_EQ(page.steps[2].symbol, "display");
    EXPECT_EQ(page.steps[2].title, "The phone shows this computer's screen");
    EXPECT_EQ(page.steps[2].detail, "You can stop it here at any time.");
    EXPECT_TRUE(page.steps[2].isLast);
}

TEST(HomeViewWaiting, StepsAndTheirChips) {
    HomeView view;
    auto page = view.waitingForMobileSurface({});
    ASSERT_EQ(page.steps.size(), 3U);
    EXPECT_EQ(page.steps[0].symbol, "iphone");
    EXPECT_EQ(page.steps[0].style, "current");
    EXPECT_TRUE(page.steps[0].pulses);
    ASSERT_TRUE(page.steps[0].chip);
    EXPECT_EQ(*page.steps[0].chip,
              (MobileWaitingStep::Chip{"Waiting for a phone to scan", "accentSoft", "accentDeep", true}));
    EXPECT_EQ(page.steps[1].symbol, "checkmark");
    EXPECT_EQ(page.steps[1].chip->fill, "attentionSoft");
    EXPECT_FALSE(page.steps[1].chip->showsDot);
    EXPECT_FALSE(page.steps[2].chip);
    EXPECT_FALSE(view.waitingForMobileSurface({.reduceMotion = true}).steps[0].pulses);

    const std::vector<std::pair<Intent, std::string>> step3{
        {Intent::signaturePad, "Select the signing area on this computer"},
        {Intent::mobileCamera, "Start the camera on the phone"},
        {Intent::fileTransfer, "Choose the files to send"},
        {Intent::screenShare, "The phone shows this computer's screen"},
    };
    for (const auto& [intent, title] : step3) {
        EXPECT_EQ(HomeView::mobileWaitingStep3(intent).first, title);
    }
}

TEST(HomeViewWaiting, APeerlessNameIsDrawnInItsDisplayForm) {
    FakeService service;
    auto port = service.port();
    port.makeWorkspaceQRInvitation = [&service](std::optional<Intent>) -> std::optional<WorkspaceQRInvitation> {
        const auto now = std::chrono::system_clock::now();
        return WorkspaceQRInvitation::make(WorkspaceQRInvitation::randomToken(),
                                           std::string("AbCdEfGhIjKlMnOpQrStUv"),
                                           "mac-00000000-0000-4000-8000-000000000001", "Desk\u202Etxt.exe\nx",
                                           "macos", "192.168.1.20", 48225, {}, std::nullopt, now + 300s, now,
                                           "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM", service.clock);
    };
    HomeView view(port);
    view.startMobileWaiting(Intent::screenShare);
    const auto name = view.waitingForMobileSurface({}).deviceName;
    ASSERT_TRUE(name);
    EXPECT_EQ(name->find("\u202E"), std::string::npos);
    EXPECT_EQ(name->find('\n'), std::string::npos);
    EXPECT_EQ(view.mobileWaitingQRInvitation()->displayName(), "Desk\u202Etxt.exe\nx"); // the value stays
}

// ---- Browse ----

NearbyComputerPresentation computer(std::string id, std::string name, std::string platform,
                                              bool canConnect = true,
                                              std::vector<std::string> capabilities = {},
                                              std::string distinction = {}) {
    return {std::move(id),           std::move(name),       platform, platform + " · Connectable", canConnect,
            std::move(capabilities), std::move(distinction)};
}

// Rows of one name tell their computers apart; a row with a name of its own does not.
TEST(HomeViewBrowse, RowsOfTheSameNameShowWhatTellsThemApart) {
    HomePresentation home;
    home.nearbyComputers = {computer("bonjour:1", "Studio", "Mac", true, {}, "198.18.0.1"),
                            computer("bonjour:2", "Studio", "Mac", true, {}, "1f3a9c2e"),
                            computer("bonjour:3", "Office", "Mac", true, {}, "198.18.0.3"),
                            computer("bonjour:4", "Studio", "Mac", true, {}, "")};
    const auto rows = HomeView::nearbyComputers(home, std::nullopt);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].detail, "Mac · Connectable · 198.18.0.1");
    EXPECT_EQ(rows[1].detail, "Mac · Connectable · 1f3a9c2e");
    EXPECT_EQ(rows[2].detail, "Mac · Connectable");
    EXPECT_EQ(rows[3].detail, "Mac · Connectable"); // nothing known to add
    // A screen reader hears all of it: two rows of one name are told apart there too.
    EXPECT_EQ(rows[0].accessibilityLabel, "Studio, Mac · Connectable · 198.18.0.1");
    EXPECT_EQ(rows[1].accessibilityLabel, "Studio, Mac · Connectable · 1f3a9c2e");
    EXPECT_NE(rows[0].accessibilityLabel, rows[1].accessibilityLabel);
    EXPECT_EQ(rows[2].accessibilityLabel, "Office, Mac · Connectable");
}

TEST(HomeViewBrowse, AnEmptyListWhileSearchingSaysItSearches) {
    FakeService service;
    HomeView view(service.port());
    HomeView::Inputs inputs;
    inputs.home.isSearching = true;
    inputs.home.searchActionTitle = "Finding…";
    EXPECT_EQ(view.browseDevicesSurface(inputs).emptyTitle, "Searching");
    inputs.home.isSearching = false;
    EXPECT_EQ(view.browseDevicesSurface(inputs).emptyTitle, "No nearby computers found");
}

TEST(HomeViewBrowse, EmptyOneAndThreeRows) {
    HomePresentation home;
    EXPECT_TRUE(HomeView::nearbyComputers(home, std::nullopt).empty());

    home.nearbyComputers = {computer("a", "Alpha", "Mac")};
    auto rows = HomeView::nearbyComputers(home, std::nullopt);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_FALSE(rows[0].showsDivider);

    home.nearbyComputers = {computer("a", "Alpha", "Mac"), computer("b", "Beta", "Windows", false),
                            computer("c", "Gamma", "Android")};
    rows = HomeView::nearbyComputers(home, std::nullopt);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_TRUE(rows[0].showsDivider);
    EXPECT_TRUE(rows[1].showsDivider);
    EXPECT_FALSE(rows[2].showsDivider);
    EXPECT_FALSE(rows[1].enabled);
    for (const auto& row : rows) {
        EXPECT_EQ(row.accessibilityIdentifier, "workspace.connect");
        EXPECT_EQ(row.connectTitle, "Connect");
        EXPECT_EQ(row.icon.tile, 32);
    }
}

TEST(HomeViewBrowse, PcOnlyForWindowsExactly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Windows", "pc"}, {"Mac", "macbook"}, {"iPad", "macbook"}, {"Android", "macbook"},
        {"windows", "macbook"}, {"", "macbook"}};
    for (const auto& [label, symbol] : cases) {
        HomePresentation home;
        home.nearbyComputers = {computer("a", "A", label)};
        EXPECT_EQ(HomeView::nearbyComputers(home, std::nullopt)[0].icon.symbol, symbol) << label;
    }
}

TEST(HomeViewBrowse, UnsupportedNoteNeedsIntentCapabilitiesAndAMiss) {
    const std::vector<std::string> screenOnly{"workspace.host", "screen.view"};
    struct Case {
        const char* name;
        std::optional<Intent> intent;
        std::vector<std::string> capabilities;
        bool note;
    };
    // The capabilities one intent needs, taken from the shared rule.
    const auto needs = requiredPeerCapabilities(Intent::signaturePad);
    const std::vector<std::string> signature(needs.begin(), needs.end());
    const std::vector<Case> cases{
        {"no intent", std::nullopt, {"nothing.useful"}, false},
        {"no capabilities", Intent::signaturePad, {}, false},
        {"covered", Intent::signaturePad, signature, false},
        {"not covered", Intent::signaturePad, {"nothing.useful"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomePresentation home;
        home.nearbyComputers = {computer("a", "A", "Mac", true, c.capabilities)};
        const auto rows = HomeView::nearbyComputers(home, c.intent);
        EXPECT_EQ(rows[0].unsupportedNote.has_value(), c.note);
        EXPECT_TRUE(rows[0].enabled); // still clickable
        if (c.note) {
            EXPECT_EQ(*rows[0].unsupportedNote, "This computer does not currently support what this task needs.");
            EXPECT_EQ(rows[0].accessibilityLabel,
                      "A, Mac · Connectable, This computer does not currently support what this task needs.");
        }
    }
}

TEST(HomeViewBrowse, AnOverrideInABrowsedNameIsShownNotObeyed) {
    HomePresentation home;
    home.nearbyComputers = {computer("bonjour:evil", "evil\u202Egnp.exe", "Mac"),
                            computer("bonjour:two", "line one\nline two", "Mac")};
    const auto rows = HomeView::nearbyComputers(home, std::nullopt);
    EXPECT_EQ(rows[0].displayName, "evilgnp.exe");
    EXPECT_EQ(rows[1].displayName, "line one line two");
    EXPECT_EQ(rows[1].displayName.find('\n'), std::string::npos);
    EXPECT_EQ(rows[0].id, "bonjour:evil"); // the model's values stay
}

// A name that draws like another, or like nothing, must not pass for it: drawn
// without its invisible characters it reads like the other, so both rows say what
// tells them apart; a name of nothing is its id.
TEST(HomeViewBrowse, InvisibleCharactersInABrowsedNameAreLeftOutAndANameOfNothingIsItsID) {
    HomePresentation home;
    home.nearbyComputers = {computer("bonjour:real", "Studio", "Mac", true, {}, "198.18.0.1"),
                            computer("bonjour:spoof", "Stu\u200Bdio", "Mac", true, {}, "198.18.0.9"),
                            computer("bonjour:blank", "\u200B\u2060\uFEFF", "Mac"),
                            computer("bonjour:braille", "\u2800\u2800", "Mac")};
    const auto rows = HomeView::nearbyComputers(home, std::nullopt);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].displayName, "Studio");
    EXPECT_EQ(rows[1].displayName, "Studio");
    EXPECT_NE(rows[0].detail.find("198.18.0.1"), std::string::npos);
    EXPECT_NE(rows[1].detail.find("198.18.0.9"), std::string::npos);
    EXPECT_EQ(rows[2].displayName, "bonjour:blank");
    EXPECT_EQ(rows[3].displayName, "bonjour:braille");
}

TEST(HomeViewBrowse, PageSearchBackAndRowActions) {
    FakeService service;
    HomeView view(service.port());
    HomeView::Inputs inputs;
    inputs.home.nearbyComputers = {computer("desk", "Desk", "Windows")};
    inputs.home.searchActionTitle = "Search again";
    auto page = view.browseDevicesSurface(inputs);
    EXPECT_EQ(page.heading.eyebrow, "NEARBY COMPUTERS");
    EXPECT_EQ(page.heading.title, "Choose a computer");
    EXPECT_EQ(page.heading.titleSize, 22);
    EXPECT_FALSE(page.intentCard);
    EXPECT_TRUE(page.searchEnabled);
    EXPECT_EQ(page.searchTitle, "Search again");
    EXPECT_EQ(page.searchIdentifier, "workspace.searchAgain");
    EXPECT_EQ(page.accessibilityIdentifier, "workspace.browse");
    EXPECT_EQ(page.columnMaximumWidth, 760);

    // Searching: the search waits, Back does not.
    inputs.home.isSearching = true;
    inputs.isSearching = true;
    page = view.browseDevicesSurface(inputs);
    EXPECT_FALSE(page.searchEnabled);
    EXPECT_FALSE(page.backTitle.empty());
    view.perform({HomeAction::Kind::findNearbyComputers, {}, {}}, inputs);
    EXPECT_TRUE(service.calls.empty());

    // A row passes its id and the task the user started.
    view.perform({HomeAction::Kind::requestWorkspace, {}, "desk"}, inputs);
    view.startMobileWaiting(Intent::fileTransfer);
    view.perform({HomeAction::Kind::requestWorkspace, {}, "desk"}, inputs);
    EXPECT_EQ(service.calls[0], "request:desk:none");
    EXPECT_EQ(service.calls.back(), "request:desk:file_transfer");

    // With a task the intent card shows; searching disables its button.
    page = view.browseDevicesSurface(inputs);
    ASSERT_TRUE(page.intentCard);
    EXPECT_EQ(page.intentCard->symbol, "folder.fill");
    EXPECT_EQ(page.intentCard->buttonTitle, "Finding…");
    EXPECT_FALSE(page.intentCard->buttonEnabled);
    EXPECT_EQ(page.intentCard->buttonIdentifier, "home.intent.choose-computer");
    inputs.isSearching = false;
    EXPECT_EQ(view.browseDevicesSurface(inputs).intentCard->buttonTitle, "Choose a computer");

    // Back clears the task and the code, revoking with a service.
    service.calls.clear();
    view.perform({HomeAction::Kind::returnToIdleHome, {}, {}}, inputs);
    EXPECT_EQ(service.calls, (std::vector<std::string>{"reset", "revoke"}));
    EXPECT_FALSE(view.browseDevicesSurface(inputs).intentCard);
    EXPECT_FALSE(view.mobileWaitingQRCodeImage());
}

} // namespace
} // namespace home_view_pages_tests
} // namespace quandrel

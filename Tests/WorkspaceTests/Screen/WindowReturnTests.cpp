#include "Workspace/Screen/WindowReturn.hpp"
#include "WorkspaceTests/ScreenTestSupport.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace quandrel::testing {
namespace window_return_tests {
namespace {

using platform::Rect;
using Code = WindowReturnCode;
using Phase = WindowReturnPhase;

constexpr std::uint32_t extendID = 77;
constexpr std::uint32_t mainID = 11;
constexpr std::int32_t ownPID = 500;

// A window system whose windows, trust and moves the test sets.
class FakeWindows final : public platform::WindowSystem {
public:
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override { return entries; }
    bool isTrusted() override { return trusted; }
    bool movesOtherProgramsWindows() override { return desktopLetsMove; }
    std::optional<std::vector<platform::WindowFrame>> windowsOfProcess(std::int32_t processID) override {
        std::vector<platform::WindowFrame> frames;
        for (const auto& entry : *entries) {
            if (entry.ownerProcessID == processID && !closed.contains(entry.windowID)) {
                frames.push_back({entry.windowID, entry.bounds});
            }
        }
        return frames;
    }
    std::optional<platform::WindowFrame> shownWindow(std::uint32_t windowID) override {
        for (const auto& entry : *entries) {
            if (entry.windowID == windowID && !closed.contains(windowID)) {
                return platform::WindowFrame{windowID, entry.bounds};
            }
        }
        return std::nullopt;
    }
    bool moveWindow(std::uint32_t windowID, platform::Point origin) override {
        moves[windowID] = origin;
        if (afterMove) {
            afterMove();
        }
        return !refused.contains(windowID);
    }
    std::optional<Rect> primaryVisibleFrame() override { return area; }

    std::optional<std::vector<platform::WindowListEntry>> entries = std::vector<platform::WindowListEntry>{};
    bool trusted = true;
    bool desktopLetsMove = true;
    std::set<std::uint32_t> closed, refused;
    std::map<std::uint32_t, platform::Point> moves;
    std::function<void()> afterMove;
    std::optional<Rect> area = Rect{{0, 0}, {1000, 800}};
};

platform::WindowListEntry window(std::uint32_t id, Rect bounds, std::string owner = "Editor",
                                 std::int32_t pid = 900) {
    platform::WindowListEntry entry;
    entry.windowID = id;
    entry.ownerProcessID = pid;
    entry.ownerName = std::move(owner);
    entry.title = "Window " + std::to_string(id);
    entry.bounds = bounds;
    return entry;
}

// Extend display at 1920+0 of 1280 x 720 beside a 1920 x 1080 main display.
const ScreenDisplayBounds extendBounds{1920, 0, 1280, 720};
const ScreenDisplayBounds mainBounds{0, 0, 1920, 1080};

ScreenDisplayConfiguration displays() {
    return {mainID, {{mainID, mainBounds}, {extendID, extendBounds}}};
}

Rect onExtend(double x = 2000, double y = 100, double width = 400, double height = 300) {
    return {{x, y}, {width, height}};
}

class WindowReturnTest : public ::testing::Test {
protected:
    WindowReturnTest()
        : coordinator({windows,
                       [this](std::uint32_t id) {
                           return present ? ScreenTopologySnapshot::capture(id, configuration)
                                          : std::nullopt;
                       },
                       ownPID}) {}

    ScreenSnapshot screen() const {
        ScreenSnapshot snapshot;
        snapshot.phase = ScreenPhase::active;
        snapshot.preferences = ScreenPreferences(ScreenMode::extend,
                                                           ScreenResolution{1280, 720}, 30);
        auto topology = ScreenTopologySnapshot::capture(extendID, displays());
        snapshot.offer = ScreenOfferFrame(
            screenLease(), "screen-op-1", "stream-1", ScreenMode::extend,
            ScreenResolution{1280, 720}, 30, topology, "198.18.0.1", 40'001);
        return snapshot;
    }
    WindowReturnTransition preview() {
        return coordinator.preview(screenWorkspace(), screen(), extendID);
    }
    WindowReturnTransition confirm(const std::string& id) {
        return coordinator.confirm(id, screenWorkspace(), screen(), extendID);
    }
    std::vector<std::uint32_t> listed(const WindowReturnTransition& transition) const {
        std::vector<std::uint32_t> ids;
        for (const auto& identity : transition.snapshot.candidates) {
            ids.push_back(identity.windowID);
        }
        return ids;
    }

    std::shared_ptr<FakeWindows> windows = std::make_shared<FakeWindows>();
    ScreenDisplayConfiguration configuration = displays();
    bool present = true;
    WindowReturnCoordinator coordinator;
};

TEST_F(WindowReturnTest, PreviewListsOnlyApplicationWindowsThatTouchTheExtendDisplay) {
    auto& list = *windows->entries;
    list.push_back(window(1, onExtend(2000, 100, 2, 2))); // too small
    list.push_back(window(2, onExtend(2000, 100, 3, 3))); // smallest listed
    list.push_back(window(3, onExtend()));                // alpha 0.01
    list.back().alpha = 0.01;
    list.push_back(window(4, onExtend())); // alpha 0.02
    list.back().alpha = 0.02;
    list.push_back(window(5, onExtend(), "  MyDOCKlet\n"));   // "dock" in any case
    list.push_back(window(6, onExtend(), "Editor", ownPID));  // this process
    list.push_back(window(7, Rect{{100, 100}, {1824, 400}})); // 4 px over the edge
    list.push_back(window(8, Rect{{100, 100}, {1820, 400}})); // touches the edge only
    list.push_back(window(9, onExtend()));                    // a panel, not layer 0
    list.back().layer = 1;
    list.push_back(window(10, onExtend())); // no title
    list.back().title.reset();
    list.push_back(window(11, onExtend())); // names no process (X11 need not): listed all the same
    list.back().ownerProcessID.reset();
    list.push_back(window(12, onExtend())); // names neither process nor class
    list.back().ownerProcessID.reset();
    list.back().ownerName.reset();

    const auto transition = preview();
    EXPECT_EQ(transition.code, Code::applied);
    EXPECT_EQ(listed(transition), (std::vector<std::uint32_t>{2, 4, 7, 10, 11, 12}));
    EXPECT_EQ(transition.snapshot.candidates[3].title, "");
    EXPECT_EQ(transition.snapshot.candidates[4].processID, 0);
    EXPECT_EQ(transition.snapshot.candidates[4].ownerName, "Editor");
    EXPECT_EQ(transition.snapshot.candidates[5].ownerName, "");
    EXPECT_EQ(transition.snapshot.candidates.front().role, "AXWindow");
    EXPECT_EQ(transition.message, "Found 6 window(s) that can be moved back to the main display.");
    EXPECT_EQ(transition.snapshot.phase, Phase::confirming);
    EXPECT_EQ(transition.snapshot.targetDisplayID, extendID);
    EXPECT_EQ(transition.snapshot.operationID->rfind("window-return-", 0), 0u);
    EXPECT_EQ(transition.snapshot.operationID->size(), 14u + 36u);
}

TEST_F(WindowReturnTest, NoWindowsStillIssuesAnOperationWhoseConfirmationMovesNothing) {
    const auto previewed = preview();
    EXPECT_EQ(previewed.code, Code::noWindows);
    EXPECT_EQ(previewed.message, "No windows can be moved back to the main display.");
    EXPECT_EQ(previewed.snapshot.phase, Phase::confirming);
    const auto confirmed = confirm(*previewed.snapshot.operationID);
    EXPECT_EQ(confirmed.code, Code::applied);
    EXPECT_EQ(confirmed.snapshot.phase, Phase::completed);
    EXPECT_EQ(confirmed.message, "There was no window to move.");
}

TEST_F(WindowReturnTest, ConfirmationMovesIntoTheGridAndCannotBeRepeated) {
    windows->entries->push_back(window(1, onExtend()));
    windows->entries->push_back(window(2, onExtend(2500, 200)));
    const auto id = *preview().snapshot.operationID;
    const auto confirmed = confirm(id);
    EXPECT_EQ(confirmed.code, Code::applied);
    EXPECT_EQ(confirmed.snapshot.phase, Phase::completed);
    EXPECT_EQ(confirmed.message, "Moved 2 window(s) back to the main display.");
    EXPECT_EQ(confirmed.snapshot.movedCount, 2);
    EXPECT_EQ(windows->moves[1], (platform::Point{0, 0}));
    EXPECT_EQ(windows->moves[2], (platform::Point{424, 0}));

    const auto again = confirm(id);
    EXPECT_EQ(again.code, Code::staleOperation);
    EXPECT_EQ(again.message, "This window return request expired.");
    EXPECT_EQ(again.snapshot.phase, Phase::idle);
}

TEST_F(WindowReturnTest, ConfirmingTheFirstOfTwoPreviewsExpiresAndDropsTheSecond) {
    const auto first = *preview().snapshot.operationID;
    const auto second = *preview().snapshot.operationID;
    EXPECT_NE(first, second);
    EXPECT_EQ(confirm(first).message, "This window return request expired.");
    EXPECT_EQ(confirm(second).message, "This window return request expired.");
    EXPECT_EQ(coordinator.snapshot().phase, Phase::idle);
}

TEST_F(WindowReturnTest, AClosedWindowFailsAloneAndTheRestMove) {
    for (std::uint32_t id = 1; id <= 3; ++id) {
        windows->entries->push_back(window(id, onExtend(1950 + 400 * (id - 1), 100, 300, 300)));
    }
    const auto id = *preview().snapshot.operationID;
    windows->closed.insert(2);
    const auto confirmed = confirm(id);
    EXPECT_EQ(confirmed.code, Code::failed);
    EXPECT_EQ(confirmed.snapshot.phase, Phase::partial);
    EXPECT_EQ(confirmed.message, "Moved 2 window(s) back; 1 window(s) could not be moved.");
    EXPECT_EQ(confirmed.snapshot.candidates.size(), 3u);
    // Places follow the list position, whether earlier windows moved or not.
    EXPECT_EQ(windows->moves[3], (platform::Point{648, 0}));
}

TEST_F(WindowReturnTest, TheDisplayGoingAwayMidwayFailsEveryWindowNotYetHandled) {
    for (std::uint32_t id = 1; id <= 4; ++id) {
        windows->entries->push_back(window(id, onExtend(1950 + 300 * (id - 1), 100, 200, 200)));
    }
    const auto id = *preview().snapshot.operationID;
    windows->afterMove = [this] { present = false; };
    const auto confirmed = confirm(id);
    EXPECT_EQ(confirmed.snapshot.movedCount, 1);
    EXPECT_EQ(confirmed.snapshot.failedCount, 3);
    EXPECT_EQ(confirmed.snapshot.phase, Phase::partial);
    EXPECT_EQ(windows->moves.size(), 1u);
}

TEST_F(WindowReturnTest, EveryWindowRefusingTheMoveFails) {
    windows->entries->push_back(window(1, onExtend()));
    windows->refused.insert(1);
    const auto confirmed = confirm(*preview().snapshot.operationID);
    EXPECT_EQ(confirmed.code, Code::failed);
    EXPECT_EQ(confirmed.snapshot.phase, Phase::failed);
    EXPECT_EQ(confirmed.message, "No window could be moved back to the main display.");
}

TEST_F(WindowReturnTest, AWindowIsFoundByWhereItWasNeverByItsNumber) {
    windows->entries->push_back(window(1, onExtend()));
    const auto id = *preview().snapshot.operationID;
    // The application replaced its window: another number in the same place.
    windows->entries->front().windowID = 42;
    confirm(id);
    EXPECT_TRUE(windows->moves.contains(42));
}

// A window that names no process has no siblings to search: it is found by its own
// number, and only while it still lies where it was.
TEST_F(WindowReturnTest, AWindowWithoutAProcessIsFoundByItsNumberWhereItWas) {
    for (std::uint32_t id = 1; id <= 3; ++id) {
        windows->entries->push_back(window(id, onExtend(1950 + 400 * (id - 1), 100, 300, 300)));
        windows->entries->back().ownerProcessID.reset();
    }
    const auto id = *preview().snapshot.operationID;
    (*windows->entries)[1].bounds.origin = {100, 100}; // moved away since the preview
    windows->closed.insert(3);
    // Another pid-less window now where the first was is not the one moved.
    windows->entries->push_back(window(50, onExtend(1950, 100, 300, 300)));
    windows->entries->back().ownerProcessID.reset();
    const auto confirmed = confirm(id);
    EXPECT_EQ(confirmed.snapshot.movedCount, 1);
    EXPECT_EQ(confirmed.snapshot.failedCount, 2);
    EXPECT_EQ(windows->moves.size(), 1u);
    EXPECT_TRUE(windows->moves.contains(1));

    // At the end of a share, with no preview, they come back too.
    windows->moves.clear();
    (*windows->entries)[0].bounds.origin = {2000, 200};
    EXPECT_EQ(WindowReturnCoordinator::returnWindowsFromDisplay(*windows, extendBounds.rect(),
                                                                          mainBounds.rect(), ownPID),
              2);
    EXPECT_TRUE(windows->moves.contains(1));
    EXPECT_TRUE(windows->moves.contains(50));
}

TEST_F(WindowReturnTest, ChangesBetweenPreviewAndConfirmCancelSafely) {
    windows->entries->push_back(window(1, onExtend()));
    {
        const auto id = *preview().snapshot.operationID;
        auto reconnected = screenWorkspace();
        reconnected.connectionInstanceID = "connection-2";
        const auto refused = coordinator.confirm(id, reconnected, screen(), extendID);
        EXPECT_EQ(refused.code, Code::staleOperation);
        EXPECT_EQ(refused.message, "The display or Workspace changed; this operation was cancelled safely.");
    }
    {
        const auto id = *preview().snapshot.operationID;
        configuration.onlineDisplays[extendID].y = 10; // moved in the arrangement
        EXPECT_EQ(confirm(id).message,
                  "The display or Workspace changed; this operation was cancelled safely.");
        EXPECT_EQ(preview().message, "The display topology changed; stop and restart the screen.");
        configuration = displays();
    }
    {
        const auto id = *preview().snapshot.operationID;
        windows->trusted = false;
        const auto refused = confirm(id);
        EXPECT_EQ(refused.code, Code::permissionRequired);
        EXPECT_EQ(refused.snapshot.phase, Phase::failed);
        EXPECT_EQ(refused.message, "Accessibility permission was revoked; no windows were moved.");
        EXPECT_EQ(preview().message, "Accessibility permission is required to move windows back.");
    }
    EXPECT_TRUE(windows->moves.empty());
}

// A Wayland desktop: no list of other programs' windows to offer, and no moves.
TEST_F(WindowReturnTest, ADesktopThatKeepsWindowsIsToldAndNothingMoves) {
    windows->entries->push_back(window(1, onExtend()));
    windows->desktopLetsMove = false;
    const auto refused = preview();
    EXPECT_EQ(refused.code, Code::desktopKeepsWindows);
    EXPECT_EQ(refused.snapshot.phase, Phase::idle);
    EXPECT_FALSE(refused.snapshot.operationID);
    EXPECT_TRUE(refused.snapshot.candidates.empty());
    EXPECT_EQ(refused.message,
              "This desktop lets no app move another app's windows; drag them back to the main display.");
    EXPECT_EQ(toString(refused.code), "desktopKeepsWindows");
    EXPECT_TRUE(windows->moves.empty());
}

TEST_F(WindowReturnTest, PreviewNeedsTheHostOfARunningExtendScreen) {
    auto mirror = screen();
    mirror.preferences = ScreenPreferences(ScreenMode::mirror, std::nullopt, 30);
    auto starting = screen();
    starting.phase = ScreenPhase::starting;
    auto noOffer = screen();
    noOffer.offer.reset();
    auto noTopology = screen();
    noTopology.offer->topologyGeneration.reset();
    for (const auto& bad : {mirror, starting, noOffer, noTopology}) {
        EXPECT_EQ(coordinator.preview(screenWorkspace(), bad, extendID).code, Code::invalidScreen);
    }
    EXPECT_EQ(coordinator.preview(screenWorkspace(), screen(), 0).message,
              "There is no Extend display to confirm.");
    auto degraded = screen();
    degraded.phase = ScreenPhase::degraded;
    EXPECT_EQ(coordinator.preview(screenWorkspace(), degraded, extendID).code, Code::noWindows);
    const auto client =
        coordinator.preview(screenWorkspace(DesktopWorkspaceRole::client), screen(), extendID);
    EXPECT_EQ(client.code, Code::invalidWorkspace);
    EXPECT_EQ(client.message, "Only the current Mac Host can move windows back.");
}

TEST_F(WindowReturnTest, CancelResetsAFinishedConfirmationWithItsReason) {
    windows->entries->push_back(window(1, onExtend()));
    confirm(*preview().snapshot.operationID);
    coordinator.cancel("Window return was cancelled.");
    auto expected = WindowReturnSnapshot::idle();
    expected.message = "Window return was cancelled.";
    EXPECT_EQ(coordinator.snapshot(), expected);
}

TEST_F(WindowReturnTest, WithoutAWorkAreaWindowsGoInsideTheMainDisplayInsetBy24) {
    windows->area.reset();
    windows->entries->push_back(window(1, onExtend()));
    confirm(*preview().snapshot.operationID);
    EXPECT_EQ(windows->moves[1], (platform::Point{24, 24}));
}

TEST(WindowReturnGrid, LaysWindowsOutLeftToRightThenTopToBottomInsideTheArea) {
    const Rect area{{0, 0}, {1000, 800}};
    struct Case {
        Rect bounds;
        std::size_t index;
        platform::Point origin;
    };
    const Case cases[] = {
        {{{0, 0}, {400, 300}}, 0, {0, 0}},     {{{0, 0}, {400, 300}}, 1, {424, 0}},
        {{{0, 0}, {400, 300}}, 2, {0, 324}},   {{{0, 0}, {400, 300}}, 3, {424, 324}},
        {{{0, 0}, {400, 300}}, 4, {0, 500}},   {{{0, 0}, {2000, 1500}}, 0, {0, 0}},
        {{{0, 0}, {2000, 1500}}, 1, {0, 112}}, {{{0, 0}, {2000, 1500}}, 5, {0, 112}},
        {{{0, 0}, {50, 20}}, 7, {288, 104}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WindowReturnCoordinator::destinationFrame(c.bounds, area, c.index).origin,
                  c.origin)
            << c.bounds.size.width << " #" << c.index;
    }
    EXPECT_EQ(WindowReturnCoordinator::destinationFrame({{0, 0}, {2000, 1500}}, area, 0).size,
              (platform::Size{860, 688}));
    // Root coordinates as they are: an area lower on the screen places lower, no flip.
    EXPECT_EQ(
        WindowReturnCoordinator::destinationFrame({{0, 0}, {400, 300}}, {{0, 40}, {1000, 800}}, 0)
            .origin,
        (platform::Point{0, 40}));
}

TEST(WindowReturnSnapshotJson, RoundTripsWithCamelCaseKeysAndRefusesAnUnknownPhase) {
    WindowReturnSnapshot snapshot;
    snapshot.phase = Phase::partial;
    snapshot.operationID = "window-return-1";
    snapshot.targetDisplayID = 7;
    snapshot.candidates.push_back({3, 900, "Editor", "", "AXWindow", "AXStandardWindow"});
    snapshot.movedCount = 1;
    snapshot.failedCount = 2;
    snapshot.message = "m";
    const auto json = snapshot.toJson();
    EXPECT_FALSE(json.contains("screenOperationID")); // absent, never null
    EXPECT_EQ(json["candidates"][0]["windowID"], 3);
    EXPECT_EQ(WindowReturnSnapshot::fromJson(json), snapshot);

    auto withNull = json;
    withNull["topologyGeneration"] = nullptr;
    EXPECT_EQ(WindowReturnSnapshot::fromJson(withNull), snapshot);
    auto unknown = json;
    unknown["phase"] = "pending";
    EXPECT_THROW(WindowReturnSnapshot::fromJson(unknown), platform::JsonReadError);
    auto missing = json;
    missing.erase("movedCount");
    EXPECT_THROW(WindowReturnSnapshot::fromJson(missing), platform::JsonReadError);
}

} // namespace
} // namespace window_return_tests
} // namespace quandrel::testing

#include "App/Presentation/Kit/SignaturePadRegionSelector.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace signature_pad_region_selector_tests {
namespace {

using platform::Point;
using platform::Rect;
using platform::WindowListEntry;

class RecordingPort final : public SignaturePadRegionSelectorPort {
public:
    std::vector<OwnWindow> visibleApplicationWindows() override {
        std::vector<OwnWindow> result;
        for (const auto& w : windows) {
            if (w.visible) {
                result.push_back({w.id, w.title});
            }
        }
        return result;
    }
    void hideWindow(WindowID id) override { find(id).visible = false; }
    void showWindow(WindowID id) override { find(id).visible = true; }
    void activateWindow(WindowID id) override { active = id; }
    bool makePanel(const SignaturePadSelectorScreen& screen,
                   std::shared_ptr<SignaturePadRegionSelectorView> view) override {
        if (!panelsPossible) {
            return false;
        }
        panels.push_back({screen, std::move(view)});
        return true;
    }
    void showPanels() override { ++shows; }
    void removePanels() override {
        // What an overlay still sends after it went is kept to show it is ignored.
        removed.insert(removed.end(), panels.begin(), panels.end());
        panels.clear();
    }
    std::optional<std::vector<WindowListEntry>> onScreenWindows() override {
        windowsSeenWithPanels = !panels.empty();
        return list;
    }
    std::int32_t ownProcessIdentifier() override { return 100; }

    struct Window {
        WindowID id;
        std::string title;
        bool visible;
    };
    Window& find(WindowID id) {
        for (auto& w : windows) {
            if (w.id == id) {
                return w;
            }
        }
        throw std::logic_error("unknown window");
    }

    std::vector<Window> windows{{1, "Settings", true}, {2, "Zorvalis", true}, {3, "Hidden", false}};
    std::optional<WindowID> active;
    bool panelsPossible = true;
    int shows = 0;
    struct Panel {
        SignaturePadSelectorScreen screen;
        std::shared_ptr<SignaturePadRegionSelectorView> view;
    };
    std::vector<Panel> panels;
    std::vector<Panel> removed;
    std::optional<std::vector<WindowListEntry>> list = std::vector<WindowListEntry>{};
    bool windowsSeenWithPanels = false;
};

WindowListEntry entry(std::int32_t pid, Rect bounds, std::int64_t layer = 0, std::optional<double> alpha = 1.0) {
    WindowListEntry e;
    e.ownerProcessID = pid;
    e.bounds = bounds;
    e.layer = layer;
    e.alpha = alpha;
    return e;
}

class Selector : public ::testing::Test {
protected:
    void present(SignaturePadRegionSelector& s, std::vector<SignaturePadSelectorScreen> screens = {}) {
        if (screens.empty()) {
            screens = {main, side};
        }
        s.present(
            screens, [this] { ++cancels; },
            [this](const SignaturePadRegionSelection& selection) { selections.push_back(selection); });
    }

    std::shared_ptr<RecordingPort> port = std::make_shared<RecordingPort>();
    SignaturePadSelectorScreen main{0x111, {{0, 0}, {1920, 1080}}};
    SignaturePadSelectorScreen side{0x222, {{1920, 0}, {1280, 1024}}};
    int cancels = 0;
    std::vector<SignaturePadRegionSelection> selections;
};

TEST(SignaturePadRegionSelectorView, TheSmallestSideIs24AndTheDragDirectionDoesNotMatter) {
    std::vector<Rect> taken;
    SignaturePadRegionSelectorView view([] {}, [&](const Rect& r) { taken.push_back(r); });
    view.press({10, 10});
    view.release(); // no movement: no selection, the overlay stays
    EXPECT_FALSE(view.anchor());
    EXPECT_FALSE(view.selection());
    view.drag({50, 50}); // no press: nothing
    EXPECT_FALSE(view.selection());

    view.press({100, 200});
    view.drag({123.9, 300});
    view.release();
    EXPECT_TRUE(taken.empty());
    EXPECT_FALSE(view.selection());

    view.press({124, 224});
    view.drag({100, 200});
    view.release();
    view.press({100, 200});
    view.drag({124, 224});
    view.release();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], (Rect{{100, 200}, {24, 24}}));
    EXPECT_EQ(taken[1], taken[0]);
}

TEST(SignaturePadRegionSelectorView, TheInstructionSitsCentredBelowTheTopAndTheLabelAboveTheSelection) {
    EXPECT_EQ(SignaturePadRegionSelectorView::instructionRect({1920, 1080}, {400, 24}),
              (Rect{{760, 40}, {400, 24}}));
    EXPECT_EQ(SignaturePadRegionSelectorView::labelRect({{100, 200}, {50, 50}}, {80, 16}),
              (Rect{{108, 176}, {80, 16}}));
}

TEST_F(Selector, ADragOnTheSecondMonitorReportsRootCoordinatesItsIdAndTheWindowUnderneath) {
    port->list = std::vector<WindowListEntry>{entry(555, {{2000, 100}, {600, 400}})};
    SignaturePadRegionSelector selector(port);
    present(selector);
    ASSERT_EQ(port->panels.size(), 2u);
    EXPECT_EQ(port->shows, 1);
    EXPECT_FALSE(port->windows[0].visible);
    EXPECT_FALSE(port->windows[1].visible);

    auto view = port->panels[1].view;
    view->press({180, 200});
    view->drag({380, 320});
    view->release();
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].rect, (Rect{{2100, 200}, {200, 120}}));
    EXPECT_EQ(selections[0].displayID, 0x222u);
    EXPECT_EQ(selections[0].targetProcessIdentifier, 555);
    EXPECT_TRUE(port->windowsSeenWithPanels);
    EXPECT_EQ(cancels, 0);
    EXPECT_TRUE(port->panels.empty());
    // The visible windows are back with the main one active; a hidden one stays hidden.
    EXPECT_TRUE(port->windows[0].visible);
    EXPECT_TRUE(port->windows[1].visible);
    EXPECT_FALSE(port->windows[2].visible);
    EXPECT_EQ(port->active, 2u);
}

TEST_F(Selector, AReleaseThatLeavesTheMonitorAndEscapeCancel) {
    SignaturePadRegionSelector selector(port);
    present(selector);
    auto view = port->panels[1].view;
    view->press({100, 200});
    view->drag({-300, 400}); // released over the main monitor
    view->release();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(selections.empty());
    EXPECT_TRUE(port->windows[1].visible);

    present(selector);
    port->panels[0].view->cancel();
    EXPECT_EQ(cancels, 2);
    EXPECT_FALSE(selector.isPresented());
}

TEST_F(Selector, ASecondPresentReplacesTheFirstWhoseCallbacksNeverRun) {
    SignaturePadRegionSelector selector(port);
    int firstCalls = 0;
    selector.present({main}, [&] { ++firstCalls; }, [&](const auto&) { ++firstCalls; });
    auto firstView = port->panels[0].view;
    present(selector);
    firstView->cancel();
    firstView->press({0, 0});
    firstView->drag({100, 100});
    firstView->release();
    EXPECT_EQ(firstCalls, 0);
    EXPECT_EQ(cancels, 0);
    EXPECT_EQ(port->panels.size(), 2u);
    // The windows hidden by the first are hidden once more and still come back.
    port->panels[0].view->cancel();
    EXPECT_TRUE(port->windows[0].visible);
    EXPECT_EQ(cancels, 1);
    selector.dismiss();
    EXPECT_EQ(cancels, 1);
}

TEST_F(Selector, WithoutAMonitorIdTheCancelComesBeforePresentReturns) {
    SignaturePadRegionSelector selector(port);
    present(selector, {{std::nullopt, {{0, 0}, {1920, 1080}}}});
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(port->panels.empty());
    EXPECT_TRUE(port->windows[0].visible);
    EXPECT_EQ(port->active, 2u);

    port->panelsPossible = false;
    present(selector);
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(port->windows[1].visible);
}

TEST(SignaturePadRegionSelectorTarget, TheWalkSkipsOwnInvisibleDockAndTinyWindows) {
    const Rect region{{100, 100}, {200, 100}}; // centre 200, 150
    const Rect over{{0, 0}, {800, 600}};
    WindowListEntry noPid = entry(1, over);
    noPid.ownerProcessID.reset();
    const std::vector<WindowListEntry> skipped = {
        noPid,
        entry(100, over),                       // our own
        entry(7, over, 0, 0.0),                 // alpha 0
        entry(8, over, 4),                      // a dock
        entry(9, {{199.5, 149.5}, {1, 1}}),     // 1 x 1
        entry(10, {{300, 100}, {100, 100}}),    // beside the centre
    };
    EXPECT_EQ(SignaturePadRegionSelector::processIdentifier(region, skipped, 100), std::nullopt);
    auto list = skipped;
    list.push_back(entry(11, over, 0, std::nullopt)); // no alpha does not skip
    list.push_back(entry(12, over));
    EXPECT_EQ(SignaturePadRegionSelector::processIdentifier(region, list, 100), 11);
    EXPECT_EQ(SignaturePadRegionSelector::processIdentifier(region, std::nullopt, 100), std::nullopt);
}

} // namespace
} // namespace signature_pad_region_selector_tests
} // namespace quandrel

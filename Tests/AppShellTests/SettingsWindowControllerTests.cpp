#include "App/Shell/SettingsWindowController.hpp"
#include "AppShellTests/ShellDoubles.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace settings_window_controller_tests {
namespace {

using testing::FakeApplication;
using testing::FakeWindow;

class SettingsWindowTest : public ::testing::Test {
protected:
    void present() {
        controller->present([this]() -> std::shared_ptr<ShellWindow> { return owner; },
                            [this](std::shared_ptr<SettingsWindowPresentation> presentation,
                                   std::function<void()> onClose) {
                                ++builds;
                                givenPresentation = std::move(presentation);
                                closeAction = std::move(onClose);
                                return ShellContent();
                            });
    }

    std::shared_ptr<FakeApplication> app = [] {
        auto made = std::make_shared<FakeApplication>();
        made->active = true;
        return made;
    }();
    std::shared_ptr<SettingsWindowController> controller =
        SettingsWindowController::make(app, "Settings");
    std::shared_ptr<FakeWindow> owner;
    int builds = 0;
    std::shared_ptr<SettingsWindowPresentation> givenPresentation;
    std::function<void()> closeAction;
};

TEST_F(SettingsWindowTest, OpensAsAChildCentredOnAVisibleOwnerAndItsCloseActionGivesTheFocusBack) {
    owner = std::make_shared<FakeWindow>("Zorvalis");
    owner->visible = true;
    present();
    ASSERT_EQ(app->settingsWindows.size(), 1u);
    const auto window = app->settingsWindows.front();
    EXPECT_EQ(window->title_, "Settings");
    EXPECT_EQ(window->rect, (ShellRect{170, 170, 760, 480}));
    EXPECT_EQ(window->parentWindow(), owner);
    EXPECT_TRUE(window->key);
    EXPECT_EQ(givenPresentation, controller->presentation());

    // Presenting again only brings it forward.
    present();
    EXPECT_EQ(app->settingsWindows.size(), 1u);

    owner->key = false;
    closeAction();
    EXPECT_TRUE(window->closed);
    EXPECT_TRUE(owner->key);
    EXPECT_FALSE(controller->isPresented());
    EXPECT_EQ(owner->observerCount(), 0u);
}

TEST_F(SettingsWindowTest, TwoPresentsBeforeTheOwnerMakeOneWindowAndACloseDropsThePendingOne) {
    present();
    present();
    EXPECT_TRUE(controller->isPresented());
    EXPECT_EQ(app->queue.delayedCount(), 1u);
    owner = std::make_shared<FakeWindow>("Zorvalis");
    owner->visible = true;
    app->queue.advance(0.05);
    EXPECT_EQ(app->settingsWindows.size(), 1u);

    controller->close(false);
    owner = nullptr;
    present();
    controller->close(true);
    owner = std::make_shared<FakeWindow>("Zorvalis");
    app->queue.advance(1);
    EXPECT_EQ(app->settingsWindows.size(), 1u);
    EXPECT_FALSE(controller->isPresented());
}

TEST_F(SettingsWindowTest, AnOwnerNeverFoundAbandonsThePresentationAfterFortyRetries) {
    present();
    app->queue.advance(1.95);
    EXPECT_TRUE(controller->isPresented());
    app->queue.advance(0.1);
    EXPECT_FALSE(controller->isPresented());
    EXPECT_EQ(builds, 0);
}

TEST_F(SettingsWindowTest, FollowsTheOwnerMinimisedRestoredAndClosed) {
    owner = std::make_shared<FakeWindow>("Zorvalis");
    owner->visible = true;
    present();
    const auto window = app->settingsWindows.front();

    owner->miniaturized = true;
    owner->deliver(WindowEvent::didMiniaturize);
    EXPECT_FALSE(window->visible);
    owner->miniaturized = false;
    owner->deliver(WindowEvent::didBecomeKey);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->key);

    owner->key = false;
    owner->requestClose();
    EXPECT_TRUE(window->closed);
    EXPECT_FALSE(controller->isPresented());
    EXPECT_EQ(owner->observerCount(), 0u);
    EXPECT_FALSE(owner->key); // the owner's close moves no focus
}

TEST_F(SettingsWindowTest, PresentedWhileTheOwnerIsMinimisedWaitsUntilItBecomesKey) {
    owner = std::make_shared<FakeWindow>("Zorvalis");
    owner->visible = true;
    owner->miniaturized = true;
    present();
    const auto window = app->settingsWindows.front();
    EXPECT_FALSE(window->visible);
    owner->miniaturized = false;
    owner->deliver(WindowEvent::didBecomeKey);
    EXPECT_TRUE(window->visible);
}

TEST_F(SettingsWindowTest, CloseRestoresTheOwnerOnlyWhenTheSettingsWereKeyAndTheApplicationActive) {
    struct Case {
        const char* name;
        bool settingsKey;
        bool active;
        bool expectOwnerKey;
    };
    for (const auto& c : {Case{"key and active", true, true, true}, Case{"not key", false, true, false},
                          Case{"inactive", true, false, false}}) {
        SCOPED_TRACE(c.name);
        owner = std::make_shared<FakeWindow>("Zorvalis");
        owner->visible = true;
        app->active = true;
        present();
        app->settingsWindows.back()->key = c.settingsKey;
        app->active = c.active;
        controller->close(true);
        EXPECT_EQ(owner->key, c.expectOwnerKey);
    }
}

TEST_F(SettingsWindowTest, AWindowCloseRequestClosesThroughTheControllerAndIsRefused) {
    owner = std::make_shared<FakeWindow>("Zorvalis");
    owner->visible = true;
    present();
    const auto window = app->settingsWindows.front();
    window->requestClose();
    EXPECT_TRUE(window->closed);
    EXPECT_FALSE(controller->isPresented());
    FakeWindow other("Other");
    EXPECT_FALSE(controller->windowShouldClose(other));
}

TEST(SettingsWindowPlacement, CentresOnTheOwnerAndKeepsInsideTheVisibleFrame) {
    struct Case {
        const char* name;
        ShellRect owner;
        std::optional<ShellRect> visible;
        ShellRect expected;
    };
    const ShellRect screen{0, 30, 1920, 1050};
    for (const auto& c : {
             Case{"centred", {500, 300, 900, 620}, screen, {570, 370, 760, 480}},
             Case{"past the left and top", {-600, -400, 900, 620}, screen, {0, 30, 760, 480}},
             Case{"past the right and bottom", {1500, 900, 900, 620}, screen, {1160, 600, 760, 480}},
             Case{"frame smaller than the window",
                  {0, 0, 900, 620},
                  ShellRect{100, 50, 600, 400},
                  {100, -30, 760, 480}},
             Case{"no screen", {-600, -400, 900, 620}, std::nullopt, {-530, -330, 760, 480}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SettingsWindowController::placement(c.owner, c.visible), c.expected);
    }
}

} // namespace
} // namespace settings_window_controller_tests
} // namespace quandrel

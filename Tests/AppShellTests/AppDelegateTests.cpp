#include "App/Shell/AppDelegate.hpp"
#include "App/Shell/QuandrelAppEntry.hpp"
#include "AppShellTests/ShellDoubles.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <map>

namespace quandrel {
namespace app_delegate_tests {
namespace {

using ::testing::ElementsAre;
using testing::FakeApplication;
using testing::FakeModel;
using testing::FakeWindow;

class CountingPresence final : public BackgroundPresenceController {
public:
    using BackgroundPresenceController::BackgroundPresenceController;
    void refresh(bool forceLayout) override { (forceLayout ? forced : unforced)++; }
    void setModel(std::shared_ptr<ShellModel> model) override {
        ++modelAssignments;
        BackgroundPresenceController::setModel(std::move(model));
    }
    int forced = 0;
    int unforced = 0;
    int modelAssignments = 0;
};

// Delivers a name to its observers at once, on the poster's thread.
struct Notifications {
    std::multimap<std::string, AppDelegate::NotificationHandler> observers;
    void post(std::string_view name, std::optional<bool> openSettings = std::nullopt) {
        const auto [first, last] = observers.equal_range(std::string(name));
        for (auto it = first; it != last; ++it) {
            it->second(openSettings);
        }
    }
};

class DelegateTest : public ::testing::Test {
protected:
    DelegateTest() {
        AppDelegate::Services services;
        services.application = app;
        services.observeNotification = [this](std::string_view name,
                                              AppDelegate::NotificationHandler handler) {
            notifications->observers.emplace(std::string(name), std::move(handler));
        };
        services.postNotification = [this](std::string_view name) { notifications->post(name); };
        services.installSupportReportingText = [this] { log.push_back("texts"); };
        services.captureUsageEpoch = [this]() -> std::optional<UsageAnalytics::Epoch> {
            log.push_back("epoch");
            return epoch;
        };
        services.recordAppOpened = [this](const std::optional<UsageAnalytics::Epoch>& captured) {
            log.push_back(captured == epoch ? "appOpened(captured)" : "appOpened(other)");
        };
        services.startSoftwareUpdates = [this] { log.push_back("updates"); };
        services.makeBackgroundPresence = [this](std::function<void(bool)> open, std::function<void()> quit) {
            presence = std::make_shared<CountingPresence>(std::move(open), std::move(quit));
            return presence;
        };
        services.terminationCleanupTitle = "Sharing resources are still cleaning up";
        services.terminationCleanupStayOpen = "Stay in App";
        services.backgroundCloseHint = "Hide Zorvalis; it stays available in the tray";
        services.closedToTrayNotice = "Zorvalis is still running; open it again from the tray";
        delegate = AppDelegate::make(std::move(services));
        notifications->observers.emplace(std::string(AppDelegate::openSettingsNotificationName),
                                         [this](std::optional<bool>) { ++openSettingsPosts; });
    }

    void launch() {
        app->queue.run([&] { delegate->applicationDidFinishLaunching(); });
    }
    void advance(double seconds) { app->queue.advance(seconds); }

    std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
    std::shared_ptr<Notifications> notifications = std::make_shared<Notifications>();
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::shared_ptr<CountingPresence> presence;
    std::shared_ptr<AppDelegate> delegate;
    std::vector<std::string> log;
    std::optional<UsageAnalytics::Epoch> epoch = UsageAnalytics::Epoch{platform::Uuid::random()};
    int openSettingsPosts = 0;
};

// ---- Launch ----

TEST_F(DelegateTest, NormalLaunchRunsInOrderShowsTheSplashAndRevealsTheWindowOneSecondAfterTheCapture) {
    const auto window = app->addWindow("Zorvalis");
    delegate->setModel(model);
    model->log.clear();
    launch();

    EXPECT_THAT(log, ElementsAre("texts", "epoch", "appOpened(captured)", "updates"));
    ASSERT_TRUE(app->splash);
    EXPECT_TRUE(app->splash->visible);
    EXPECT_FALSE(app->splash->key);
    EXPECT_TRUE(app->splashPresentation->visible());
    EXPECT_EQ(app->policy, ActivationPolicy::regular);
    // Captured at once, transparent and not key.
    EXPECT_EQ(delegate->startupMainWindow(), window);
    EXPECT_EQ(window->alpha, 0);
    EXPECT_FALSE(window->key);
    EXPECT_EQ(window->closeToolTip, "Hide Zorvalis; it stays available in the tray");
    EXPECT_EQ(window->closeIdentifier, "main.window.close");

    advance(0.95);
    EXPECT_FALSE(window->key);
    advance(0.1);
    EXPECT_EQ(window->alpha, 1);
    EXPECT_TRUE(window->key);
    EXPECT_TRUE(window->centred);
    EXPECT_THAT(model->log, ElementsAre("visible", "foreground"));
    EXPECT_TRUE(app->splash->visible);
    advance(0.5);
    EXPECT_FALSE(app->splash->visible);
    EXPECT_EQ(delegate->startupSplashWindow(), app->splash); // kept after it went

    // The observers stay: a settings request shows the window, then asks for the settings.
    notifications->post(AppDelegate::openMainWindowNotificationName, true);
    EXPECT_EQ(openSettingsPosts, 0);
    app->queue.runUntilIdle();
    EXPECT_EQ(openSettingsPosts, 1);
}

TEST_F(DelegateTest, SecondSplashPresentationDoesNothing) {
    app->addWindow("Zorvalis");
    launch();
    const auto splash = app->splash;
    app->queue.run([&] { delegate->startStartupSplashPresentation(); });
    EXPECT_EQ(app->splash, splash);
    EXPECT_EQ(std::count(app->log.begin(), app->log.end(), "splash"), 1);
}

TEST_F(DelegateTest, NormalLaunchWithoutAWindowInFortyRetriesOrdersTheSplashOut) {
    launch();
    advance(1.95);
    EXPECT_TRUE(app->splash->visible);
    advance(0.1);
    EXPECT_FALSE(app->splash->visible);
    EXPECT_EQ(app->lookups, 41);
    // A window that turns up later is not revealed.
    const auto late = app->addWindow("Zorvalis");
    advance(3);
    EXPECT_FALSE(late->visible);
}

TEST_F(DelegateTest, RevealThatFindsNoWindowAnyMoreStillOrdersTheSplashOut) {
    auto window = app->addWindow("Zorvalis");
    launch();
    app->list.erase(app->list.begin());
    window.reset(); // the captured window is gone and the lookup finds none
    advance(1.0);
    EXPECT_FALSE(app->splash->visible);
}

TEST_F(DelegateTest, BackgroundLaunchHidesTheWindowAtOnceAndRefreshesThePresenceOnce) {
    app->args = {"QuandrelMacApp", "--tessaly-background-launch"};
    app->policy = ActivationPolicy::regular;
    const auto window = app->addWindow("Zorvalis");
    window->visible = true;
    delegate->setModel(model);
    model->log.clear();
    launch();
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(app->splash);
    EXPECT_EQ(app->policy, ActivationPolicy::accessory);
    EXPECT_THAT(model->log, ElementsAre("hidden", "background"));
    EXPECT_EQ(presence->unforced, 1);
    EXPECT_THAT(log, ElementsAre("texts", "epoch", "appOpened(captured)", "updates"));
}

TEST_F(DelegateTest, BackgroundLaunchLooksFortyOneTimesThenGivesUp) {
    app->args = {"--tessaly-background-launch", "QuandrelMacApp"};
    launch();
    advance(5);
    EXPECT_EQ(app->lookups, 41);
    const auto late = app->addWindow("Zorvalis");
    late->visible = true;
    advance(5);
    EXPECT_TRUE(late->visible);
    EXPECT_EQ(app->lookups, 41);
}

TEST_F(DelegateTest, ModelHandedOverBeforeTheWindowReachesBothControllersAndTheCaptureConfiguresLater) {
    delegate->setModel(model);
    EXPECT_EQ(presence->modelAssignments, 1);
    EXPECT_EQ(delegate->mainWindowLifecycleController()->model(), model);
    EXPECT_TRUE(model->log.empty());

    const auto window = app->addWindow("Zorvalis");
    launch();
    EXPECT_EQ(window->delegate(), delegate->mainWindowLifecycleController());

    // Handed over again after the capture: configured again, and told what is seen now.
    model->log.clear();
    delegate->setModel(model);
    EXPECT_EQ(presence->modelAssignments, 2);
    EXPECT_THAT(model->log, ElementsAre(window->visible ? "visible" : "hidden", "foreground"));
}

// ---- Main window ----

TEST_F(DelegateTest, LookupSkipsOtherTitlesAndTheSplashEvenWhenItIsTitledLikeTheMainWindow) {
    app->addWindow("Settings");
    app->addWindow("Zorvalis Splash");
    app->addWindow("zorvalis");
    EXPECT_EQ(delegate->findMainWindow(), nullptr);
    // A splash carrying the main title is skipped by identity.
    launch();
    app->splash->title_ = "Zorvalis";
    EXPECT_EQ(delegate->findMainWindow(), nullptr);
    const auto main = app->addWindow("Zorvalis");
    EXPECT_EQ(delegate->findMainWindow(), main);
}

TEST_F(DelegateTest, OpenMainWindowNotificationShowsTheWindowAndOpensSettingsOnlyForTrue) {
    launch();
    const auto window = app->addWindow("Zorvalis");
    window->miniaturized = true;
    app->policy = ActivationPolicy::accessory;
    delegate->openMainWindowNotification(std::nullopt);
    app->queue.runUntilIdle();
    EXPECT_TRUE(window->key);
    EXPECT_FALSE(window->miniaturized);
    EXPECT_EQ(app->policy, ActivationPolicy::regular);
    EXPECT_EQ(openSettingsPosts, 0);
    delegate->openMainWindowNotification(false);
    app->queue.runUntilIdle();
    EXPECT_EQ(openSettingsPosts, 0);
}

// Shown again from the tray, a second start or a settings request, the window is
// centred on its screen wherever the person had put it.
TEST_F(DelegateTest, ShowingTheWindowCentresItEveryTime) {
    const auto window = app->addWindow("Zorvalis");
    const ShellRect screen{0, 0, 1920, 1080};
    for (const bool openSettings : {false, true, false}) {
        window->rect = ShellRect{40, 60, 900, 620};
        window->screen = screen;
        window->centred = false;
        window->visible = false;
        app->queue.run([&] { delegate->showMainWindow(openSettings, 0); });
        app->queue.runUntilIdle();
        EXPECT_TRUE(window->key) << openSettings;
        EXPECT_TRUE(window->centred) << openSettings;
    }
}

// Settings asked for over the window on the screen (Ctrl+comma, the tray) leaves it
// where it is; a miniaturized one is shown again centred.
TEST_F(DelegateTest, AWindowOnTheScreenIsNotMovedBySettingsOrAShow) {
    const auto window = app->addWindow("Zorvalis");
    window->screen = ShellRect{0, 0, 1920, 1080};
    for (const bool openSettings : {true, false}) {
        window->visible = true;
        window->miniaturized = false;
        window->centred = false;
        app->queue.run([&] { delegate->showMainWindow(openSettings, 0); });
        app->queue.runUntilIdle();
        EXPECT_TRUE(window->key) << openSettings;
        EXPECT_FALSE(window->centred) << openSettings;
    }
    window->miniaturized = true;
    app->queue.run([&] { delegate->showMainWindow(false, 0); });
    app->queue.runUntilIdle();
    EXPECT_TRUE(window->centred);
    EXPECT_FALSE(window->miniaturized);
}

TEST_F(DelegateTest, SettingsRequestBeforeTheWindowIsRetriedFortyTimesAndAPlainShowIsDropped) {
    app->queue.run([&] { delegate->showMainWindow(false, 0); });
    advance(3);
    EXPECT_EQ(app->lookups, 1);

    app->lookups = 0;
    app->queue.run([&] { delegate->showMainWindow(true, 0); });
    advance(3);
    EXPECT_EQ(app->lookups, 41);
    EXPECT_EQ(openSettingsPosts, 0);

    // Within the retries the window is shown, then the settings asked for.
    app->queue.run([&] { delegate->showMainWindow(true, 0); });
    advance(0.5);
    const auto window = app->addWindow("Zorvalis");
    advance(0.05);
    EXPECT_TRUE(window->key);
    app->queue.runUntilIdle();
    EXPECT_EQ(openSettingsPosts, 1);
}

TEST_F(DelegateTest, ClosingHidesTheWindowAndVisibilityEventsReachTheModel) {
    const auto window = app->addWindow("Zorvalis");
    delegate->setModel(model);
    model->log.clear();
    window->visible = true;
    window->requestClose();
    EXPECT_FALSE(window->visible);
    EXPECT_FALSE(window->closed);
    EXPECT_THAT(model->log, ElementsAre("hidden", "background"));

    model->log.clear();
    app->active = true;
    window->deliver(WindowEvent::didBecomeKey);
    window->deliver(WindowEvent::didMiniaturize);
    window->deliver(WindowEvent::didDeminiaturize);
    app->active = false;
    window->deliver(WindowEvent::didResignKey);
    EXPECT_THAT(model->log,
                ElementsAre("visible", "foreground", "hidden", "visible", "foreground", "background"));
    // Another window's events are not the main window's.
    model->log.clear();
    const auto other = app->addWindow("Other");
    other->setDelegate(delegate->mainWindowLifecycleController());
    other->deliver(WindowEvent::didBecomeKey);
    EXPECT_TRUE(model->log.empty());

    // The hide notification hides it too.
    window->visible = true;
    launch();
    notifications->post(AppDelegate::hideMainWindowNotificationName);
    app->queue.runUntilIdle();
    EXPECT_FALSE(window->visible);
}

TEST_F(DelegateTest, TheFirstCloseToTheTraySaysSoThereAndWithoutATrayTheWindowGoesToTheTaskbar) {
    const auto window = app->addWindow("Zorvalis");
    delegate->setModel(model);
    launch();
    window->visible = true;
    window->requestClose();
    window->visible = true;
    window->requestClose();
    EXPECT_FALSE(window->visible);
    EXPECT_THAT(app->trayNotices, ElementsAre("Zorvalis is still running; open it again from the tray"));
    // A hide the application asks for itself is no close by the user.
    app->trayNotices.clear();
    window->visible = true;
    notifications->post(AppDelegate::hideMainWindowNotificationName);
    app->queue.runUntilIdle();
    EXPECT_FALSE(window->visible);
    EXPECT_TRUE(app->trayNotices.empty());

    // No tray host: hidden, the window could only come back by starting the application
    // again, so it is minimised and stays in the taskbar; the model hears of it as of any.
    app->trayHost = false;
    window->visible = true;
    window->log.clear();
    model->log.clear();
    window->requestClose();
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->miniaturized);
    EXPECT_FALSE(window->closed);
    EXPECT_THAT(window->log, ElementsAre("miniaturize"));
    EXPECT_TRUE(model->log.empty());
    EXPECT_TRUE(app->trayNotices.empty());
}

// ---- Activation and reopen ----

TEST_F(DelegateTest, ReopenShowsAHiddenWindowAndAnswersTrueOnlyWithoutOne) {
    delegate->setModel(model);
    EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
    const auto window = app->addWindow("Zorvalis");
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_TRUE(window->key);
    EXPECT_EQ(model->log.front(), "reopen(none)");
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

// A later start's request that comes while a background launch still looks for its
// window is kept until the launch has hidden the window, so the launch never undoes it.
TEST_F(DelegateTest, AReopenDuringABackgroundLaunchShowsTheWindowOnceTheLaunchHasHiddenIt) {
    app->args = {"QuandrelMacApp", "--tessaly-background-launch"};
    delegate->setModel(model);
    delegate->requestReopen(); // before the launch began
    launch();
    delegate->requestReopen(); // while the launch looks for the window
    advance(0.5);
    const auto window = app->addWindow("Zorvalis");
    advance(0.5);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->key);
    EXPECT_EQ(std::count(model->log.begin(), model->log.end(), "reopen(none)"), 1);
}

TEST_F(DelegateTest, HideAndUnhideReportTheWindowAsItIs) {
    const auto window = app->addWindow("Zorvalis");
    delegate->setModel(model);
    model->log.clear();
    delegate->applicationDidHide();
    window->visible = true;
    app->active = true;
    delegate->applicationDidUnhide();
    EXPECT_THAT(model->log, ElementsAre("hidden", "background", "visible", "foreground"));
}

// ---- Termination ----

TEST_F(DelegateTest, TwoQuitsRunOneTeardownThenQuitWithTheCleanExitMarker) {
    delegate->setModel(model);
    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::later);
    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::later);
    app->queue.runUntilIdle();
    delegate->terminate();
    app->queue.runUntilIdle();
    EXPECT_EQ(model->teardowns, 1);
    EXPECT_EQ(app->quits, 0);
    model->finishTeardown(std::nullopt);
    EXPECT_EQ(model->cleanExitMarks, 1);
    EXPECT_EQ(app->quits, 1);
    EXPECT_FALSE(delegate->terminationInProgress());
}

TEST_F(DelegateTest, FailedTeardownStaysOpenWithAnAlertThatCancelsQuitsUntilDismissed) {
    delegate->setModel(model);
    const auto window = app->addWindow("Zorvalis");
    delegate->terminate();
    app->queue.runUntilIdle();
    model->finishTeardown("Sharing resources could not be released safely.");
    EXPECT_EQ(app->quits, 0);
    EXPECT_EQ(model->cleanExitMarks, 0);
    ASSERT_EQ(app->alerts.size(), 1u);
    auto& alert = *app->alerts.front();
    EXPECT_EQ(alert.content,
              (ShellAlertContent{"Sharing resources are still cleaning up",
                                    "Sharing resources could not be released safely.", "Stay in App", true}));
    // No key window: a sheet on the main window, even hidden.
    EXPECT_EQ(alert.host, window);

    EXPECT_EQ(delegate->applicationShouldTerminate(), TerminateReply::cancel);
    EXPECT_EQ(alert.forwarded, 1);
    app->queue.runUntilIdle();
    EXPECT_EQ(model->teardowns, 1);

    alert.completion();
    EXPECT_FALSE(delegate->terminationAlertOpen());
    delegate->terminate();
    app->queue.runUntilIdle();
    EXPECT_EQ(model->teardowns, 2);
    model->finishTeardown(std::nullopt);
    EXPECT_EQ(app->quits, 1);
}

// A signal always quits: once confirmed no request starts another teardown, and a failed
// teardown, or an alert already open, ends the process without the clean-exit marker.
TEST_F(DelegateTest, ASignalQuitsOnceEvenWhenTheTeardownFailsOrTheAlertIsOpen) {
    delegate->setModel(model);
    delegate->terminateForSignal();
    delegate->terminateForSignal();
    app->queue.runUntilIdle();
    EXPECT_EQ(model->teardowns, 1);
    model->finishTeardown("Sharing resources could not be released safely.");
    EXPECT_EQ(app->quits, 1);
    EXPECT_TRUE(app->alerts.empty());
    EXPECT_EQ(model->cleanExitMarks, 0);
    delegate->terminate();
    delegate->terminateForSignal();
    app->queue.runUntilIdle();
    EXPECT_EQ(model->teardowns, 1);
    EXPECT_EQ(app->quits, 1);
}

TEST_F(DelegateTest, ASignalWhileTheFailureAlertIsOpenQuits) {
    delegate->setModel(model);
    delegate->terminate();
    app->queue.runUntilIdle();
    model->finishTeardown("Sharing resources could not be released safely.");
    ASSERT_TRUE(delegate->terminationAlertOpen());
    delegate->terminateForSignal();
    EXPECT_EQ(app->quits, 1);
    EXPECT_EQ(model->teardowns, 1);
}

TEST_F(DelegateTest, FailureAlertIsApplicationModalWithoutAHostOrOverAnExistingSheet) {
    struct Case {
        const char* name;
        bool hasKeyWindow;
        bool keyHasSheet;
        bool hasMainWindow;
        bool expectSheet;
    };
    for (const auto& c :
         {Case{"no windows", false, false, false, false}, Case{"key window", true, false, false, true},
          Case{"key window with a sheet", true, true, true, false},
          Case{"main window only", false, false, true, true}}) {
        SCOPED_TRACE(c.name);
        app->alerts.clear();
        app->list.clear();
        app->key = nullptr;
        if (c.hasMainWindow) {
            app->addWindow("Zorvalis");
        }
        if (c.hasKeyWindow) {
            auto key = std::make_shared<FakeWindow>("Other");
            key->sheet = c.keyHasSheet;
            app->key = key;
        }
        delegate->setModel(model);
        delegate->terminate();
        app->queue.runUntilIdle();
        model->finishTeardown("failed");
        ASSERT_EQ(app->alerts.size(), 1u);
        EXPECT_EQ(app->alerts.front()->host != nullptr, c.expectSheet);
        app->alerts.front()->completion();
    }
}

TEST_F(DelegateTest, QuitWithoutAModelTerminatesWithoutTheMarker) {
    {
        auto gone = std::make_shared<FakeModel>();
        delegate->setModel(gone);
        presence->setModel(nullptr); // its last holder lets go
    }
    ASSERT_EQ(delegate->model(), nullptr);
    delegate->terminate();
    app->queue.runUntilIdle();
    EXPECT_EQ(app->quits, 1);
    EXPECT_EQ(model->cleanExitMarks, 0);
    EXPECT_FALSE(delegate->terminationInProgress());
}

} // namespace
} // namespace app_delegate_tests
} // namespace quandrel

#pragma once

// The application delegate: the launch (splash and reveal, or a hidden start in
// the background), the main window's lookup, showing and hiding, activation
// facts, reopen and the quit that waits for the workspace teardown.
// Main queue only; every delay holds the delegate weakly.

#include "App/Shell/BackgroundPresenceController.hpp"
#include "App/Shell/MainWindowLifecycleController.hpp"
#include "App/Shell/ShellPorts.hpp"
#include "UsageAnalytics/UsageAnalytics.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace quandrel {

enum class TerminateReply { now, cancel, later };

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    static constexpr int maximumRetries = 40;
    static constexpr double retryInterval = 0.05;
    static constexpr double revealDelay = 1.0;
    static constexpr double splashOrderOutDelay = 0.5;

    // Notifications between parts of the process.
    static constexpr std::string_view openMainWindowNotificationName = "com.vornik.tessaly.open-main-window";
    static constexpr std::string_view hideMainWindowNotificationName = "com.vornik.tessaly.hide-main-window";
    static constexpr std::string_view openSettingsNotificationName = "com.vornik.tessaly.open-settings";
    // The "openSettings" user-info value, when the notification carries one.
    using NotificationHandler = std::function<void(std::optional<bool> openSettings)>;

    struct Services {
        std::shared_ptr<ShellApplication> application;
        // Observes a name for the process's life; the handler may run on any thread.
        std::function<void(std::string_view name, NotificationHandler handler)> observeNotification;
        std::function<void(std::string_view name)> postNotification;
        std::function<void()> installSupportReportingText;
        std::function<std::optional<UsageAnalytics::Epoch>()> captureUsageEpoch;
        std::function<void(const std::optional<UsageAnalytics::Epoch>&)> recordAppOpened;
        std::function<void()> startSoftwareUpdates;
        std::function<std::shared_ptr<BackgroundPresenceController>(
            std::function<void(bool)> openMainWindow, std::function<void()> quit)>
            makeBackgroundPresence;
        // The termination alert's texts.
        std::string terminationCleanupTitle;
        std::string terminationCleanupStayOpen;
        std::string backgroundCloseHint;
        // The tray's notice the first time the window is closed to it.
        std::string closedToTrayNotice;
    };

    static std::shared_ptr<AppDelegate> make(Services services);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // ---- Model hand-over ----
    std::shared_ptr<ShellModel> model() const { return model_.lock(); }
    // Held weakly; every assignment wires the controllers and the main window.
    void setModel(const std::shared_ptr<ShellModel>& model);

    // ---- Launch (+Launch.cpp) ----
    void applicationDidFinishLaunching();
    void startStartupSplashPresentation();
    bool startupPresentationStarted() const { return startupPresentationStarted_; }
    const std::shared_ptr<ShellWindow>& startupSplashWindow() const { return startupSplashWindow_; }
    const std::shared_ptr<StartupSplashPresentation>& startupSplashPresentation() const {
        return startupSplashPresentation_;
    }
    std::shared_ptr<ShellWindow> startupMainWindow() const { return startupMainWindow_.lock(); }

    // ---- Activation, reopen, termination (+Termination.cpp) ----
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    void applicationDidHide();
    void applicationDidUnhide();
    // False when the delegate handled it.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    TerminateReply applicationShouldTerminate();
    // A quit request (menu, Ctrl+Q, tray): asks, and quits on `now`.
    void terminate();
    // A quit signal always quits: it runs the teardown as a quit request does, but a
    // teardown failure or an open failure alert ends the process all the same.
    void terminateForSignal();
    // Once the quit is confirmed, no request starts another teardown.
    bool quitConfirmed() const { return quitConfirmed_; }
    // A later start of the application asks for the window. During the launch it
    // waits for the launch's own window handling, which would undo it otherwise.
    void requestReopen();
    bool terminationInProgress() const { return terminationInProgress_; }
    bool terminationAlertOpen() const { return terminationAlert_ != nullptr; }

    // ---- Main window ----
    std::shared_ptr<ShellWindow> findMainWindow() const;
    // Safe to repeat.
    void configureMainWindow(const std::shared_ptr<ShellWindow>& window);
    void showMainWindow(bool openSettings, int retry);
    void openMainWindowNotification(std::optional<bool> openSettings);
    void hideMainWindowNotification();

    BackgroundPresenceController& backgroundPresenceController();
    const std::shared_ptr<MainWindowLifecycleController>& mainWindowLifecycleController() const {
        return mainWindowLifecycleController_;
    }
    const Services& services() const { return services_; }

private:
    explicit AppDelegate(Services services);
    std::weak_ptr<AppDelegate> weakSelf() { return weak_from_this(); }
    ShellApplication& application() const { return *services_.application; }
    // Runs `body` with the delegate after `seconds`, if it still exists.
    void after(double seconds, std::function<void(AppDelegate&)> body);

    void captureMainWindowForBackgroundLaunch(int retry);
    void captureMainWindowForSplash(int retry);
    void scheduleMainWindowReveal();
    void orderSplashOut();
    void replyToApplicationShouldTerminate(bool terminate);
    void runTerminationCleanup();
    void showTerminationAlert(const std::string& failure);

    Services services_;
    bool terminationInProgress_ = false;
    bool quitConfirmed_ = false;
    bool quitBySignal_ = false;
    bool launchSettled_ = false;
    bool reopenWaiting_ = false;
    void settleLaunch();
    std::shared_ptr<ShellAlert> terminationAlert_;
    std::weak_ptr<ShellModel> model_;
    std::weak_ptr<ShellWindow> startupMainWindow_;
    std::shared_ptr<ShellWindow> startupSplashWindow_;
    std::shared_ptr<StartupSplashPresentation> startupSplashPresentation_;
    bool startupPresentationStarted_ = false;
    std::shared_ptr<MainWindowLifecycleController> mainWindowLifecycleController_;
    std::shared_ptr<BackgroundPresenceController> backgroundPresenceController_;
};

} // namespace quandrel

// From the finished launch to the main window on screen: the splash, the
// capture of the window while it is still hidden and its reveal; or, started
// in the background, the window captured and kept hidden.

#include "App/Shell/AppDelegate.hpp"

#include "App/Shell/QuandrelAppEntry.hpp"

namespace quandrel {

void AppDelegate::applicationDidFinishLaunching() {
    if (services_.installSupportReportingText) {
        services_.installSupportReportingText();
    }
    if (services_.recordAppOpened) {
        const auto epoch = services_.captureUsageEpoch ? services_.captureUsageEpoch() : std::nullopt;
        services_.recordAppOpened(epoch);
    }
    if (services_.startSoftwareUpdates) {
        services_.startSoftwareUpdates();
    }
    if (services_.observeNotification) {
        // The observers stay for the process's life; they hold the delegate weakly.
        auto onMainQueue = [weak = weakSelf()](std::function<void(AppDelegate&)> body) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            auto& queue = self->application().mainQueue();
            if (queue.isCurrent()) {
                body(*self);
                return;
            }
            queue.async([weak, body = std::move(body)] {
                if (const auto again = weak.lock()) {
                    body(*again);
                }
            });
        };
        services_.observeNotification(openMainWindowNotificationName,
                                      [onMainQueue](std::optional<bool> openSettings) {
                                          onMainQueue([openSettings](AppDelegate& self) {
                                              self.openMainWindowNotification(openSettings);
                                          });
                                      });
        services_.observeNotification(hideMainWindowNotificationName, [onMainQueue](std::optional<bool>) {
            onMainQueue([](AppDelegate& self) { self.hideMainWindowNotification(); });
        });
    }
    const auto arguments = application().arguments();
    if (QuandrelAppEntry::isBackgroundLaunch(arguments)) {
        captureMainWindowForBackgroundLaunch(0);
        return;
    }
    if (application().activationPolicy() != ActivationPolicy::regular) {
        application().setActivationPolicy(ActivationPolicy::regular);
    }
    application().activate();
    startStartupSplashPresentation();
}

void AppDelegate::captureMainWindowForBackgroundLaunch(int retry) {
    const auto window = findMainWindow();
    if (!window) {
        if (retry >= maximumRetries) {
            settleLaunch();
            return;
        }
        after(retryInterval,
              [retry](AppDelegate& self) { self.captureMainWindowForBackgroundLaunch(retry + 1); });
        return;
    }
    startupMainWindow_ = window;
    configureMainWindow(window);
    window->orderOut();
    if (const auto m = model()) {
        m->setMainWindowVisible(false);
        m->setAppInForeground(false);
    }
    if (application().activationPolicy() != ActivationPolicy::accessory) {
        application().setActivationPolicy(ActivationPolicy::accessory);
    }
    backgroundPresenceController().refresh(false);
    settleLaunch();
}

void AppDelegate::startStartupSplashPresentation() {
    if (startupPresentationStarted_) {
        return;
    }
    startupPresentationStarted_ = true;
    startupSplashPresentation_ = std::make_shared<StartupSplashPresentation>();
    startupSplashWindow_ = application().makeStartupSplashWindow(startupSplashPresentation_);
    if (startupSplashWindow_) {
        startupSplashWindow_->center();
        startupSplashWindow_->orderFront();
    }
    startupSplashPresentation_->play();
    captureMainWindowForSplash(0);
}

void AppDelegate::orderSplashOut() {
    if (startupSplashWindow_) {
        startupSplashWindow_->orderOut();
    }
}

void AppDelegate::captureMainWindowForSplash(int retry) {
    const auto window = findMainWindow();
    if (!window) {
        if (retry >= maximumRetries) {
            orderSplashOut();
            settleLaunch();
            return;
        }
        after(retryInterval,
              [retry](AppDelegate& self) { self.captureMainWindowForSplash(retry + 1); });
        return;
    }
    startupMainWindow_ = window;
    configureMainWindow(window);
    window->setAlphaValue(0);
    window->orderFront();
    scheduleMainWindowReveal();
}

void AppDelegate::scheduleMainWindowReveal() {
    after(revealDelay, [](AppDelegate& self) {
        auto window = self.startupMainWindow();
        if (!window) {
            window = self.findMainWindow();
        }
        if (!window) {
            // Nothing to reveal: the splash must not stay up for good.
            self.orderSplashOut();
            self.settleLaunch();
            return;
        }
        auto& app = self.application();
        if (app.activationPolicy() != ActivationPolicy::regular) {
            app.setActivationPolicy(ActivationPolicy::regular);
        }
        window->center();
        window->setAlphaValue(1);
        if (const auto m = self.model()) {
            m->setMainWindowVisible(true);
            m->setAppInForeground(true);
        }
        window->makeKeyAndOrderFront();
        app.activate();
        self.settleLaunch();
        self.after(splashOrderOutDelay, [](AppDelegate& again) { again.orderSplashOut(); });
    });
}

} // namespace quandrel

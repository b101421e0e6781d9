// The delegate's state, the model hand-over and the main window: lookup,
// configuration, showing and the two notifications other parts post.

#include "QuandrelMacApp/Shell/MacUnifiedAppDelegate.hpp"

#include "QuandrelMacApp/Shell/QuandrelMacAppEntry.hpp"

namespace quandrel {

std::shared_ptr<MacUnifiedAppDelegate> MacUnifiedAppDelegate::make(Services services) {
    return std::shared_ptr<MacUnifiedAppDelegate>(new MacUnifiedAppDelegate(std::move(services)));
}

MacUnifiedAppDelegate::MacUnifiedAppDelegate(Services services)
    : services_(std::move(services)),
      mainWindowLifecycleController_(
          std::make_shared<MacMainWindowLifecycleController>(services_.application)) {
    mainWindowLifecycleController_->setClosedToTrayNotice(services_.closedToTrayNotice);
}

void MacUnifiedAppDelegate::after(double seconds, std::function<void(MacUnifiedAppDelegate&)> body) {
    application().mainQueue().asyncAfter(seconds, [weak = weakSelf(), body = std::move(body)] {
        if (const auto self = weak.lock()) {
            body(*self);
        }
    });
}

MacBackgroundPresenceController& MacUnifiedAppDelegate::backgroundPresenceController() {
    if (!backgroundPresenceController_) {
        auto open = [weak = weakSelf()](bool openSettings) {
            if (const auto self = weak.lock()) {
                self->showMainWindow(openSettings, 0);
            }
        };
        auto quit = [weak = weakSelf()] {
            if (const auto self = weak.lock()) {
                self->terminate();
            }
        };
        backgroundPresenceController_ =
            services_.makeBackgroundPresence
                ? services_.makeBackgroundPresence(std::move(open), std::move(quit))
                : std::make_shared<MacBackgroundPresenceController>(std::move(open), std::move(quit));
    }
    return *backgroundPresenceController_;
}

void MacUnifiedAppDelegate::setModel(const std::shared_ptr<MacShellModel>& model) {
    model_ = model;
    backgroundPresenceController().setModel(model);
    mainWindowLifecycleController_->setModel(model);
    const auto window = findMainWindow();
    if (!window) {
        return;
    }
    configureMainWindow(window);
    if (model) {
        model->setMainWindowVisible(window->isVisible());
        model->setAppInForeground(application().isActive());
    }
}

std::shared_ptr<MacShellWindow> MacUnifiedAppDelegate::findMainWindow() const {
    for (const auto& window : application().windows()) {
        if (window == startupSplashWindow_) {
            continue;
        }
        if (window->title() == QuandrelMacAppEntry::mainWindowTitle) {
            return window;
        }
    }
    return nullptr;
}

void MacUnifiedAppDelegate::configureMainWindow(const std::shared_ptr<MacShellWindow>& window) {
    if (window->delegate() != mainWindowLifecycleController_) {
        mainWindowLifecycleController_->setWindow(window);
        window->setDelegate(mainWindowLifecycleController_);
    }
    window->configureCloseButton(services_.backgroundCloseHint, "main.window.close");
    auto& presence = backgroundPresenceController();
    presence.setMainWindow(window);
    presence.refresh(true);
}

void MacUnifiedAppDelegate::showMainWindow(bool openSettings, int retry) {
    const auto window = findMainWindow();
    if (!window) {
        if (openSettings && retry < maximumRetries) {
            after(retryInterval,
                  [retry](MacUnifiedAppDelegate& self) { self.showMainWindow(true, retry + 1); });
        }
        return;
    }
    if (application().activationPolicy() != MacActivationPolicy::regular) {
        application().setActivationPolicy(MacActivationPolicy::regular);
    }
    configureMainWindow(window);
    // Already on the screen (Settings asked for over it) it stays where it is.
    const bool onScreen = window->isVisible() && !window->isMiniaturized();
    if (window->isMiniaturized()) {
        window->deminiaturize();
    }
    // Centred every time it is shown, as at its reveal.
    if (!onScreen) {
        window->center();
    }
    if (const auto m = model()) {
        m->setMainWindowVisible(true);
        m->setAppInForeground(true);
    }
    window->makeKeyAndOrderFront();
    application().activate();
    if (openSettings) {
        application().mainQueue().async([post = services_.postNotification] {
            if (post) {
                post(openSettingsNotificationName);
            }
        });
    }
}

void MacUnifiedAppDelegate::openMainWindowNotification(std::optional<bool> openSettings) {
    showMainWindow(openSettings.value_or(false), 0);
}

void MacUnifiedAppDelegate::hideMainWindowNotification() {
    const auto window = findMainWindow();
    if (!window) {
        return;
    }
    mainWindowLifecycleController_->hideMainWindow();
    backgroundPresenceController().refresh(true);
}

} // namespace quandrel

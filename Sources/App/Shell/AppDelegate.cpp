// The delegate's state, the model hand-over and the main window: lookup,
// configuration, showing and the two notifications other parts post.

#include "App/Shell/AppDelegate.hpp"

#include "App/Shell/QuandrelAppEntry.hpp"

namespace quandrel {

std::shared_ptr<AppDelegate> AppDelegate::make(Services services) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(services)));
}

AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)),
      mainWindowLifecycleController_(
          std::make_shared<MainWindowLifecycleController>(services_.application)) {
    mainWindowLifecycleController_->setClosedToTrayNotice(services_.closedToTrayNotice);
}

void AppDelegate::after(double seconds, std::function<void(AppDelegate&)> body) {
    application().mainQueue().asyncAfter(seconds, [weak = weakSelf(), body = std::move(body)] {
        if (const auto self = weak.lock()) {
            body(*self);
        }
    });
}

BackgroundPresenceController& AppDelegate::backgroundPresenceController() {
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
                : std::make_shared<BackgroundPresenceController>(std::move(open), std::move(quit));
    }
    return *backgroundPresenceController_;
}

void AppDelegate::setModel(const std::shared_ptr<ShellModel>& model) {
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

std::shared_ptr<ShellWindow> AppDelegate::findMainWindow() const {
    for (const auto& window : application().windows()) {
        if (window == startupSplashWindow_) {
            continue;
        }
        if (window->title() == QuandrelAppEntry::mainWindowTitle) {
            return window;
        }
    }
    return nullptr;
}

void AppDelegate::configureMainWindow(const std::shared_ptr<ShellWindow>& window) {
    if (window->delegate() != mainWindowLifecycleController_) {
        mainWindowLifecycleController_->setWindow(window);
        window->setDelegate(mainWindowLifecycleController_);
    }
    window->configureCloseButton(services_.backgroundCloseHint, "main.window.close");
    auto& presence = backgroundPresenceController();
    presence.setMainWindow(window);
    presence.refresh(true);
}

void AppDelegate::showMainWindow(bool openSettings, int retry) {
    const auto window = findMainWindow();
    if (!window) {
        if (openSettings && retry < maximumRetries) {
            after(retryInterval,
                  [retry](AppDelegate& self) { self.showMainWindow(true, retry + 1); });
        }
        return;
    }
    if (application().activationPolicy() != ActivationPolicy::regular) {
        application().setActivationPolicy(ActivationPolicy::regular);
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

void AppDelegate::openMainWindowNotification(std::optional<bool> openSettings) {
    showMainWindow(openSettings.value_or(false), 0);
}

void AppDelegate::hideMainWindowNotification() {
    const auto window = findMainWindow();
    if (!window) {
        return;
    }
    mainWindowLifecycleController_->hideMainWindow();
    backgroundPresenceController().refresh(true);
}

} // namespace quandrel

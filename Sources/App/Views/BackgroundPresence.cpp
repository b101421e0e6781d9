#include "App/Views/BackgroundPresence.hpp"

#include "App/Views/CurrentDesktopWatcher.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace quandrel {

std::shared_ptr<BackgroundPresence>
BackgroundPresence::make(QtShellApplication& application, BackgroundViewBridge::Actions actions) {
    auto presence = std::make_shared<BackgroundPresence>();
    presence->statusItem = std::make_shared<StatusItem>();
    presence->popover = std::make_shared<Popover>(application, actions, presence->statusItem);
    presence->approvalPanel = std::make_shared<QtBackgroundPanel>(application, actions, true);
    presence->informationalPanel = std::make_shared<QtBackgroundPanel>(application, actions, false);
    presence->environment = std::make_shared<PresenceEnvironment>(
        [popover = std::weak_ptr<Popover>(presence->popover)] {
            if (const auto shown = popover.lock(); shown && shown->window()) {
                shown->window()->requestActivate();
            }
        });
    presence->popover->setReduceMotion([environment = std::weak_ptr<PresenceEnvironment>(
                                            presence->environment)] {
        const auto desktop = environment.lock();
        return desktop && desktop->reduceMotion();
    });
    return presence;
}

BackgroundPresenceController::Ports
BackgroundPresence::ports(platform::SerialExecutor& mainQueue) const {
    return {statusItem, popover, approvalPanel, informationalPanel, environment, &mainQueue};
}

void BackgroundPresence::watch(const std::shared_ptr<BackgroundPresenceController>& controller,
                                    QQuickWindow* mainWindow,
                                    std::shared_ptr<ShellWindow> mainWindowPort) {
    const std::weak_ptr<BackgroundPresenceController> weak = controller;
    const auto changed = [weak] {
        if (const auto self = weak.lock()) {
            self->screenEnvironmentChanged();
        }
    };
    const auto watchScreen = [changed](QScreen* screen) {
        QObject::connect(screen, &QScreen::availableGeometryChanged, screen, changed);
        QObject::connect(screen, &QScreen::geometryChanged, screen, changed);
    };
    for (QScreen* screen : QGuiApplication::screens()) {
        watchScreen(screen);
    }
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp,
                     [changed, watchScreen](QScreen* screen) {
                         watchScreen(screen);
                         changed();
                     });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, changed);
    if (mainWindow != nullptr) {
        QObject::connect(mainWindow, &QWindow::screenChanged, mainWindow,
                         [weak, port = std::weak_ptr<ShellWindow>(mainWindowPort)] {
                             if (const auto self = weak.lock()) {
                                 self->screenEnvironmentChanged(port.lock());
                             }
                         });
    }
    // A card whose height settles after it is shown is placed again.
    for (const auto& panel : {approvalPanel, informationalPanel}) {
        panel->setFittingHeightChanged([weak] {
            if (const auto self = weak.lock()) {
                self->refresh(true);
            }
        });
    }
    // Kept for the process's life, like the controller.
    static CurrentDesktopWatcher* desktopWatcher = nullptr;
    if (desktopWatcher == nullptr) {
        desktopWatcher = new CurrentDesktopWatcher([weak] {
            if (const auto self = weak.lock()) {
                self->activeSpaceChanged();
            }
        });
        qGuiApp->installNativeEventFilter(desktopWatcher);
    }
}

bool BackgroundPresence::ownsWindow(const QWindow* window) const {
    return window != nullptr && ((approvalPanel && window == approvalPanel->window()) ||
                                 (informationalPanel && window == informationalPanel->window()));
}

} // namespace quandrel

#include "QuandrelMacApp/Views/MacQtBackgroundPresence.hpp"

#include "QuandrelMacApp/Views/MacQtCurrentDesktopWatcher.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace quandrel {

std::shared_ptr<MacQtBackgroundPresence>
MacQtBackgroundPresence::make(MacQtShellApplication& application, MacBackgroundViewBridge::Actions actions) {
    auto presence = std::make_shared<MacQtBackgroundPresence>();
    presence->statusItem = std::make_shared<MacQtStatusItem>();
    presence->popover = std::make_shared<MacQtPopover>(application, actions, presence->statusItem);
    presence->approvalPanel = std::make_shared<MacQtBackgroundPanel>(application, actions, true);
    presence->informationalPanel = std::make_shared<MacQtBackgroundPanel>(application, actions, false);
    presence->environment = std::make_shared<MacQtPresenceEnvironment>(
        [popover = std::weak_ptr<MacQtPopover>(presence->popover)] {
            if (const auto shown = popover.lock(); shown && shown->window()) {
                shown->window()->requestActivate();
            }
        });
    presence->popover->setReduceMotion([environment = std::weak_ptr<MacQtPresenceEnvironment>(
                                            presence->environment)] {
        const auto desktop = environment.lock();
        return desktop && desktop->reduceMotion();
    });
    return presence;
}

MacBackgroundPresenceController::Ports
MacQtBackgroundPresence::ports(platform::SerialExecutor& mainQueue) const {
    return {statusItem, popover, approvalPanel, informationalPanel, environment, &mainQueue};
}

void MacQtBackgroundPresence::watch(const std::shared_ptr<MacBackgroundPresenceController>& controller,
                                    QQuickWindow* mainWindow,
                                    std::shared_ptr<MacShellWindow> mainWindowPort) {
    const std::weak_ptr<MacBackgroundPresenceController> weak = controller;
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
                         [weak, port = std::weak_ptr<MacShellWindow>(mainWindowPort)] {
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
    static MacQtCurrentDesktopWatcher* desktopWatcher = nullptr;
    if (desktopWatcher == nullptr) {
        desktopWatcher = new MacQtCurrentDesktopWatcher([weak] {
            if (const auto self = weak.lock()) {
                self->activeSpaceChanged();
            }
        });
        qGuiApp->installNativeEventFilter(desktopWatcher);
    }
}

bool MacQtBackgroundPresence::ownsWindow(const QWindow* window) const {
    return window != nullptr && ((approvalPanel && window == approvalPanel->window()) ||
                                 (informationalPanel && window == informationalPanel->window()));
}

} // namespace quandrel

#pragma once

// The tray presence over Qt, wired to a controller: its tray icon, popover, panels and
// desktop (one file each beside this one), and the desktop's changes that reach it.

#include "App/Shell/BackgroundPresenceController.hpp"
#include "App/Views/BackgroundViewBridge.hpp"
#include "App/Views/QtBackgroundPanel.hpp"
#include "App/Views/Popover.hpp"
#include "App/Views/PresenceEnvironment.hpp"
#include "App/Views/StatusItem.hpp"

#include <QQuickWindow>

#include <memory>

namespace quandrel {

class QtShellApplication;

// The whole presence over Qt, wired to a controller: screen changes, the main
// window's screen and the desktop switch reach it.
struct BackgroundPresence {
    std::shared_ptr<StatusItem> statusItem;
    std::shared_ptr<Popover> popover;
    std::shared_ptr<QtBackgroundPanel> approvalPanel;
    std::shared_ptr<QtBackgroundPanel> informationalPanel;
    std::shared_ptr<PresenceEnvironment> environment;

    static std::shared_ptr<BackgroundPresence> make(QtShellApplication& application,
                                                         BackgroundViewBridge::Actions actions);
    BackgroundPresenceController::Ports ports(platform::SerialExecutor& mainQueue) const;
    // Forwards the desktop's changes to `controller` for the process's life.
    void watch(const std::shared_ptr<BackgroundPresenceController>& controller, QQuickWindow* mainWindow,
               std::shared_ptr<ShellWindow> mainWindowPort);
    // Focus in a panel or the popover does not make the application active.
    bool ownsWindow(const QWindow* window) const;
};

} // namespace quandrel

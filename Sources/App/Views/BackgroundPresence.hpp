#pragma once

// The tray presence over Qt, wired to a controller: its tray icon, popover, panels and
// desktop (one file each beside this one), and the desktop's changes that reach it.

#include "QuandrelMacApp/Shell/MacBackgroundPresenceController.hpp"
#include "QuandrelMacApp/Views/MacBackgroundViewBridge.hpp"
#include "QuandrelMacApp/Views/MacQtBackgroundPanel.hpp"
#include "QuandrelMacApp/Views/MacQtPopover.hpp"
#include "QuandrelMacApp/Views/MacQtPresenceEnvironment.hpp"
#include "QuandrelMacApp/Views/MacQtStatusItem.hpp"

#include <QQuickWindow>

#include <memory>

namespace quandrel {

class MacQtShellApplication;

// The whole presence over Qt, wired to a controller: screen changes, the main
// window's screen and the desktop switch reach it.
struct MacQtBackgroundPresence {
    std::shared_ptr<MacQtStatusItem> statusItem;
    std::shared_ptr<MacQtPopover> popover;
    std::shared_ptr<MacQtBackgroundPanel> approvalPanel;
    std::shared_ptr<MacQtBackgroundPanel> informationalPanel;
    std::shared_ptr<MacQtPresenceEnvironment> environment;

    static std::shared_ptr<MacQtBackgroundPresence> make(MacQtShellApplication& application,
                                                         MacBackgroundViewBridge::Actions actions);
    MacBackgroundPresenceController::Ports ports(platform::SerialExecutor& mainQueue) const;
    // Forwards the desktop's changes to `controller` for the process's life.
    void watch(const std::shared_ptr<MacBackgroundPresenceController>& controller, QQuickWindow* mainWindow,
               std::shared_ptr<MacShellWindow> mainWindowPort);
    // Focus in a panel or the popover does not make the application active.
    bool ownsWindow(const QWindow* window) const;
};

} // namespace quandrel

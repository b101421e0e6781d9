#pragma once

// The tray presence of the application. Its least form: it keeps the model and
// the main window it is given, and `refresh` draws nothing yet.

#include "QuandrelMacApp/Shell/MacShellPorts.hpp"

#include <functional>
#include <memory>

namespace quandrel {

class MacBackgroundPresenceController {
public:
    // `openMainWindow(true)` asks for the settings as well.
    MacBackgroundPresenceController(std::function<void(bool openSettings)> openMainWindow,
                                    std::function<void()> quit)
        : openMainWindow_(std::move(openMainWindow)), quit_(std::move(quit)) {}
    virtual ~MacBackgroundPresenceController() = default;

    virtual void setModel(std::shared_ptr<MacShellModel> model) {
        model_ = std::move(model);
        refresh(true);
    }
    virtual void setMainWindow(std::weak_ptr<MacShellWindow> window) { mainWindow_ = std::move(window); }
    virtual void refresh(bool forceLayout) { (void)forceLayout; }

protected:
    std::function<void(bool)> openMainWindow_;
    std::function<void()> quit_;
    std::shared_ptr<MacShellModel> model_;
    std::weak_ptr<MacShellWindow> mainWindow_;
};

} // namespace quandrel

#pragma once

// The main window's delegate: closing only hides the window, and what the user
// can see of it is reported to the model.

#include "QuandrelMacApp/Shell/MacShellPorts.hpp"

#include <memory>
#include <string>

namespace quandrel {

class MacMainWindowLifecycleController final : public MacShellWindowDelegate {
public:
    explicit MacMainWindowLifecycleController(std::shared_ptr<MacShellApplication> application)
        : application_(std::move(application)) {}

    std::shared_ptr<MacShellModel> model() const { return model_.lock(); }
    void setModel(std::weak_ptr<MacShellModel> model) { model_ = std::move(model); }
    std::shared_ptr<MacShellWindow> window() const { return window_.lock(); }
    void setWindow(std::weak_ptr<MacShellWindow> window) { window_ = std::move(window); }

    // The close button's action; the sender is not used.
    void hideMainWindow();
    // Shown from the tray the first time the user closes the window to it.
    void setClosedToTrayNotice(std::string notice) { closedToTrayNotice_ = std::move(notice); }

    bool windowShouldClose(MacShellWindow& window) override;
    void windowEvent(MacShellWindow& window, MacWindowEvent event) override;

private:
    bool isTracked(const MacShellWindow& window) const;

    std::shared_ptr<MacShellApplication> application_;
    std::weak_ptr<MacShellModel> model_;
    std::weak_ptr<MacShellWindow> window_;
    std::string closedToTrayNotice_;
    bool closedToTrayNoticeShown_ = false;
};

} // namespace quandrel

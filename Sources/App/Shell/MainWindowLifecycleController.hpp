#pragma once

// The main window's delegate: closing only hides the window, and what the user
// can see of it is reported to the model.

#include "App/Shell/ShellPorts.hpp"

#include <memory>
#include <string>

namespace quandrel {

class MainWindowLifecycleController final : public ShellWindowDelegate {
public:
    explicit MainWindowLifecycleController(std::shared_ptr<ShellApplication> application)
        : application_(std::move(application)) {}

    std::shared_ptr<ShellModel> model() const { return model_.lock(); }
    void setModel(std::weak_ptr<ShellModel> model) { model_ = std::move(model); }
    std::shared_ptr<ShellWindow> window() const { return window_.lock(); }
    void setWindow(std::weak_ptr<ShellWindow> window) { window_ = std::move(window); }

    // The close button's action; the sender is not used.
    void hideMainWindow();
    // Shown from the tray the first time the user closes the window to it.
    void setClosedToTrayNotice(std::string notice) { closedToTrayNotice_ = std::move(notice); }

    bool windowShouldClose(ShellWindow& window) override;
    void windowEvent(ShellWindow& window, WindowEvent event) override;

private:
    bool isTracked(const ShellWindow& window) const;

    std::shared_ptr<ShellApplication> application_;
    std::weak_ptr<ShellModel> model_;
    std::weak_ptr<ShellWindow> window_;
    std::string closedToTrayNotice_;
    bool closedToTrayNoticeShown_ = false;
};

} // namespace quandrel

#include "App/Shell/MainWindowLifecycleController.hpp"

namespace quandrel {

void MainWindowLifecycleController::hideMainWindow() {
    if (const auto w = window()) {
        w->orderOut();
    }
    if (const auto m = model()) {
        m->setMainWindowVisible(false);
        m->setAppInForeground(false);
    }
}

bool MainWindowLifecycleController::windowShouldClose(ShellWindow& window) {
    // Without a tray host nothing would lead back to a hidden window (short of starting
    // the application again): it goes to the taskbar instead, and the model hears of
    // it as of any minimising.
    if (!application_->hasTrayHost()) {
        window.miniaturize();
        return false;
    }
    hideMainWindow();
    // The window manager's close button carries no hint of ours: the tray says it once.
    if (!closedToTrayNoticeShown_ && !closedToTrayNotice_.empty()) {
        closedToTrayNoticeShown_ = true;
        application_->showTrayNotice(closedToTrayNotice_);
    }
    return false;
}

bool MainWindowLifecycleController::isTracked(const ShellWindow& window) const {
    const auto tracked = window_.lock();
    return tracked && tracked.get() == &window;
}

void MainWindowLifecycleController::windowEvent(ShellWindow& window, WindowEvent event) {
    if (!isTracked(window)) {
        return;
    }
    const auto m = model();
    switch (event) {
    case WindowEvent::didBecomeKey:
    case WindowEvent::didDeminiaturize:
        if (m) {
            m->setMainWindowVisible(true);
            m->setAppInForeground(application_->isActive());
        }
        if (application_->activationPolicy() != ActivationPolicy::regular) {
            application_->setActivationPolicy(ActivationPolicy::regular);
        }
        break;
    case WindowEvent::didResignKey:
        if (m) {
            m->setAppInForeground(application_->isActive());
        }
        break;
    case WindowEvent::didMiniaturize:
        if (m) {
            m->setMainWindowVisible(false);
        }
        break;
    case WindowEvent::willClose:
        break;
    }
}

} // namespace quandrel

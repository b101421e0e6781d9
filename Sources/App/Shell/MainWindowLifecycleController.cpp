#include "QuandrelMacApp/Shell/MacMainWindowLifecycleController.hpp"

namespace quandrel {

void MacMainWindowLifecycleController::hideMainWindow() {
    if (const auto w = window()) {
        w->orderOut();
    }
    if (const auto m = model()) {
        m->setMainWindowVisible(false);
        m->setAppInForeground(false);
    }
}

bool MacMainWindowLifecycleController::windowShouldClose(MacShellWindow& window) {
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

bool MacMainWindowLifecycleController::isTracked(const MacShellWindow& window) const {
    const auto tracked = window_.lock();
    return tracked && tracked.get() == &window;
}

void MacMainWindowLifecycleController::windowEvent(MacShellWindow& window, MacWindowEvent event) {
    if (!isTracked(window)) {
        return;
    }
    const auto m = model();
    switch (event) {
    case MacWindowEvent::didBecomeKey:
    case MacWindowEvent::didDeminiaturize:
        if (m) {
            m->setMainWindowVisible(true);
            m->setAppInForeground(application_->isActive());
        }
        if (application_->activationPolicy() != MacActivationPolicy::regular) {
            application_->setActivationPolicy(MacActivationPolicy::regular);
        }
        break;
    case MacWindowEvent::didResignKey:
        if (m) {
            m->setAppInForeground(application_->isActive());
        }
        break;
    case MacWindowEvent::didMiniaturize:
        if (m) {
            m->setMainWindowVisible(false);
        }
        break;
    case MacWindowEvent::willClose:
        break;
    }
}

} // namespace quandrel

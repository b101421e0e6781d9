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

bool MacMainWindowLifecycleController::windowShouldClose(MacShellWindow&) {
    hideMainWindow();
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

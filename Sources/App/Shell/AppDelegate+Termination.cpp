// Activation facts, reopen, and the quit: it waits for the workspace teardown
// and either ends the process with the clean-exit marker or stays open with an
// alert.

#include "App/Shell/AppDelegate.hpp"

namespace quandrel {

void AppDelegate::applicationDidBecomeActive() {
    if (const auto m = model()) {
        m->setAppInForeground(true);
    }
    backgroundPresenceController().refresh(false);
}

void AppDelegate::applicationDidResignActive() {
    if (const auto m = model()) {
        m->setAppInForeground(false);
    }
    backgroundPresenceController().refresh(false);
}

void AppDelegate::applicationDidHide() {
    if (const auto m = model()) {
        m->setMainWindowVisible(false);
        m->setAppInForeground(false);
    }
}

void AppDelegate::applicationDidUnhide() {
    if (const auto m = model()) {
        const auto window = findMainWindow();
        m->setMainWindowVisible(window && window->isVisible());
        m->setAppInForeground(application().isActive());
    }
}

void AppDelegate::requestReopen() {
    if (quitConfirmed_ || terminationInProgress_) {
        return;
    }
    if (!launchSettled_) {
        reopenWaiting_ = true;
        return;
    }
    const auto window = findMainWindow();
    applicationShouldHandleReopen(window && window->isVisible());
}

void AppDelegate::settleLaunch() {
    launchSettled_ = true;
    if (reopenWaiting_) {
        reopenWaiting_ = false;
        requestReopen();
    }
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
    if (const auto m = model()) {
        m->recordReopenRequest(hasVisibleWindows);
    }
    showMainWindow(false, 0);
    return findMainWindow() == nullptr;
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    if (quitConfirmed_) {
        return TerminateReply::later;
    }
    if (terminationAlert_) {
        terminationAlert_->makeKeyAndOrderFront();
        return TerminateReply::cancel;
    }
    if (terminationInProgress_) {
        return TerminateReply::later;
    }
    terminationInProgress_ = true;
    application().mainQueue().async([self = shared_from_this()] { self->runTerminationCleanup(); });
    return TerminateReply::later;
}

void AppDelegate::terminate() {
    if (applicationShouldTerminate() == TerminateReply::now) {
        application().quit();
    }
}

void AppDelegate::terminateForSignal() {
    quitBySignal_ = true;
    if (quitConfirmed_) {
        return;
    }
    if (terminationAlert_) {
        // The person saw the failure already; the signal asks for the end regardless.
        replyToApplicationShouldTerminate(true);
        return;
    }
    terminate();
}

void AppDelegate::replyToApplicationShouldTerminate(bool terminate) {
    if (terminate && !quitConfirmed_) {
        quitConfirmed_ = true;
        application().quit();
    }
}

void AppDelegate::runTerminationCleanup() {
    const auto m = model();
    if (!m) {
        terminationInProgress_ = false;
        replyToApplicationShouldTerminate(true);
        return;
    }
    // The model calls back on the main queue; the delegate lives for the process.
    m->prepareForApplicationTermination([self = shared_from_this()](std::optional<std::string> failure) {
        self->terminationInProgress_ = false;
        if (!failure) {
            if (const auto again = self->model()) {
                again->markCleanApplicationExit();
            }
            self->replyToApplicationShouldTerminate(true);
            return;
        }
        if (self->quitBySignal_) {
            // No clean-exit marker: the next start sees what was left.
            self->replyToApplicationShouldTerminate(true);
            return;
        }
        self->replyToApplicationShouldTerminate(false);
        self->showTerminationAlert(*failure);
    });
}

void AppDelegate::showTerminationAlert(const std::string& failure) {
    const ShellAlertContent content{services_.terminationCleanupTitle, failure,
                                       services_.terminationCleanupStayOpen, true};
    auto host = application().keyWindow();
    if (!host) {
        host = findMainWindow();
    }
    // A second sheet never stacks on one already shown: the alert is modal then.
    if (host && host->hasAttachedSheet()) {
        host = nullptr;
    }
    // A port may run a modal alert to its end before it returns.
    const auto dismissed = std::make_shared<bool>(false);
    auto alert = application().runAlert(content, host, [weak = weakSelf(), dismissed] {
        *dismissed = true;
        if (const auto self = weak.lock()) {
            self->terminationAlert_ = nullptr;
        }
    });
    if (!*dismissed) {
        terminationAlert_ = std::move(alert);
    }
}

} // namespace quandrel

#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

namespace {

// The main window's title, which the owner finder looks for.
constexpr std::string_view mainWindowTitle = "Zorvalis";

} // namespace

std::shared_ptr<ShellWindow> HomeView::findOwnerWindow(const ShellApplication& application) {
    for (const auto& window : application.windows()) {
        if (window && window->title() == mainWindowTitle) {
            return window;
        }
    }
    return nullptr;
}

std::function<void()>
HomeView::betaReportAction(std::weak_ptr<SettingsWindowController> controller,
                                     std::shared_ptr<platform::SerialExecutor> mainQueue,
                                     std::function<void()> openBetaSupportReport) {
    return [controller = std::move(controller), mainQueue = std::move(mainQueue),
            open = std::move(openBetaSupportReport)] {
        if (const auto settings = controller.lock()) {
            settings->close(true);
        }
        // The report opens over the main window once the closing made it usable again.
        if (mainQueue && open) {
            mainQueue->async(open);
        }
    };
}

void HomeView::setShowsSettings(bool shows) {
    if (!settingsWindow_) {
        return;
    }
    if (!shows) {
        settingsWindow_->close(true);
        return;
    }
    // The controller shows a window that is up, leaves a pending creation alone and
    // otherwise starts one for a new generation at attempt 0.
    std::weak_ptr<ShellApplication> application = port_.application;
    auto owner = [application]() -> std::shared_ptr<ShellWindow> {
        const auto app = application.lock();
        return app ? findOwnerWindow(*app) : nullptr;
    };
    auto content = [build = port_.settingsContent, controller = std::weak_ptr(settingsWindow_),
                    mainQueue = port_.mainQueue, open = port_.openBetaSupportReport](
                       std::shared_ptr<SettingsWindowPresentation> presentation,
                       std::function<void()> onClose) -> ShellContent {
        if (!build) {
            return nullptr;
        }
        return build(std::move(presentation), std::move(onClose), betaReportAction(controller, mainQueue, open));
    };
    settingsWindow_->present(std::move(owner), std::move(content));
}

void HomeView::openSettingsFromButton() {
    // The settings pages list the pairings as the service has them now; never fails.
    std::vector<TrustedDevice> devices;
    if (port_.trustedDevices) {
        try {
            devices = port_.trustedDevices();
        } catch (const std::exception&) {
            devices.clear();
        }
    }
    if (port_.setTrustedDevices) {
        port_.setTrustedDevices(std::move(devices));
    }
    if (port_.refreshLaunchAtLoginStatus) {
        port_.refreshLaunchAtLoginStatus();
    }
    setShowsSettings(true);
}

} // namespace quandrel

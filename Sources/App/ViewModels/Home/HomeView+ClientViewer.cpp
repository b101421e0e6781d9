// The full-screen viewer: its values, which the registered features fill, and its
// window: the layer shows first, and the window the person works in changes mode
// at the next turn.

#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

namespace {

// The main window's title, which the window finder falls back to.
constexpr std::string_view mainWindowTitle = "Zorvalis";

// The full-screen layer shows only a picture being drawn.
bool pictureIsDrawn(const HomeWorkspaceInputs& inputs) {
    return inputs.viewerSnapshot && inputs.viewerSnapshot->phase == ViewerPhase::rendering &&
           inputs.viewerSnapshot->renderImage != nullptr;
}

} // namespace

ClientFullscreenViewer HomeView::clientFullscreenViewer(const WorkspaceInputs& inputs) {
    ClientFullscreenViewer viewer;
    AppFeatureList::fullscreenViewer(viewer, inputs);
    return viewer;
}

std::shared_ptr<ViewerWindow> HomeView::activeMacWindow() const {
    const auto& windows = workspacePort_.windows;
    if (windows.keyWindow) {
        if (auto key = windows.keyWindow()) {
            return key;
        }
    }
    if (windows.mainWindow) {
        if (auto main = windows.mainWindow()) {
            return main;
        }
    }
    if (windows.windows) {
        for (const auto& window : windows.windows()) {
            if (window && window->title() == mainWindowTitle) {
                return window;
            }
        }
    }
    return nullptr;
}

void HomeView::enterClientViewerFullScreen(const WorkspaceInputs& inputs) {
    if (!pictureIsDrawn(inputs)) {
        return;
    }
    isClientViewerFullScreen_ = true;
    // The layer shows first; the window changes mode at the next turn.
    auto step = [weak = std::weak_ptr<int>(lifetime_), this] {
        if (!weak.lock()) {
            return;
        }
        if (const auto window = activeMacWindow(); window && !window->isFullScreen()) {
            window->setImmersiveTitlebar(true);
            window->toggleFullScreen();
        }
    };
    if (port_.mainQueue) {
        port_.mainQueue->async(step);
    } else {
        step();
    }
}

void HomeView::leaveClientViewerFullScreen() {
    isClientViewerFullScreen_ = false;
    if (const auto window = activeMacWindow(); window && window->isFullScreen()) {
        window->setImmersiveTitlebar(false);
        window->toggleFullScreen();
        return;
    }
    if (workspacePort_.windows.windows) {
        for (const auto& window : workspacePort_.windows.windows()) {
            if (window && window->isFullScreen()) {
                window->setImmersiveTitlebar(false);
                window->toggleFullScreen();
                return;
            }
        }
    }
}

} // namespace quandrel

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacClientViewerGeometry.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

namespace {

using Phase = MacUnifiedViewerPhase;
using Geometry = MacClientViewerGeometry::Point;

// The main window's title, which the window finder falls back to.
constexpr std::string_view mainWindowTitle = "Zorvalis";

Phase viewerPhase(const MacUnifiedHomeView::WorkspaceInputs& inputs) {
    return inputs.viewerSnapshot ? inputs.viewerSnapshot->phase : Phase::unavailable;
}

bool screenIsLive(const MacUnifiedHomeView::WorkspaceInputs& inputs) {
    if (!inputs.screenSnapshot) {
        return false;
    }
    const auto phase = inputs.screenSnapshot->phase;
    return phase == MacUnifiedScreenPhase::starting || phase == MacUnifiedScreenPhase::active ||
           phase == MacUnifiedScreenPhase::degraded;
}

// This side pressed Stop screen on the share it viewed.
bool stoppedHere(const MacUnifiedHomeView::WorkspaceInputs& inputs) {
    return inputs.screenSnapshot && inputs.screenSnapshot->stoppedByViewer && !screenIsLive(inputs);
}

bool controlToolsShown(const MacUnifiedHomeView::WorkspaceInputs& inputs) {
    const auto& c = inputs.featureSnapshot.capabilities;
    return c.canRequestControl || c.canHostControl ||
           inputs.featureSnapshot.control.phase != MacUnifiedControlPhase::unavailable;
}

} // namespace

bool MacUnifiedHomeView::clientViewerIsRendering(const WorkspaceInputs& inputs) {
    return inputs.viewerSnapshot && inputs.viewerSnapshot->phase == Phase::rendering &&
           inputs.viewerSnapshot->renderImage != nullptr;
}

double MacUnifiedHomeView::clientViewerAspectRatio(const WorkspaceInputs& inputs) {
    if (!inputs.viewerSnapshot || !inputs.viewerSnapshot->renderImage) {
        return MacClientViewerGeometry::aspectRatio(0, 0);
    }
    const auto& image = inputs.viewerSnapshot->renderImage->image;
    return MacClientViewerGeometry::aspectRatio(image.width(), image.height());
}

bool MacUnifiedHomeView::clientScreenCanOpenViewer(const WorkspaceInputs& inputs) {
    if (!inputs.screenSnapshot || !inputs.screenSnapshot->offer || !screenIsLive(inputs) || !inputs.viewerSnapshot) {
        return false;
    }
    const auto phase = inputs.viewerSnapshot->phase;
    return phase == Phase::available || phase == Phase::stopped || phase == Phase::failed;
}

bool MacUnifiedHomeView::canStopClientScreen(const WorkspaceInputs& inputs) {
    return screenIsLive(inputs);
}

std::string MacUnifiedHomeView::clientViewerBadgeTitle(const WorkspaceInputs& inputs) {
    switch (viewerPhase(inputs)) {
    case Phase::unavailable:
    case Phase::stopped:
        return MacStrings::statusConnected();
    case Phase::available:
    case Phase::connecting:
    case Phase::waitingForFirstFrame:
        return MacStrings::clientViewerBadgePreparing();
    case Phase::rendering:
        return MacStrings::live();
    case Phase::failed:
        return MacStrings::clientViewerBadgeFailed();
    }
    return MacStrings::statusConnected();
}

std::string MacUnifiedHomeView::clientViewerWaitingTitle(const WorkspaceInputs& inputs) {
    switch (viewerPhase(inputs)) {
    case Phase::unavailable:
    case Phase::stopped:
        if (stoppedHere(inputs)) {
            return MacStrings::workspaceViewerStoppedByYou();
        }
        return inputs.hasDisplayedClientScreen ? MacStrings::workspaceViewerStopped()
                                               : MacStrings::workspaceViewerWaiting();
    case Phase::available:
        return MacStrings::clientViewerTitlePreparing();
    case Phase::connecting:
        return MacStrings::clientViewerTitleConnecting();
    case Phase::waitingForFirstFrame:
        return MacStrings::clientViewerTitleWaitingFirstFrame();
    case Phase::rendering:
        return MacStrings::clientViewerTitleRendering();
    case Phase::failed:
        return MacStrings::clientViewerTitleFailed();
    }
    return MacStrings::workspaceViewerWaiting();
}

std::string MacUnifiedHomeView::clientViewerWaitingDetail(const WorkspaceInputs& inputs) {
    if (inputs.viewerSnapshot && inputs.viewerSnapshot->lastError) {
        return MacUnifiedScreenOrdinaryCopy::failureDetail(
            inputs.viewerSnapshot->lastError, MacStrings::screenFailurePermissionNeeded(),
            MacStrings::screenFailureExtendDisplayUnavailable(), MacStrings::screenFailureConnectionInterrupted(),
            MacStrings::screenFailureGeneric(), MacStrings::screenFailureExtendScreenCannotGrow());
    }
    if (inputs.viewerSnapshot) {
        switch (inputs.viewerSnapshot->phase) {
        case Phase::rendering:
            return MacStrings::workspaceViewerShowing();
        case Phase::failed:
            return MacStrings::workspaceViewerRetry();
        case Phase::available:
        case Phase::connecting:
        case Phase::waitingForFirstFrame:
            return MacStrings::workspaceViewerFirstFrame();
        case Phase::unavailable:
        case Phase::stopped:
            break;
        }
    }
    if (stoppedHere(inputs)) {
        return MacStrings::workspaceViewerStoppedByYouDetail();
    }
    return inputs.hasDisplayedClientScreen ? MacStrings::workspaceViewerStillConnected()
                                           : MacStrings::workspaceViewerWaitingShare();
}

std::string MacUnifiedHomeView::viewerPeerName(const WorkspaceInputs& inputs) {
    if (inputs.workspaceSnapshot && inputs.workspaceSnapshot->peer) {
        return MacUnifiedHomeView::peerNameInSentence(*inputs.workspaceSnapshot->peer);
    }
    return MacStrings::peerFallbackName();
}

std::optional<MacClientControlButton> MacUnifiedHomeView::clientControlAction(const WorkspaceInputs& inputs) {
    if (!clientViewerIsRendering(inputs) || !controlToolsShown(inputs)) {
        return std::nullopt;
    }
    using Kind = MacClientControlButton::Kind;
    switch (inputs.featureSnapshot.control.phase) {
    case MacUnifiedControlPhase::unavailable:
    case MacUnifiedControlPhase::awaitingDecision:
        return std::nullopt;
    case MacUnifiedControlPhase::available:
    case MacUnifiedControlPhase::stopped:
    case MacUnifiedControlPhase::denied:
    case MacUnifiedControlPhase::failed:
        return MacClientControlButton{Kind::request, MacStrings::controlRequestAction(), "workspace.control.request"};
    case MacUnifiedControlPhase::pendingApproval:
        return MacClientControlButton{Kind::cancel, MacStrings::controlCancelRequest(), ""};
    case MacUnifiedControlPhase::active:
        return MacClientControlButton{Kind::stop, MacStrings::controlStop(), ""};
    }
    return std::nullopt;
}

MacClientViewerCanvas MacUnifiedHomeView::clientViewerCanvas(const WorkspaceInputs& inputs) {
    MacClientViewerCanvas canvas;
    canvas.showsPicture = inputs.viewerSnapshot && inputs.viewerSnapshot->renderImage;
    canvas.pictureRevealed = viewerPhase(inputs) == Phase::rendering || inputs.reduceMotion;
    canvas.aspectRatio = clientViewerAspectRatio(inputs);
    canvas.waitingTitle = clientViewerWaitingTitle(inputs);
    canvas.waitingDetail = clientViewerWaitingDetail(inputs);
    canvas.pictureAccessibilityLabel = MacStrings::fullscreenViewerAccessibility(viewerPeerName(inputs));
    return canvas;
}

MacClientFullscreenViewer MacUnifiedHomeView::clientFullscreenViewer(const WorkspaceInputs& inputs) {
    MacClientFullscreenViewer viewer;
    const std::string name = viewerPeerName(inputs);
    viewer.showsPicture = inputs.viewerSnapshot && inputs.viewerSnapshot->renderImage;
    viewer.pictureAccessibilityLabel = MacStrings::fullscreenViewerAccessibility(name);
    viewer.peerChip = {MacStrings::fullscreenViewerChip(name), "display"};
    viewer.displayedChip = {MacStrings::fullscreenViewerDisplayed(), "circle.fill"};
    if (controlToolsShown(inputs)) {
        viewer.controlChip = MacFullscreenChip{controlTitle(inputs), "cursorarrow"};
    }
    viewer.controlButton = clientControlAction(inputs);
    if (canStopClientScreen(inputs)) {
        viewer.stopTitle = MacStrings::screenStopButton();
    }
    viewer.exitTitle = MacStrings::exitFullScreen();
    viewer.moreTitle = MacStrings::commonMore();
    viewer.endTitle = MacStrings::endConnection();
    return viewer;
}

void MacUnifiedHomeView::performControlAction(MacClientControlButton::Kind kind) {
    switch (kind) {
    case MacClientControlButton::Kind::request:
        if (workspacePort_.requestControl) {
            workspacePort_.requestControl();
        }
        return;
    case MacClientControlButton::Kind::cancel:
    case MacClientControlButton::Kind::stop:
        if (workspacePort_.stopControl) {
            workspacePort_.stopControl();
        }
        return;
    }
}

void MacUnifiedHomeView::controlPointer(PointerPhase phase, double x, double y, double areaWidth,
                                        double areaHeight, double imageWidth, double imageHeight,
                                        const WorkspaceInputs& inputs) {
    const Geometry location{x, y};
    if (phase == PointerPhase::press) {
        gestureStart_ = {x, y};
    }
    const Geometry start = gestureStart_ ? Geometry{gestureStart_->first, gestureStart_->second} : location;
    if (phase == PointerPhase::release) {
        gestureStart_.reset();
    }
    if (inputs.featureSnapshot.control.phase != MacUnifiedControlPhase::active || !(areaWidth > 0) ||
        !(areaHeight > 0) || !inputs.hasWorkspaceService || !workspacePort_.sendControlPointer) {
        return;
    }
    const auto point =
        MacClientViewerGeometry::normalizedControlPoint(location, areaWidth, areaHeight, imageWidth, imageHeight);
    const std::string_view wire =
        phase == PointerPhase::release ? std::string_view("ended") : MacClientViewerGeometry::dragPhase(start, location);
    workspacePort_.sendControlPointer(wire, point.x, point.y);
}

std::shared_ptr<MacViewerWindow> MacUnifiedHomeView::activeMacWindow() const {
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

void MacUnifiedHomeView::enterClientViewerFullScreen(const WorkspaceInputs& inputs) {
    if (!clientViewerIsRendering(inputs)) {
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

void MacUnifiedHomeView::leaveClientViewerFullScreen() {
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

std::string MacUnifiedHomeView::controlTitle(const WorkspaceInputs& inputs) {
    switch (inputs.featureSnapshot.control.phase) {
    case MacUnifiedControlPhase::unavailable:
        return MacStrings::controlUnavailableTitle();
    case MacUnifiedControlPhase::available:
        return MacStrings::controlAvailableTitle();
    case MacUnifiedControlPhase::pendingApproval:
        return MacStrings::controlPendingTitle();
    case MacUnifiedControlPhase::awaitingDecision:
        return MacStrings::controlIncomingTitle();
    case MacUnifiedControlPhase::active:
        return MacStrings::controlActiveTitle();
    case MacUnifiedControlPhase::stopped:
        return MacStrings::controlStoppedTitle();
    case MacUnifiedControlPhase::denied:
        return MacStrings::controlDeniedTitle();
    case MacUnifiedControlPhase::failed:
        return MacStrings::controlFailedTitle();
    }
    return MacStrings::controlUnavailableTitle();
}

} // namespace quandrel

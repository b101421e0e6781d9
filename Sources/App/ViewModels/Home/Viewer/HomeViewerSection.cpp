#include "App/ViewModels/Home/Viewer/HomeViewerSection.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/ClientViewerGeometry.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

using Phase = ViewerPhase;

Phase viewerPhase(const HomeViewerSection::Inputs& inputs) {
    return inputs.viewerSnapshot ? inputs.viewerSnapshot->phase : Phase::unavailable;
}

bool screenIsLive(const HomeViewerSection::Inputs& inputs) {
    if (!inputs.screenSnapshot) {
        return false;
    }
    const auto phase = inputs.screenSnapshot->phase;
    return phase == ScreenPhase::starting || phase == ScreenPhase::active ||
           phase == ScreenPhase::degraded;
}

// This side pressed Stop screen on the share it viewed.
bool stoppedHere(const HomeViewerSection::Inputs& inputs) {
    return inputs.screenSnapshot && inputs.screenSnapshot->stoppedByViewer && !screenIsLive(inputs);
}

// The peer's display name in a first-strong isolate, for a name inside a sentence.
std::string sentencePeerName(const WorkspacePeer& peer) {
    return platform::displayNameInSentence(peer.displayName(), platform::shortIdentifier(peer.deviceID()));
}

} // namespace

bool HomeViewerSection::clientViewerIsRendering(const Inputs& inputs) {
    return inputs.viewerSnapshot && inputs.viewerSnapshot->phase == Phase::rendering &&
           inputs.viewerSnapshot->renderImage != nullptr;
}

double HomeViewerSection::clientViewerAspectRatio(const Inputs& inputs) {
    if (!inputs.viewerSnapshot || !inputs.viewerSnapshot->renderImage) {
        return ClientViewerGeometry::aspectRatio(0, 0);
    }
    const auto& image = inputs.viewerSnapshot->renderImage->image;
    return ClientViewerGeometry::aspectRatio(image.width(), image.height());
}

bool HomeViewerSection::clientScreenCanOpenViewer(const Inputs& inputs) {
    if (!inputs.screenSnapshot || !inputs.screenSnapshot->offer || !screenIsLive(inputs) || !inputs.viewerSnapshot) {
        return false;
    }
    const auto phase = inputs.viewerSnapshot->phase;
    return phase == Phase::available || phase == Phase::stopped || phase == Phase::failed;
}

bool HomeViewerSection::canStopClientScreen(const Inputs& inputs) {
    return screenIsLive(inputs);
}

std::string HomeViewerSection::clientViewerBadgeTitle(const Inputs& inputs) {
    switch (viewerPhase(inputs)) {
    case Phase::unavailable:
    case Phase::stopped:
        return Strings::statusConnected();
    case Phase::available:
    case Phase::connecting:
    case Phase::waitingForFirstFrame:
        return Strings::clientViewerBadgePreparing();
    case Phase::rendering:
        return Strings::live();
    case Phase::failed:
        return Strings::clientViewerBadgeFailed();
    }
    return Strings::statusConnected();
}

std::string HomeViewerSection::clientViewerWaitingTitle(const Inputs& inputs) {
    switch (viewerPhase(inputs)) {
    case Phase::unavailable:
    case Phase::stopped:
        if (stoppedHere(inputs)) {
            return Strings::workspaceViewerStoppedByYou();
        }
        return inputs.hasDisplayedClientScreen ? Strings::workspaceViewerStopped()
                                               : Strings::workspaceViewerWaiting();
    case Phase::available:
        return Strings::clientViewerTitlePreparing();
    case Phase::connecting:
        return Strings::clientViewerTitleConnecting();
    case Phase::waitingForFirstFrame:
        return Strings::clientViewerTitleWaitingFirstFrame();
    case Phase::rendering:
        return Strings::clientViewerTitleRendering();
    case Phase::failed:
        return Strings::clientViewerTitleFailed();
    }
    return Strings::workspaceViewerWaiting();
}

std::string HomeViewerSection::clientViewerWaitingDetail(const Inputs& inputs) {
    if (inputs.viewerSnapshot && inputs.viewerSnapshot->lastError) {
        return ScreenOrdinaryCopy::failureDetail(
            inputs.viewerSnapshot->lastError, Strings::screenFailurePermissionNeeded(),
            Strings::screenFailureExtendDisplayUnavailable(), Strings::screenFailureConnectionInterrupted(),
            Strings::screenFailureGeneric(), Strings::screenFailureExtendScreenCannotGrow());
    }
    if (inputs.viewerSnapshot) {
        switch (inputs.viewerSnapshot->phase) {
        case Phase::rendering:
            return Strings::workspaceViewerShowing();
        case Phase::failed:
            return Strings::workspaceViewerRetry();
        case Phase::available:
        case Phase::connecting:
        case Phase::waitingForFirstFrame:
            return Strings::workspaceViewerFirstFrame();
        case Phase::unavailable:
        case Phase::stopped:
            break;
        }
    }
    if (stoppedHere(inputs)) {
        return Strings::workspaceViewerStoppedByYouDetail();
    }
    return inputs.hasDisplayedClientScreen ? Strings::workspaceViewerStillConnected()
                                           : Strings::workspaceViewerWaitingShare();
}

std::string HomeViewerSection::viewerPeerName(const Inputs& inputs) {
    if (inputs.workspaceSnapshot && inputs.workspaceSnapshot->peer) {
        return sentencePeerName(*inputs.workspaceSnapshot->peer);
    }
    return Strings::peerFallbackName();
}

ClientViewerCanvas HomeViewerSection::clientViewerCanvas(const Inputs& inputs) {
    ClientViewerCanvas canvas;
    canvas.showsPicture = inputs.viewerSnapshot && inputs.viewerSnapshot->renderImage;
    canvas.pictureRevealed = viewerPhase(inputs) == Phase::rendering || inputs.reduceMotion;
    canvas.aspectRatio = clientViewerAspectRatio(inputs);
    canvas.waitingTitle = clientViewerWaitingTitle(inputs);
    canvas.waitingDetail = clientViewerWaitingDetail(inputs);
    canvas.pictureAccessibilityLabel = Strings::fullscreenViewerAccessibility(viewerPeerName(inputs));
    return canvas;
}

void HomeViewerSection::fillFullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs) {
    const std::string name = viewerPeerName(inputs);
    viewer.showsPicture = inputs.viewerSnapshot && inputs.viewerSnapshot->renderImage;
    viewer.pictureAccessibilityLabel = Strings::fullscreenViewerAccessibility(name);
    viewer.peerChip = {Strings::fullscreenViewerChip(name), "display"};
    viewer.displayedChip = {Strings::fullscreenViewerDisplayed(), "circle.fill"};
    if (canStopClientScreen(inputs)) {
        viewer.stopTitle = Strings::screenStopButton();
    }
    viewer.exitTitle = Strings::exitFullScreen();
    viewer.moreTitle = Strings::commonMore();
    viewer.endTitle = Strings::endConnection();
}

void HomeViewerSection::openViewer() const {
    if (operations_) {
        operations_->openViewer();
    }
}

void HomeViewerSection::closeViewer() const {
    if (operations_) {
        operations_->closeViewerOnDisappearance();
    }
}

bool HomeViewerSection::stopScreen(const Inputs& now) const {
    if (!canStopClientScreen(now) || !operations_) {
        return false;
    }
    operations_->stopViewedScreen();
    return true;
}

} // namespace quandrel

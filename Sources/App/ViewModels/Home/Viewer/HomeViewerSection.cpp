#include "QuandrelMacApp/ViewModels/Home/Viewer/MacHomeViewerRoom.hpp"
#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacClientViewerGeometry.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

using Phase = MacUnifiedViewerPhase;

Phase viewerPhase(const MacHomeViewerRoom::Inputs& inputs) {
    return inputs.viewerSnapshot ? inputs.viewerSnapshot->phase : Phase::unavailable;
}

bool screenIsLive(const MacHomeViewerRoom::Inputs& inputs) {
    if (!inputs.screenSnapshot) {
        return false;
    }
    const auto phase = inputs.screenSnapshot->phase;
    return phase == MacUnifiedScreenPhase::starting || phase == MacUnifiedScreenPhase::active ||
           phase == MacUnifiedScreenPhase::degraded;
}

// This side pressed Stop screen on the share it viewed.
bool stoppedHere(const MacHomeViewerRoom::Inputs& inputs) {
    return inputs.screenSnapshot && inputs.screenSnapshot->stoppedByViewer && !screenIsLive(inputs);
}

// The peer's display name in a first-strong isolate, for a name inside a sentence.
std::string sentencePeerName(const MacWorkspacePeer& peer) {
    return platform::displayNameInSentence(peer.displayName(), platform::shortIdentifier(peer.deviceID()));
}

} // namespace

bool MacHomeViewerRoom::clientViewerIsRendering(const Inputs& inputs) {
    return inputs.viewerSnapshot && inputs.viewerSnapshot->phase == Phase::rendering &&
           inputs.viewerSnapshot->renderImage != nullptr;
}

double MacHomeViewerRoom::clientViewerAspectRatio(const Inputs& inputs) {
    if (!inputs.viewerSnapshot || !inputs.viewerSnapshot->renderImage) {
        return MacClientViewerGeometry::aspectRatio(0, 0);
    }
    const auto& image = inputs.viewerSnapshot->renderImage->image;
    return MacClientViewerGeometry::aspectRatio(image.width(), image.height());
}

bool MacHomeViewerRoom::clientScreenCanOpenViewer(const Inputs& inputs) {
    if (!inputs.screenSnapshot || !inputs.screenSnapshot->offer || !screenIsLive(inputs) || !inputs.viewerSnapshot) {
        return false;
    }
    const auto phase = inputs.viewerSnapshot->phase;
    return phase == Phase::available || phase == Phase::stopped || phase == Phase::failed;
}

bool MacHomeViewerRoom::canStopClientScreen(const Inputs& inputs) {
    return screenIsLive(inputs);
}

std::string MacHomeViewerRoom::clientViewerBadgeTitle(const Inputs& inputs) {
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

std::string MacHomeViewerRoom::clientViewerWaitingTitle(const Inputs& inputs) {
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

std::string MacHomeViewerRoom::clientViewerWaitingDetail(const Inputs& inputs) {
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

std::string MacHomeViewerRoom::viewerPeerName(const Inputs& inputs) {
    if (inputs.workspaceSnapshot && inputs.workspaceSnapshot->peer) {
        return sentencePeerName(*inputs.workspaceSnapshot->peer);
    }
    return MacStrings::peerFallbackName();
}

MacClientViewerCanvas MacHomeViewerRoom::clientViewerCanvas(const Inputs& inputs) {
    MacClientViewerCanvas canvas;
    canvas.showsPicture = inputs.viewerSnapshot && inputs.viewerSnapshot->renderImage;
    canvas.pictureRevealed = viewerPhase(inputs) == Phase::rendering || inputs.reduceMotion;
    canvas.aspectRatio = clientViewerAspectRatio(inputs);
    canvas.waitingTitle = clientViewerWaitingTitle(inputs);
    canvas.waitingDetail = clientViewerWaitingDetail(inputs);
    canvas.pictureAccessibilityLabel = MacStrings::fullscreenViewerAccessibility(viewerPeerName(inputs));
    return canvas;
}

void MacHomeViewerRoom::fillFullscreenViewer(MacClientFullscreenViewer& viewer, const Inputs& inputs) {
    const std::string name = viewerPeerName(inputs);
    viewer.showsPicture = inputs.viewerSnapshot && inputs.viewerSnapshot->renderImage;
    viewer.pictureAccessibilityLabel = MacStrings::fullscreenViewerAccessibility(name);
    viewer.peerChip = {MacStrings::fullscreenViewerChip(name), "display"};
    viewer.displayedChip = {MacStrings::fullscreenViewerDisplayed(), "circle.fill"};
    if (canStopClientScreen(inputs)) {
        viewer.stopTitle = MacStrings::screenStopButton();
    }
    viewer.exitTitle = MacStrings::exitFullScreen();
    viewer.moreTitle = MacStrings::commonMore();
    viewer.endTitle = MacStrings::endConnection();
}

void MacHomeViewerRoom::openViewer() const {
    if (operations_) {
        operations_->openViewer();
    }
}

void MacHomeViewerRoom::closeViewer() const {
    if (operations_) {
        operations_->closeViewerOnDisappearance();
    }
}

bool MacHomeViewerRoom::stopScreen(const Inputs& now) const {
    if (!canStopClientScreen(now) || !operations_) {
        return false;
    }
    operations_->stopViewedScreen();
    return true;
}

} // namespace quandrel

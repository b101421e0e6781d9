#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacScreenPhasePresentation.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <algorithm>

namespace quandrel {

std::optional<MacClientCameraShare> MacUnifiedHomeView::clientCameraShare(const WorkspaceInputs& inputs) {
    const auto& workspace = inputs.workspaceSnapshot;
    if (!inputs.hasWorkspaceService || !workspace || workspace->status != MacDesktopWorkspaceStatus::active ||
        workspace->localRole != MacDesktopWorkspaceRole::client) {
        return std::nullopt;
    }
    using Phase = MacUnifiedCameraPhase;
    using Action = MacClientCameraShare::Action;
    const Phase phase = inputs.cameraSnapshot.phase;
    MacClientCameraShare share;
    if (inputs.ownCameraOperationHeld) {
        // Only a stream can be stopped; before and after one, the host has the next word.
        switch (phase) {
        case Phase::starting:
        case Phase::active:
        case Phase::paused:
            share.action = Action::stop;
            share.title = MacStrings::cameraShareOwnStop();
            share.identifier = "workspace.camera.share.stop";
            share.status = phase == Phase::starting ? MacStrings::cameraShareOwnStarting()
                           : phase == Phase::active ? MacStrings::cameraShareOwnActive()
                                                    : MacStrings::cameraShareOwnPaused();
            break;
        case Phase::stopped:
            share.status = MacStrings::cameraShareOwnStopping();
            break;
        case Phase::failed:
            share.status = MacStrings::cameraShareOwnFailed();
            break;
        default:
            share.status = MacStrings::cameraShareOwnWaiting();
            break;
        }
        return share;
    }
    const auto hostWords =
        workspace->endpoint ? workspace->endpoint->capabilities() : std::vector<std::string>{};
    if (!inputs.ownCameraAvailable ||
        std::find(hostWords.begin(), hostWords.end(),
                  ProtocolConstants::Capabilities::cameraVirtualReceive) == hostWords.end()) {
        return std::nullopt;
    }
    share.action = Action::share;
    share.title = MacStrings::cameraShareOwn();
    share.identifier = "workspace.camera.share";
    if (phase == Phase::denied) {
        share.status = MacStrings::cameraShareOwnDenied();
    } else if (phase == Phase::failed && !inputs.cameraSnapshot.reasonCode) {
        share.status = MacStrings::cameraShareOwnFailed(); // this end could not start it
    } else if (phase == Phase::stopped || phase == Phase::failed) {
        share.status = MacStrings::cameraShareOwnEnded();
    }
    return share;
}

MacClientWorkspacePage MacUnifiedHomeView::clientWorkspaceMain(const MacDesktopWorkspaceSnapshot& workspace,
                                                               const WorkspaceInputs& inputs) const {
    // In a sentence: an isolate keeps a right-to-left name from moving the words around it.
    const std::string name =
        workspace.peer ? MacUnifiedHomeView::peerNameInSentence(*workspace.peer) : MacStrings::nearbyDevice();
    const bool rendering = MacHomeViewerRoom::clientViewerIsRendering(inputs);
    MacClientWorkspacePage page;
    page.eyebrow = MacStrings::viewer();
    const auto& row = rendering ? homePlaceOfUseText::viewingPeer : homePlaceOfUseText::peerConnected;
    page.title = MacStrings::fill(row.key, row.english, {name});
    page.detail = MacScreenPhasePresentation::clientPageDetail(inputs.viewerSnapshot, rendering);

    page.pillIcon = "statusDot";
    page.pillColor = "green";
    if (inputs.viewerSnapshot) {
        switch (inputs.viewerSnapshot->phase) {
        case MacUnifiedViewerPhase::available:
        case MacUnifiedViewerPhase::connecting:
        case MacUnifiedViewerPhase::waitingForFirstFrame:
            page.pillIcon = "clock";
            page.pillColor = "orange";
            break;
        case MacUnifiedViewerPhase::failed:
            page.pillIcon = "warning";
            page.pillColor = "orange";
            break;
        case MacUnifiedViewerPhase::unavailable:
        case MacUnifiedViewerPhase::rendering:
        case MacUnifiedViewerPhase::stopped:
            break;
        }
    }
    page.pillTitle = MacHomeViewerRoom::clientViewerBadgeTitle(inputs);
    page.canvas = MacHomeViewerRoom::clientViewerCanvas(inputs);

    if (rendering) {
        page.viewerButton = MacClientViewerButton{MacClientViewerButton::Kind::fullScreen, MacStrings::fullScreen(),
                                                  "screen.fullscreen"};
    } else if (MacHomeViewerRoom::clientScreenCanOpenViewer(inputs)) {
        page.viewerButton = MacClientViewerButton{MacClientViewerButton::Kind::reopen, MacStrings::reopenScreen(), ""};
    }
    page.controlButton = MacHomeControlRoom::clientControlAction(inputs);
    if (MacHomeViewerRoom::canStopClientScreen(inputs)) {
        page.stopTitle = MacStrings::screenStopButton();
    }
    page.cameraShare = clientCameraShare(inputs);
    page.endTitle = MacStrings::endConnection();
    return page;
}

} // namespace quandrel

#include "QuandrelMacApp/ViewModels/Home/Viewer/MacHomeViewerPlace.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacScreenPhasePresentation.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"

namespace quandrel {

namespace {

bool activeClient(const MacHomeWorkspaceInputs& inputs) {
    const auto& snapshot = inputs.workspaceSnapshot;
    return snapshot && snapshot->status == MacDesktopWorkspaceStatus::active &&
           snapshot->localRole == MacDesktopWorkspaceRole::client;
}

} // namespace

void MacHomeViewerPlace::clientPage(MacClientWorkspacePage& page, const Inputs& inputs) {
    // In a sentence: an isolate keeps a right-to-left name from moving the words around it.
    const auto& workspace = inputs.workspaceSnapshot;
    const std::string name =
        workspace && workspace->peer
            ? platform::displayNameInSentence(workspace->peer->displayName(),
                                              platform::shortIdentifier(workspace->peer->deviceID()))
            : MacStrings::nearbyDevice();
    const bool rendering = MacHomeViewerRoom::clientViewerIsRendering(inputs);
    page.eyebrow = MacStrings::viewer();
    const auto& row = rendering ? homePlaceOfUseText::viewingPeer : homePlaceOfUseText::peerConnected;
    page.title = MacStrings::text(row, {name});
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
        page.viewerButton = MacClientViewerButton{MacClientViewerButton::Kind::fullScreen,
                                                  MacStrings::fullScreen(), "screen.fullscreen"};
    } else if (MacHomeViewerRoom::clientScreenCanOpenViewer(inputs)) {
        page.viewerButton =
            MacClientViewerButton{MacClientViewerButton::Kind::reopen, MacStrings::reopenScreen(), ""};
    }
    if (MacHomeViewerRoom::canStopClientScreen(inputs)) {
        page.stopTitle = MacStrings::screenStopButton();
    }
}

void MacHomeViewerPlace::fullscreenViewer(MacClientFullscreenViewer& viewer, const Inputs& inputs) {
    MacHomeViewerRoom::fillFullscreenViewer(viewer, inputs);
}

bool MacHomeViewerPlace::press(std::string_view action, const Inputs& inputs) {
    if (action == "reopen") {
        // While the picture is drawn the button is the full screen's, the home's layer.
        if (MacHomeViewerRoom::clientViewerIsRendering(inputs) ||
            !MacHomeViewerRoom::clientScreenCanOpenViewer(inputs)) {
            return false;
        }
        viewer_.openViewer();
        return true;
    }
    if (action == "stop") {
        return viewer_.stopScreen(inputs);
    }
    return false;
}

bool MacHomeViewerPlace::react(const MacHomeReaction& reaction, const Inputs& inputs) {
    using Moment = MacHomeReaction::Moment;
    switch (reaction.moment) {
    case Moment::read: {
        std::optional<std::string> now;
        if (inputs.screenSnapshot && inputs.screenSnapshot->offer) {
            now = inputs.screenSnapshot->offer->screenOperationID;
        }
        const auto before = std::exchange(seenScreenOperationID_, now);
        // Once per new offer, as client of an active workspace; the first read only records.
        if (!reaction.first && now && now != before && activeClient(inputs)) {
            viewer_.openViewer();
        }
        return false;
    }
    case Moment::disappeared:
        if (inputs.workspaceSnapshot &&
            inputs.workspaceSnapshot->localRole == MacDesktopWorkspaceRole::client &&
            inputs.hasWorkspaceService) {
            viewer_.closeViewer();
        }
        return false;
    case Moment::appeared:
        if (activeClient(inputs) && inputs.hasWorkspaceService && inputs.viewerSnapshot &&
            inputs.viewerSnapshot->phase == MacUnifiedViewerPhase::available &&
            MacHomeViewerRoom::clientScreenCanOpenViewer(inputs)) {
            viewer_.openViewer();
        }
        return false;
    }
    return false;
}

} // namespace quandrel

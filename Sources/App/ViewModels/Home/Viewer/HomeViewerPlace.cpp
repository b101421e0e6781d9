#include "App/ViewModels/Home/Viewer/HomeViewerPlace.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Presentation/Home/ScreenPhasePresentation.hpp"
#include "App/Text/Strings.hpp"
#include "App/Text/StringsCatalogue.hpp"

namespace quandrel {

namespace {

bool activeClient(const HomeWorkspaceInputs& inputs) {
    const auto& snapshot = inputs.workspaceSnapshot;
    return snapshot && snapshot->status == DesktopWorkspaceStatus::active &&
           snapshot->localRole == DesktopWorkspaceRole::client;
}

} // namespace

void HomeViewerPlace::clientPage(ClientWorkspacePage& page, const Inputs& inputs) {
    // In a sentence: an isolate keeps a right-to-left name from moving the words around it.
    const auto& workspace = inputs.workspaceSnapshot;
    const std::string name =
        workspace && workspace->peer
            ? platform::displayNameInSentence(workspace->peer->displayName(),
                                              platform::shortIdentifier(workspace->peer->deviceID()))
            : Strings::nearbyDevice();
    const bool rendering = HomeViewerSection::clientViewerIsRendering(inputs);
    page.eyebrow = Strings::viewer();
    const auto& row = rendering ? homePlaceOfUseText::viewingPeer : homePlaceOfUseText::peerConnected;
    page.title = Strings::text(row, {name});
    page.detail = ScreenPhasePresentation::clientPageDetail(inputs.viewerSnapshot, rendering);

    page.pillIcon = "statusDot";
    page.pillColor = "green";
    if (inputs.viewerSnapshot) {
        switch (inputs.viewerSnapshot->phase) {
        case ViewerPhase::available:
        case ViewerPhase::connecting:
        case ViewerPhase::waitingForFirstFrame:
            page.pillIcon = "clock";
            page.pillColor = "orange";
            break;
        case ViewerPhase::failed:
            page.pillIcon = "warning";
            page.pillColor = "orange";
            break;
        case ViewerPhase::unavailable:
        case ViewerPhase::rendering:
        case ViewerPhase::stopped:
            break;
        }
    }
    page.pillTitle = HomeViewerSection::clientViewerBadgeTitle(inputs);
    page.canvas = HomeViewerSection::clientViewerCanvas(inputs);

    if (rendering) {
        page.viewerButton = ClientViewerButton{ClientViewerButton::Kind::fullScreen,
                                                  Strings::fullScreen(), "screen.fullscreen"};
    } else if (HomeViewerSection::clientScreenCanOpenViewer(inputs)) {
        page.viewerButton =
            ClientViewerButton{ClientViewerButton::Kind::reopen, Strings::reopenScreen(), ""};
    }
    if (HomeViewerSection::canStopClientScreen(inputs)) {
        page.stopTitle = Strings::screenStopButton();
    }
}

void HomeViewerPlace::fullscreenViewer(ClientFullscreenViewer& viewer, const Inputs& inputs) {
    HomeViewerSection::fillFullscreenViewer(viewer, inputs);
}

bool HomeViewerPlace::press(std::string_view action, const Inputs& inputs) {
    if (action == "reopen") {
        // While the picture is drawn the button is the full screen's, the home's layer.
        if (HomeViewerSection::clientViewerIsRendering(inputs) ||
            !HomeViewerSection::clientScreenCanOpenViewer(inputs)) {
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

bool HomeViewerPlace::react(const HomeReaction& reaction, const Inputs& inputs) {
    using Moment = HomeReaction::Moment;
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
            inputs.workspaceSnapshot->localRole == DesktopWorkspaceRole::client &&
            inputs.hasWorkspaceService) {
            viewer_.closeViewer();
        }
        return false;
    case Moment::appeared:
        if (activeClient(inputs) && inputs.hasWorkspaceService && inputs.viewerSnapshot &&
            inputs.viewerSnapshot->phase == ViewerPhase::available &&
            HomeViewerSection::clientScreenCanOpenViewer(inputs)) {
            viewer_.openViewer();
        }
        return false;
    }
    return false;
}

} // namespace quandrel

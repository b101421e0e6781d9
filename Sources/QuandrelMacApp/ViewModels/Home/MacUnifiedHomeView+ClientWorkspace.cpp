#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Presentation/Home/MacScreenPhasePresentation.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/Text/MacStringsCatalogue.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

MacClientWorkspacePage MacUnifiedHomeView::clientWorkspaceMain(const MacDesktopWorkspaceSnapshot& workspace,
                                                               const WorkspaceInputs& inputs) const {
    // In a sentence: an isolate keeps a right-to-left name from moving the words around it.
    const std::string name =
        workspace.peer ? MacUnifiedHomeView::peerNameInSentence(*workspace.peer) : MacStrings::nearbyDevice();
    const bool rendering = MacHomeViewerRoom::clientViewerIsRendering(inputs);
    MacClientWorkspacePage page;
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
        page.viewerButton = MacClientViewerButton{MacClientViewerButton::Kind::fullScreen, MacStrings::fullScreen(),
                                                  "screen.fullscreen"};
    } else if (MacHomeViewerRoom::clientScreenCanOpenViewer(inputs)) {
        page.viewerButton = MacClientViewerButton{MacClientViewerButton::Kind::reopen, MacStrings::reopenScreen(), ""};
    }
    if (MacHomeViewerRoom::canStopClientScreen(inputs)) {
        page.stopTitle = MacStrings::screenStopButton();
    }
    page.endTitle = MacStrings::endConnection();
    MacAppFeatureList::clientPage(page, inputs);
    return page;
}

} // namespace quandrel

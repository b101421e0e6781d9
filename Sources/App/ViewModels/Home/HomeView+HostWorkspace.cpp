#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

namespace quandrel {

bool MacUnifiedHomeView::cameraStreamIsScreen(const WorkspaceInputs& inputs) {
    // An idle camera may keep the kind of an earlier stream.
    if (inputs.cameraSnapshot.phase == MacUnifiedCameraPhase::idle) {
        return false;
    }
    return inputs.cameraSnapshot.sourceKind == CameraSourceKind::screen;
}

std::optional<MacWorkspaceAttention> MacUnifiedHomeView::workspaceAttention(const MacDesktopWorkspaceSnapshot& workspace,
                                                                            const WorkspaceInputs& inputs) {
    const auto& features = inputs.featureSnapshot;
    return MacWorkspaceAttentionResolver::topmost({workspace.localRole, features.control.phase, features.files.phase,
                                                   features.clipboard.phase, inputs.cameraSnapshot.phase});
}

MacHostReceiveCard MacUnifiedHomeView::hostReceiveCard(const WorkspaceInputs& inputs) const {
    MacHostReceiveCard card;
    card.heading = MacStrings::phoneScreenTitle();
    card.detail = MacStrings::phoneScreenSubtitle();
    card.status = MacStrings::phoneScreenIdle();
    card.statusDetail = MacStrings::phoneScreenHint();
    card.exclusiveNote = MacStrings::phoneScreenExclusive();
    // A registered place's continuation under the arriving stream (the camera's).
    MacAppFeatureList::hostContinuation(*this, card, inputs);
    return card;
}

MacHostWorkspacePage MacUnifiedHomeView::hostWorkspaceMain(const MacDesktopWorkspaceSnapshot&,
                                                           const WorkspaceInputs& inputs) const {
    MacHostWorkspacePage page;
    page.title = MacStrings::screenSharing();
    page.fadeOnly = inputs.reduceMotion;
    MacAppFeatureList::hostPage(page, inputs);
    page.receive = hostReceiveCard(inputs);
    return page;
}

bool MacUnifiedHomeView::pressHostPage(std::string_view feature, std::string_view action,
                                       const MacHostWorkspacePage& built) {
    MacHomeHostPress press;
    if (!MacAppFeatureList::hostPageAction(*this, feature, action, built, press)) {
        return false;
    }
    if (press.showsConfirmation) {
        showsWindowReturnConfirmation_ = *press.showsConfirmation;
    }
    return true;
}

} // namespace quandrel

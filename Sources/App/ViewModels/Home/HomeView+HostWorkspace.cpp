#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

namespace quandrel {

bool HomeView::cameraStreamIsScreen(const WorkspaceInputs& inputs) {
    // An idle camera may keep the kind of an earlier stream.
    if (inputs.cameraSnapshot.phase == CameraPhase::idle) {
        return false;
    }
    return inputs.cameraSnapshot.sourceKind == CameraSourceKind::screen;
}

std::optional<WorkspaceAttention> HomeView::workspaceAttention(const DesktopWorkspaceSnapshot& workspace,
                                                                            const WorkspaceInputs& inputs) {
    const auto& features = inputs.featureSnapshot;
    return WorkspaceAttentionResolver::topmost({workspace.localRole, features.control.phase, features.files.phase,
                                                   features.clipboard.phase, inputs.cameraSnapshot.phase});
}

HostReceiveCard HomeView::hostReceiveCard(const WorkspaceInputs& inputs) const {
    HostReceiveCard card;
    card.heading = Strings::phoneScreenTitle();
    card.detail = Strings::phoneScreenSubtitle();
    card.status = Strings::phoneScreenIdle();
    card.statusDetail = Strings::phoneScreenHint();
    card.exclusiveNote = Strings::phoneScreenExclusive();
    // A registered place's continuation under the arriving stream (the camera's).
    AppFeatureList::hostContinuation(*this, card, inputs);
    return card;
}

HostWorkspacePage HomeView::hostWorkspaceMain(const DesktopWorkspaceSnapshot&,
                                                           const WorkspaceInputs& inputs) const {
    HostWorkspacePage page;
    page.title = Strings::screenSharing();
    page.fadeOnly = inputs.reduceMotion;
    AppFeatureList::hostPage(page, inputs);
    page.receive = hostReceiveCard(inputs);
    return page;
}

bool HomeView::pressHostPage(std::string_view feature, std::string_view action,
                                       const HostWorkspacePage& built) {
    HomeHostPress press;
    if (!AppFeatureList::hostPageAction(*this, feature, action, built, press)) {
        return false;
    }
    if (press.showsConfirmation) {
        showsWindowReturnConfirmation_ = *press.showsConfirmation;
    }
    return true;
}

} // namespace quandrel

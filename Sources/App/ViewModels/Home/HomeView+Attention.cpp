// Whether something in the workspace waits for the user (the status pill's
// attention), and the one-line list of the tools.

#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"
#include "Workspace/Presentation/WorkspaceAttention.hpp"

namespace quandrel {

HomeSheetState HomeView::toolState(const WorkspaceInputs& workspace) {
    HomeSheetState state;
    state.workspaceSnapshot = workspace.workspaceSnapshot;
    state.featureSnapshot = workspace.featureSnapshot;
    state.cameraSnapshot = workspace.cameraSnapshot;
    state.hasWorkspaceService = workspace.hasWorkspaceService;
    state.peerCameraSourceCapabilities = workspace.cameraSourceCapabilities;
    return state;
}

bool HomeView::hasPendingAttention(const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                             const FeatureSnapshot& features,
                                             const CameraSnapshot& camera) {
    if (!workspace) {
        return false;
    }
    return WorkspaceAttentionResolver::topmost({workspace->localRole, features.control.phase,
                                                   features.files.phase, features.clipboard.phase,
                                                   camera.phase})
        .has_value();
}

bool HomeView::hasPendingAttention(const Inputs& inputs) {
    if (!inputs.sheets) {
        return false; // the sheets' facts not read yet
    }
    const auto& state = *inputs.sheets;
    return hasPendingAttention(state.workspaceSnapshot, state.featureSnapshot, state.cameraSnapshot);
}

std::string HomeView::capabilitySummary(const WorkspaceInputs& workspace) {
    const auto state = toolState(workspace);
    std::string summary = Strings::capabilityScreen();
    const auto add = [&summary](const std::string& entry) { summary += " · " + entry; };
    if (hasControlTools(state)) {
        add(Strings::workspaceControl());
    }
    if (hasSignatureTools(state)) {
        add(Strings::signaturePad());
    }
    if (hasFileTools(state)) {
        add(Strings::capabilityFiles());
    }
    if (hasClipboardTools(state)) {
        add(Strings::workspaceClipboard());
    }
    return summary;
}

} // namespace quandrel

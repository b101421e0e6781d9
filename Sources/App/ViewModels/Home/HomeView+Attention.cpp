// Whether something in the workspace waits for the user (the status pill's
// attention), and the one-line list of the tools.

#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"
#include "QuandrelMacUnified/Presentation/MacWorkspaceAttention.hpp"

namespace quandrel {

MacHomeSheetState MacUnifiedHomeView::toolState(const WorkspaceInputs& workspace) {
    MacHomeSheetState state;
    state.workspaceSnapshot = workspace.workspaceSnapshot;
    state.featureSnapshot = workspace.featureSnapshot;
    state.cameraSnapshot = workspace.cameraSnapshot;
    state.hasWorkspaceService = workspace.hasWorkspaceService;
    state.peerCameraSourceCapabilities = workspace.cameraSourceCapabilities;
    return state;
}

bool MacUnifiedHomeView::hasPendingAttention(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
                                             const MacUnifiedFeatureSnapshot& features,
                                             const MacUnifiedCameraSnapshot& camera) {
    if (!workspace) {
        return false;
    }
    return MacWorkspaceAttentionResolver::topmost({workspace->localRole, features.control.phase,
                                                   features.files.phase, features.clipboard.phase,
                                                   camera.phase})
        .has_value();
}

bool MacUnifiedHomeView::hasPendingAttention(const Inputs& inputs) {
    if (!inputs.sheets) {
        return false; // the sheets' facts not read yet
    }
    const auto& state = *inputs.sheets;
    return hasPendingAttention(state.workspaceSnapshot, state.featureSnapshot, state.cameraSnapshot);
}

std::string MacUnifiedHomeView::capabilitySummary(const WorkspaceInputs& workspace) {
    const auto state = toolState(workspace);
    std::string summary = MacStrings::capabilityScreen();
    const auto add = [&summary](const std::string& entry) { summary += " · " + entry; };
    if (hasControlTools(state)) {
        add(MacStrings::workspaceControl());
    }
    if (hasSignatureTools(state)) {
        add(MacStrings::signaturePad());
    }
    if (hasFileTools(state)) {
        add(MacStrings::capabilityFiles());
    }
    if (hasClipboardTools(state)) {
        add(MacStrings::workspaceClipboard());
    }
    return summary;
}

} // namespace quandrel

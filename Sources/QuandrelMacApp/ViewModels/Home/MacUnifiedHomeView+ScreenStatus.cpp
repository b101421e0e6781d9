// The share card's title and detail, whether something in the workspace waits for
// the user (the status pill's attention), and the one-line list of the tools.

#include "QuandrelMacApp/Presentation/Home/MacScreenStatusText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"
#include "QuandrelMacUnified/Workspace/MacWorkspaceAttention.hpp"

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

std::string MacUnifiedHomeView::screenStatusTitle(const WorkspaceInputs& workspace) {
    return MacScreenStatusText::title(workspace.screenSnapshot);
}

std::string MacUnifiedHomeView::screenStatusDetail(const WorkspaceInputs& workspace,
                                                   bool canStartHostScreen) {
    const bool host = workspace.workspaceSnapshot &&
                      workspace.workspaceSnapshot->localRole == MacDesktopWorkspaceRole::host;
    const bool cannotShare = !workspace.hasWorkspaceService || !canStartHostScreen;
    if (host && !cannotShare && workspace.screenSnapshot && workspace.screenSnapshot->stoppedByViewer &&
        workspace.screenSnapshot->phase == MacUnifiedScreenPhase::stopped &&
        !workspace.screenSnapshot->lastError) {
        return MacStrings::screenDetailStoppedByViewer();
    }
    return MacScreenStatusText::detail(workspace.screenSnapshot, host && cannotShare);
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

#pragma once

// The model's facts the workspace pages read, captured before evaluating: the
// home view and its feature rooms read the same capture.

#include "QuandrelMacUnified/Camera/MacUnifiedCameraExtensionManager.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentation.hpp"
#include "QuandrelMacUnified/Presentation/MacShareLiveness.hpp"
#include "QuandrelMacUnified/Viewer/MacUnifiedViewer.hpp"
#include "QuandrelMacUnified/Workspace/WorkspaceContracts.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct MacHomeWorkspaceInputs {
    std::optional<MacDesktopWorkspaceSnapshot> workspaceSnapshot;
    bool broadcastControlInterrupted = false;
    std::optional<MacUnifiedViewerSnapshot> viewerSnapshot;
    std::optional<MacUnifiedScreenSnapshot> screenSnapshot;
    MacUnifiedFeatureSnapshot featureSnapshot = MacUnifiedFeatureSnapshot::inactive();
    bool hasDisplayedClientScreen = false;
    bool hasWorkspaceService = false;
    MacUnifiedCameraSnapshot cameraSnapshot = MacUnifiedCameraSnapshot::idle();
    MacUnifiedCameraExtensionSnapshot cameraExtensionSnapshot;
    std::optional<MacBackgroundApprovalPresentation> approval; // the background presentation's
    bool cameraCanChoosePurpose = false;
    bool cameraUsesDirectOutput = false; // false without a service
    std::vector<std::string> cameraSourceCapabilities; // empty without a service
    bool ownCameraAvailable = false;                   // this computer has a camera to offer
    bool ownCameraOperationHeld = false;               // a camera operation of this workspace is current
    bool supportReportOpen = false;
    bool reduceMotion = false;
    // ---- Host screen (P) ----
    bool canStartHostScreen = false;              // false without a service
    bool incomingMediaBlocksHostScreen = false;   // false without a service
    std::vector<MacUnifiedScreenMode> availableScreenModes; // empty without a service
    // Why Extend is missing from them; nothing is told without a service.
    MacUnifiedExtendSupport extendSupport = MacUnifiedExtendSupport::switchedOff;
    MacShareLivenessDecision shareLiveness = MacShareLivenessDecision::hidden();
    // The two-way screen settings as they read now.
    MacUnifiedScreenMode screenModeBinding = MacUnifiedScreenMode::mirror;
    MacUnifiedScreenResolution screenResolutionBinding{1920, 1080};
};

} // namespace quandrel

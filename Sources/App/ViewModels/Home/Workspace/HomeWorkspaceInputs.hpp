#pragma once

// The model's facts the workspace pages read, captured before evaluating: the
// home view and its feature sections read the same capture.

#include "Workspace/Camera/CameraExtensionManager.hpp"
#include "Workspace/Connectivity/WorkspaceService.hpp"
#include "Workspace/Presentation/BackgroundPresentation.hpp"
#include "Workspace/Presentation/ShareLiveness.hpp"
#include "Workspace/Viewer/Viewer.hpp"
#include "Workspace/Workspace/WorkspaceContracts.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel {

struct HomeWorkspaceInputs {
    std::optional<DesktopWorkspaceSnapshot> workspaceSnapshot;
    bool broadcastControlInterrupted = false;
    std::optional<ViewerSnapshot> viewerSnapshot;
    std::optional<ScreenSnapshot> screenSnapshot;
    FeatureSnapshot featureSnapshot = FeatureSnapshot::inactive();
    bool hasDisplayedClientScreen = false;
    bool hasWorkspaceService = false;
    CameraSnapshot cameraSnapshot = CameraSnapshot::idle();
    CameraExtensionSnapshot cameraExtensionSnapshot;
    std::optional<BackgroundApprovalPresentation> approval; // the background presentation's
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
    std::vector<ScreenMode> availableScreenModes; // empty without a service
    // Why Extend is missing from them; nothing is told without a service.
    ExtendSupport extendSupport = ExtendSupport::switchedOff;
    ShareLivenessDecision shareLiveness = ShareLivenessDecision::hidden();
    // The two-way screen settings as they read now.
    ScreenMode screenModeBinding = ScreenMode::mirror;
    ScreenResolution screenResolutionBinding{1920, 1080};
};

} // namespace quandrel

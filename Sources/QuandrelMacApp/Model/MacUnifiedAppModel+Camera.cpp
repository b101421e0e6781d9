// The camera operations: showing the picture (the casting window in direct
// output, else a camera viewer application), pause, resume and stop, and the
// two settings pages the camera depends on. Each refusal is one notice.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Presentation/Kit/MacCameraPurposePicker.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacUnified/Camera/MacUnifiedCameraControl.hpp"

#include "Platform/Camera/Camera.hpp"

namespace quandrel {

namespace {

constexpr std::string_view cameraExtensionSettingsAddress =
    "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
constexpr std::string_view cameraPrivacySettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";

} // namespace

void MacUnifiedAppModel::chooseCameraPurpose(bool direct) {
    checkExecutor();
    if (const auto value = MacCameraPurposePicker::choice(cameraCanChoosePurpose(), cameraCanUseVirtual(), direct)) {
        setCameraUseDirectView(*value);
    }
}

bool MacUnifiedAppModel::showCastingWindowAgain() {
    return castingWindow_ && castingWindow_->showAgain();
}

void MacUnifiedAppModel::openCameraViewer() {
    if (on(cameraSnapshot_).phase != MacUnifiedCameraPhase::active) {
        return;
    }
    if (workspaceService_ && workspaceService_->cameraUsesDirectOutput()) {
        const bool shown = showCastingWindowAgain();
        recordAppRow("app", "camera_direct_view_show", shown ? "active" : "not_active", {});
        return;
    }
    if (!environment_.launchApplication(environment_.cameraViewerDesktopIDs)) {
        publish(notice_, MacStrings::cameraOpenViewerFailed());
    }
}

void MacUnifiedAppModel::stopCamera(const std::optional<MacBackgroundExactOwner>& expectedOwner) {
    if (!matchesCurrentActivityOwner(MacBackgroundActivityKind::camera, expectedOwner)) {
        return;
    }
    if (!workspaceService_ || !workspaceService_->stopCamera("user_stop")) {
        publish(notice_, MacStrings::noticeCameraOperationInactive());
    }
}

void MacUnifiedAppModel::pauseCamera() {
    checkExecutor();
    if (!workspaceService_ || !workspaceService_->pauseCamera()) {
        publish(notice_, MacStrings::noticeCameraPauseUnavailable());
    }
}

void MacUnifiedAppModel::resumeCamera() {
    checkExecutor();
    if (!workspaceService_ || !workspaceService_->resumeCamera()) {
        publish(notice_, MacStrings::noticeCameraResumeFailed());
    }
}

void MacUnifiedAppModel::decideCameraApproval(const MacBackgroundApprovalPresentation& approval,
                                              bool allowed) {
    (void)decideBackgroundApproval(approval, allowed);
}

void MacUnifiedAppModel::refreshCameraExtension() {
    if (const auto& manager = cameraExtensionManager()) {
        manager->refresh();
    }
}

int MacUnifiedAppModel::cameraAuthorizationStatus() const {
    if (environment_.facts.cameraAuthorizationStatus) {
        return environment_.facts.cameraAuthorizationStatus();
    }
    if (workspaceService_) {
        return static_cast<int>(workspaceService_->cameraSource()->source()->authorizationStatus());
    }
    return static_cast<int>(platform::V4L2CameraBackend().authorizationStatus());
}

std::string MacUnifiedAppModel::cameraPermissionWord() const {
    switch (cameraAuthorizationStatus()) {
    case 0:
        return "not_determined";
    case 1:
        return "restricted";
    case 2:
        return "denied";
    case 3:
        return "allowed";
    default:
        return "unknown";
    }
}

void MacUnifiedAppModel::refreshOwnCamera() {
    publish(ownCameraAvailable_,
            workspaceService_ && workspaceService_->cameraSource()->source()->hasCamera());
}

void MacUnifiedAppModel::shareOwnCamera() {
    checkExecutor();
    if (!workspaceService_) {
        publish(notice_, MacStrings::noticeCameraShareUnavailable());
        return;
    }
    try {
        (void)workspaceService_->requestCamera(1280, 720, 30);
    } catch (const MacUnifiedCameraControlError& error) {
        using Case = MacUnifiedCameraControlError::Case;
        switch (error.kind) {
        case Case::screenOwnsMedia:
            publish(notice_, MacStrings::noticeCameraShareScreenBusy());
            return;
        case Case::operationAlreadyOwned:
            publish(notice_, MacStrings::noticeCameraShareBusy());
            return;
        default:
            publish(notice_, MacStrings::noticeCameraShareUnavailable());
            return;
        }
    } catch (const std::exception& error) {
        environment_.systemLog.error(std::string("camera request not sent: ") + error.what());
        publish(notice_, MacStrings::noticeCameraShareSendFailed());
    }
}

void MacUnifiedAppModel::openCameraExtensionSettings() {
    checkExecutor();
    if (!environment_.openSystemSettings(cameraExtensionSettingsAddress)) {
        publish(notice_, MacStrings::cameraExtensionOpenSettingsFailed());
    }
}

void MacUnifiedAppModel::openCameraPrivacySettings() {
    publish(cameraPermissionRecoveryPresented_, false);
    if (!environment_.openSystemSettings(cameraPrivacySettingsAddress)) {
        publish(notice_, MacStrings::cameraSettingsOpenFailed());
        return;
    }
    recordAppRow("app", "camera_permission_recovery", "settings_opened",
                 {{"camera_permission_state", cameraPermissionWord()}});
}

} // namespace quandrel

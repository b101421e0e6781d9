// What the model keeps of the camera: the purpose choice, the casting window, the
// camera's permission, this computer's own camera and the two settings pages the
// camera depends on (the operations are the camera's port). Each refusal is one notice.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "QuandrelMacApp/Presentation/Kit/MacCameraPurposePicker.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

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

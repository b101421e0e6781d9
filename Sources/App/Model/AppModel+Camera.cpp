// What the model keeps of the camera: the purpose choice, the casting window, the
// camera's permission, this computer's own camera and the two settings pages the
// camera depends on (the operations are the camera's port). Each refusal is one notice.

#include "App/Model/AppModel.hpp"

#include "App/Presentation/Kit/CameraPurposePicker.hpp"
#include "App/Text/Strings.hpp"

#include "Platform/Camera/Camera.hpp"

namespace quandrel {

namespace {

constexpr std::string_view cameraExtensionSettingsAddress =
    "x-apple.systempreferences:com.apple.LoginItems-Settings.extension";
constexpr std::string_view cameraPrivacySettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Camera";

} // namespace

void AppModel::chooseCameraPurpose(bool direct) {
    checkExecutor();
    if (const auto value = CameraPurposePicker::choice(cameraCanChoosePurpose(), cameraCanUseVirtual(), direct)) {
        setCameraUseDirectView(*value);
    }
}

bool AppModel::showCastingWindowAgain() {
    return castingWindow_ && castingWindow_->showAgain();
}

void AppModel::refreshCameraExtension() {
    if (const auto& manager = cameraExtensionManager()) {
        manager->refresh();
    }
}

int AppModel::cameraAuthorizationStatus() const {
    if (environment_.facts.cameraAuthorizationStatus) {
        return environment_.facts.cameraAuthorizationStatus();
    }
    if (workspaceService_) {
        return static_cast<int>(workspaceService_->cameraSource()->source()->authorizationStatus());
    }
    return static_cast<int>(platform::V4L2CameraBackend().authorizationStatus());
}

std::string AppModel::cameraPermissionWord() const {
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

void AppModel::refreshOwnCamera() {
    publish(ownCameraAvailable_,
            workspaceService_ && workspaceService_->cameraSource()->source()->hasCamera());
}

void AppModel::openCameraExtensionSettings() {
    checkExecutor();
    if (!environment_.openSystemSettings(cameraExtensionSettingsAddress)) {
        publish(notice_, Strings::cameraExtensionOpenSettingsFailed());
    }
}

void AppModel::openCameraPrivacySettings() {
    publish(cameraPermissionRecoveryPresented_, false);
    if (!environment_.openSystemSettings(cameraPrivacySettingsAddress)) {
        publish(notice_, Strings::cameraSettingsOpenFailed());
        return;
    }
    recordAppRow("app", "camera_permission_recovery", "settings_opened",
                 {{"camera_permission_state", cameraPermissionWord()}});
}

} // namespace quandrel

#pragma once

// The virtual camera row of the App page: one table over the shown phase and
// readiness (the last settled status while a check runs), and the guards the
// row's actions apply to the live phase.

#include "App/Presentation/Kit/CameraExtensionSettingsStatus.hpp"

#include <string>

namespace quandrel {

struct SettingsCameraExtensionRow {
    bool refreshing = false; // the row is disabled
    std::string stateWord;
    bool stateIsReady = false; // green
    std::string purpose;
    std::string detail;
    bool showsEnable = false;
    bool showsOpenSettings = false;
    bool showsCheckAgain = false;

    bool operator==(const SettingsCameraExtensionRow&) const = default;
};

bool settingsCameraAllReady(const CameraReceiverReadiness& readiness);
std::string cameraExtensionDetailText(const CameraExtensionSettingsStatus& status);
SettingsCameraExtensionRow settingsCameraExtensionRow(const CameraExtensionSettingsPresentation& remembered,
                                                            const CameraExtensionSettingsStatus& live);

// What the row's buttons may do in the live status.
bool settingsCameraCheckAgainRefreshes(const CameraExtensionSettingsStatus& live);
bool settingsCameraMayActivate(const CameraExtensionSettingsStatus& live);
bool settingsCameraMayOpenSettings(const CameraExtensionSettingsStatus& live);

} // namespace quandrel

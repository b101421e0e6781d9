#pragma once

// The virtual camera row of the App page: one table over the shown phase and
// readiness (the last settled status while a check runs), and the guards the
// row's actions apply to the live phase.

#include "QuandrelMacApp/Presentation/Kit/MacCameraExtensionSettingsStatus.hpp"

#include <string>

namespace quandrel {

struct MacSettingsCameraExtensionRow {
    bool refreshing = false; // the row is disabled
    std::string stateWord;
    bool stateIsReady = false; // green
    std::string purpose;
    std::string detail;
    bool showsEnable = false;
    bool showsOpenSettings = false;
    bool showsCheckAgain = false;

    bool operator==(const MacSettingsCameraExtensionRow&) const = default;
};

bool macSettingsCameraAllReady(const MacUnifiedCameraReceiverReadiness& readiness);
std::string cameraExtensionDetailText(const MacCameraExtensionSettingsStatus& status);
MacSettingsCameraExtensionRow macSettingsCameraExtensionRow(const MacCameraExtensionSettingsPresentation& remembered,
                                                            const MacCameraExtensionSettingsStatus& live);

// What the row's buttons may do in the live status.
bool macSettingsCameraCheckAgainRefreshes(const MacCameraExtensionSettingsStatus& live);
bool macSettingsCameraMayActivate(const MacCameraExtensionSettingsStatus& live);
bool macSettingsCameraMayOpenSettings(const MacCameraExtensionSettingsStatus& live);

} // namespace quandrel

#include "QuandrelMacApp/Presentation/Settings/MacSettingsCameraExtensionRow.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

using Phase = MacUnifiedCameraExtensionPhase;

bool macSettingsCameraAllReady(const MacUnifiedCameraReceiverReadiness& r) {
    return r.extensionEmbedded && r.systemExtensionApproved && r.appGroupAvailable && r.networkReceiverReady &&
           r.sinkStreamReady;
}

std::string cameraExtensionDetailText(const MacCameraExtensionSettingsStatus& status) {
    switch (status.phase) {
    case Phase::notEmbedded:
        return MacStrings::cameraExtensionNotEmbeddedDetail();
    case Phase::checking:
        return MacStrings::cameraExtensionCheckingDetail();
    case Phase::mustMoveToApplications:
        return MacStrings::cameraExtensionMoveDetail();
    case Phase::needsActivation:
        return MacStrings::cameraExtensionActivationDetail();
    case Phase::awaitingApproval:
        return MacStrings::cameraExtensionAwaitingApprovalDetail();
    case Phase::enabled:
        if (!status.readiness.appGroupAvailable) {
            return MacStrings::cameraExtensionEntitlementDetail();
        }
        if (macSettingsCameraAllReady(status.readiness)) {
            return MacStrings::cameraExtensionReadyDetail();
        }
        if (status.readiness.sinkStreamReady) {
            return MacStrings::cameraExtensionReceiverDetail();
        }
        return MacStrings::cameraExtensionSinkNotReady();
    case Phase::failed:
        return MacStrings::cameraExtensionFailedDetail();
    }
    return {};
}

MacSettingsCameraExtensionRow macSettingsCameraExtensionRow(const MacCameraExtensionSettingsPresentation& remembered,
                                                            const MacCameraExtensionSettingsStatus& live) {
    const auto shown = remembered.shownStatus(live).status;
    const bool ready = macSettingsCameraAllReady(shown.readiness);
    MacSettingsCameraExtensionRow row;
    row.refreshing = live.isChecking();
    if (row.refreshing) {
        row.stateWord = MacStrings::cameraExtensionRefreshing();
    } else {
        row.stateWord = ready ? MacStrings::cameraExtensionReady() : MacStrings::cameraExtensionNotReady();
    }
    row.stateIsReady = ready && !row.refreshing;
    row.purpose = MacStrings::settingsPermissionVirtualCameraPurpose();
    row.detail = shown.phase == Phase::needsActivation ? MacStrings::settingsPermissionVirtualCameraInstall()
                                                       : cameraExtensionDetailText(shown);
    switch (shown.phase) {
    case Phase::notEmbedded:
    case Phase::checking:
        break;
    case Phase::mustMoveToApplications:
        row.showsCheckAgain = true;
        break;
    case Phase::needsActivation:
    case Phase::failed:
        row.showsEnable = true;
        break;
    case Phase::awaitingApproval:
        row.showsOpenSettings = true;
        row.showsCheckAgain = true;
        break;
    case Phase::enabled:
        row.showsCheckAgain = !ready;
        break;
    }
    return row;
}

bool macSettingsCameraCheckAgainRefreshes(const MacCameraExtensionSettingsStatus& live) {
    switch (live.phase) {
    case Phase::mustMoveToApplications:
    case Phase::awaitingApproval:
        return true;
    case Phase::enabled:
        return !macSettingsCameraAllReady(live.readiness);
    default:
        return false;
    }
}

bool macSettingsCameraMayActivate(const MacCameraExtensionSettingsStatus& live) {
    return live.phase == Phase::needsActivation || live.phase == Phase::failed;
}

bool macSettingsCameraMayOpenSettings(const MacCameraExtensionSettingsStatus& live) {
    return live.phase == Phase::awaitingApproval;
}

} // namespace quandrel

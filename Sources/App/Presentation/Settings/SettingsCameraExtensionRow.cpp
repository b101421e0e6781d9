#include "QuandrelMacApp/Presentation/Settings/MacSettingsCameraExtensionRow.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

using Phase = MacUnifiedCameraExtensionPhase;

bool macSettingsCameraAllReady(const MacUnifiedCameraReceiverReadiness& r) {
    return r.extensionEmbedded && r.systemExtensionApproved && r.appGroupAvailable && r.networkReceiverReady &&
           r.sinkStreamReady;
}

namespace {

// Ready to receive, but no loopback device for video applications to read.
bool withoutLoopbackDevice(MacUnifiedCameraOutputDevice device) {
    return device == MacUnifiedCameraOutputDevice::moduleMissing ||
           device == MacUnifiedCameraOutputDevice::moduleUnavailable ||
           device == MacUnifiedCameraOutputDevice::notFound;
}

} // namespace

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
            // Ready to receive; whether video applications see it is the loopback module's part.
            switch (status.outputDevice) {
            case MacUnifiedCameraOutputDevice::moduleMissing:
                return MacStrings::cameraExtensionLoopbackMissingDetail();
            case MacUnifiedCameraOutputDevice::moduleUnavailable:
                return MacStrings::cameraExtensionLoopbackUnavailableDetail();
            case MacUnifiedCameraOutputDevice::notFound:
                return MacStrings::cameraExtensionLoopbackNotFoundDetail();
            case MacUnifiedCameraOutputDevice::open:
            case MacUnifiedCameraOutputDevice::unknown:
                break;
            }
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
    // Never "Ready" for a camera video applications cannot see.
    const bool ready = macSettingsCameraAllReady(shown.readiness) && !withoutLoopbackDevice(shown.outputDevice);
    MacSettingsCameraExtensionRow row;
    row.refreshing = live.isChecking();
    if (row.refreshing) {
        row.stateWord = MacStrings::cameraExtensionRefreshing();
    } else {
        row.stateWord = ready ? MacStrings::cameraExtensionReady() : MacStrings::cameraExtensionNotReady();
    }
    row.stateIsReady = ready && !row.refreshing;
    // The purpose tells how to pick the camera in a meeting app: not while the row says
    // those apps cannot see it.
    if (!withoutLoopbackDevice(shown.outputDevice)) {
        row.purpose = MacStrings::settingsPermissionVirtualCameraPurpose();
    }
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
        // Checking again after loading the loopback module lets the camera open its device.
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
        return !macSettingsCameraAllReady(live.readiness) || withoutLoopbackDevice(live.outputDevice);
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

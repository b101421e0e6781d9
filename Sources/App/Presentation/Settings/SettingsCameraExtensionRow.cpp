#include "App/Presentation/Settings/SettingsCameraExtensionRow.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

using Phase = CameraExtensionPhase;

bool settingsCameraAllReady(const CameraReceiverReadiness& r) {
    return r.extensionEmbedded && r.systemExtensionApproved && r.appGroupAvailable && r.networkReceiverReady &&
           r.sinkStreamReady;
}

namespace {

// Ready to receive, but no loopback device for video applications to read.
bool withoutLoopbackDevice(CameraOutputDevice device) {
    return device == CameraOutputDevice::moduleMissing ||
           device == CameraOutputDevice::moduleUnavailable ||
           device == CameraOutputDevice::notFound;
}

} // namespace

std::string cameraExtensionDetailText(const CameraExtensionSettingsStatus& status) {
    switch (status.phase) {
    case Phase::notEmbedded:
        return Strings::cameraExtensionNotEmbeddedDetail();
    case Phase::checking:
        return Strings::cameraExtensionCheckingDetail();
    case Phase::mustMoveToApplications:
        return Strings::cameraExtensionMoveDetail();
    case Phase::needsActivation:
        return Strings::cameraExtensionActivationDetail();
    case Phase::awaitingApproval:
        return Strings::cameraExtensionAwaitingApprovalDetail();
    case Phase::enabled:
        if (!status.readiness.appGroupAvailable) {
            return Strings::cameraExtensionEntitlementDetail();
        }
        if (settingsCameraAllReady(status.readiness)) {
            // Ready to receive; whether video applications see it is the loopback module's part.
            switch (status.outputDevice) {
            case CameraOutputDevice::moduleMissing:
                return Strings::cameraExtensionLoopbackMissingDetail();
            case CameraOutputDevice::moduleUnavailable:
                return Strings::cameraExtensionLoopbackUnavailableDetail();
            case CameraOutputDevice::notFound:
                return Strings::cameraExtensionLoopbackNotFoundDetail();
            case CameraOutputDevice::open:
            case CameraOutputDevice::unknown:
                break;
            }
            return Strings::cameraExtensionReadyDetail();
        }
        if (status.readiness.sinkStreamReady) {
            return Strings::cameraExtensionReceiverDetail();
        }
        return Strings::cameraExtensionSinkNotReady();
    case Phase::failed:
        return Strings::cameraExtensionFailedDetail();
    }
    return {};
}

SettingsCameraExtensionRow settingsCameraExtensionRow(const CameraExtensionSettingsPresentation& remembered,
                                                            const CameraExtensionSettingsStatus& live) {
    const auto shown = remembered.shownStatus(live).status;
    // Never "Ready" for a camera video applications cannot see.
    const bool ready = settingsCameraAllReady(shown.readiness) && !withoutLoopbackDevice(shown.outputDevice);
    SettingsCameraExtensionRow row;
    row.refreshing = live.isChecking();
    if (row.refreshing) {
        row.stateWord = Strings::cameraExtensionRefreshing();
    } else {
        row.stateWord = ready ? Strings::cameraExtensionReady() : Strings::cameraExtensionNotReady();
    }
    row.stateIsReady = ready && !row.refreshing;
    // The purpose tells how to pick the camera in a meeting app: not while the row says
    // those apps cannot see it.
    if (!withoutLoopbackDevice(shown.outputDevice)) {
        row.purpose = Strings::settingsPermissionVirtualCameraPurpose();
    }
    row.detail = shown.phase == Phase::needsActivation ? Strings::settingsPermissionVirtualCameraInstall()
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

bool settingsCameraCheckAgainRefreshes(const CameraExtensionSettingsStatus& live) {
    switch (live.phase) {
    case Phase::mustMoveToApplications:
    case Phase::awaitingApproval:
        return true;
    case Phase::enabled:
        return !settingsCameraAllReady(live.readiness) || withoutLoopbackDevice(live.outputDevice);
    default:
        return false;
    }
}

bool settingsCameraMayActivate(const CameraExtensionSettingsStatus& live) {
    return live.phase == Phase::needsActivation || live.phase == Phase::failed;
}

bool settingsCameraMayOpenSettings(const CameraExtensionSettingsStatus& live) {
    return live.phase == Phase::awaitingApproval;
}

} // namespace quandrel

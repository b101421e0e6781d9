#include "QuandrelMacApp/ViewModels/Home/Camera/MacHomeCameraRoom.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

namespace {

using CameraPhase = MacUnifiedCameraPhase;
using Button = MacCameraIntentButton;

std::optional<MacWorkspaceLease> currentLease(const MacHomeWorkspaceInputs& inputs) {
    return inputs.workspaceSnapshot ? inputs.workspaceSnapshot->lease() : std::nullopt;
}

bool extensionReady(const MacHomeWorkspaceInputs& inputs) {
    const auto& r = inputs.cameraExtensionSnapshot.readiness;
    return r.extensionEmbedded && r.systemExtensionApproved && r.appGroupAvailable &&
           r.networkReceiverReady && r.sinkStreamReady;
}

const MacBackgroundApprovalPresentation* cameraApproval(const MacHomeWorkspaceInputs& inputs) {
    if (inputs.approval && inputs.approval->kind == MacBackgroundApprovalKind::camera) {
        return &*inputs.approval;
    }
    return nullptr;
}

bool userCancelled(const MacUnifiedCameraSnapshot& snapshot) {
    return snapshot.reasonCode && *snapshot.reasonCode == "user_cancel";
}

} // namespace

std::string_view toString(MacCameraIntentButton::Action action) {
    switch (action) {
    case Button::Action::openSettings:
        return "openSettings";
    case Button::Action::allow:
        return "allow";
    case Button::Action::deny:
        return "deny";
    case Button::Action::resume:
        return "resume";
    case Button::Action::stop:
        return "stop";
    case Button::Action::openViewer:
        return "openViewer";
    case Button::Action::pause:
        return "pause";
    }
    return "stop";
}

MacUnifiedCameraSnapshot MacHomeCameraRoom::cameraPageSnapshot(const MacHomeWorkspaceInputs& inputs) const {
    return pagePresentation_.displayed(inputs.cameraSnapshot, currentLease(inputs));
}

std::string MacHomeCameraRoom::cameraTaskTitle(const MacHomeWorkspaceInputs& inputs) {
    if (inputs.workspaceSnapshot && inputs.workspaceSnapshot->peer) {
        const auto platform = inputs.workspaceSnapshot->peer->platform();
        if (platform == MacWorkspacePlatform::iPadOS || platform == MacWorkspacePlatform::android) {
            return MacStrings::cameraTab();
        }
    }
    return MacStrings::cameraTitle();
}

std::string MacHomeCameraRoom::cameraIntentContinuationTitle(const MacHomeWorkspaceInputs& inputs) const {
    const auto p = cameraPageSnapshot(inputs);
    if (p.phase == CameraPhase::requested) {
        if (const auto* approval = cameraApproval(inputs)) {
            return MacStrings::askCameraTitle(
                platform::displayNameInSentence(approval->peerDisplayName, MacStrings::nearbyDevice()),
                approval->cameraSourceKind);
        }
    }
    switch (p.phase) {
    case CameraPhase::failed:
        return MacStrings::cameraDisconnectedTitle();
    case CameraPhase::denied:
        return MacStrings::cameraDeniedTitle();
    case CameraPhase::stopped:
        return userCancelled(p) ? MacStrings::cameraCancelledTitle() : MacStrings::cameraStoppedTitle();
    default:
        return MacStrings::cameraContinuationTitle();
    }
}

std::string MacHomeCameraRoom::cameraIntentContinuationDetail(const MacHomeWorkspaceInputs& inputs) const {
    const auto p = cameraPageSnapshot(inputs);
    switch (p.phase) {
    case CameraPhase::failed:
        return MacStrings::cameraDisconnectedDetail();
    case CameraPhase::denied:
        return MacStrings::cameraDeniedDetail();
    case CameraPhase::stopped:
        return userCancelled(p) ? MacStrings::cameraCancelledDetail() : MacStrings::cameraStoppedDetail();
    case CameraPhase::idle:
        return MacStrings::cameraContinuationWaiting();
    default:
        break;
    }
    if (inputs.cameraCanChoosePurpose) {
        return MacStrings::castingPurpose();
    }
    if (inputs.hasWorkspaceService && inputs.cameraUsesDirectOutput) {
        return p.phase == CameraPhase::active ? MacStrings::castingActive() : MacStrings::castingWaiting();
    }
    if (extensionReady(inputs)) {
        switch (p.phase) {
        case CameraPhase::requested:
            return cameraApproval(inputs) ? MacStrings::askCameraDetail()
                                          : MacStrings::cameraContinuationRequested();
        case CameraPhase::starting:
            return MacStrings::cameraContinuationStarting();
        case CameraPhase::active:
            return MacStrings::cameraContinuationActive();
        default:
            return MacStrings::cameraContinuationPaused();
        }
    }
    const auto& extension = inputs.cameraExtensionSnapshot;
    if (extension.phase == MacUnifiedCameraExtensionPhase::awaitingApproval) {
        return MacStrings::cameraExtensionAwaitingApprovalDetail();
    }
    if (extension.phase == MacUnifiedCameraExtensionPhase::enabled && extension.readiness.appGroupAvailable &&
        !extension.readiness.sinkStreamReady) {
        return MacStrings::cameraExtensionSinkNotReady();
    }
    return MacStrings::cameraContinuationExtensionNotReady();
}

std::optional<MacCameraIntentActions>
MacHomeCameraRoom::cameraIntentContinuationActions(const MacHomeWorkspaceInputs& inputs) {
    const bool directOutput = inputs.hasWorkspaceService && inputs.cameraUsesDirectOutput;
    const std::vector<std::string> capabilities =
        inputs.hasWorkspaceService ? inputs.cameraSourceCapabilities : std::vector<std::string>{};
    MacCameraIntentActions actions;
    if (!extensionReady(inputs) &&
        !MacUnifiedCameraToolsPolicy::canWatchDirectly(inputs.workspaceSnapshot, capabilities) &&
        !inputs.cameraCanChoosePurpose && !directOutput) {
        actions.buttons.push_back({Button::Action::openSettings, MacStrings::cameraContinuationOpenSettings(),
                                   "primary", "camera.intent.settings"});
        return actions;
    }
    const auto& c = inputs.cameraSnapshot;
    switch (c.phase) {
    case CameraPhase::requested:
        actions.showsPurposePicker = true;
        actions.approval = inputs.approval;
        actions.buttons.push_back(
            {Button::Action::allow, MacStrings::cameraAllow(c.sourceKind), "primary", "camera.intent.allow"});
        actions.buttons.push_back(
            {Button::Action::deny, MacStrings::commonDeny(), "danger", "camera.intent.deny"});
        return actions;
    case CameraPhase::paused:
        actions.buttons.push_back(
            {Button::Action::resume, MacStrings::cameraResume(), "primary", "camera.intent.resume"});
        actions.buttons.push_back(
            {Button::Action::stop, MacStrings::cameraStop(), "danger", "camera.intent.stop"});
        return actions;
    case CameraPhase::starting:
    case CameraPhase::active:
        if (c.phase == CameraPhase::active) {
            actions.buttons.push_back(
                {Button::Action::openViewer,
                 directOutput ? MacStrings::castingOpen() : MacStrings::cameraOpenViewer(), "primary",
                 "camera.intent.openViewer"});
            actions.buttons.push_back(
                {Button::Action::pause, MacStrings::cameraPause(), "secondary", "camera.intent.pause"});
        }
        actions.buttons.push_back(
            {Button::Action::stop, MacStrings::cameraStop(), "danger", "camera.intent.stop"});
        return actions;
    default:
        return std::nullopt;
    }
}

void MacHomeCameraRoom::workspaceTabChanged(const MacHomeWorkspaceInputs& inputs) {
    pagePresentation_.leaveOrEnterPage(inputs.cameraSnapshot, currentLease(inputs));
}

bool MacHomeCameraRoom::perform(MacCameraIntentButton::Action action,
                                const MacCameraIntentActions& built) const {
    // The settings window opens even without the model.
    if (!operations_) {
        return action == Button::Action::openSettings;
    }
    switch (action) {
    case Button::Action::openSettings:
        operations_->refreshCameraExtension();
        return true;
    case Button::Action::allow:
    case Button::Action::deny:
        // Only the camera approval the row was built with.
        if (built.approval && built.approval->kind == MacBackgroundApprovalKind::camera) {
            operations_->decideCameraApproval(*built.approval, action == Button::Action::allow);
        }
        return false;
    case Button::Action::resume:
        operations_->resumeCamera();
        return false;
    case Button::Action::stop:
        operations_->stopCamera(std::nullopt);
        return false;
    case Button::Action::openViewer:
        operations_->openCameraViewer();
        return false;
    case Button::Action::pause:
        operations_->pauseCamera();
        return false;
    }
    return false;
}

} // namespace quandrel

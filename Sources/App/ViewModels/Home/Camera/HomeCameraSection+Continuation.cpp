#include "App/ViewModels/Home/Camera/HomeCameraSection.hpp"

#include "Platform/Text/DisplayText.hpp"
#include "App/Text/Strings.hpp"

namespace quandrel {

namespace {

using Button = CameraIntentButton;

std::optional<WorkspaceLease> currentLease(const HomeWorkspaceInputs& inputs) {
    return inputs.workspaceSnapshot ? inputs.workspaceSnapshot->lease() : std::nullopt;
}

bool extensionReady(const HomeWorkspaceInputs& inputs) {
    const auto& r = inputs.cameraExtensionSnapshot.readiness;
    return r.extensionEmbedded && r.systemExtensionApproved && r.appGroupAvailable &&
           r.networkReceiverReady && r.sinkStreamReady;
}

const BackgroundApprovalPresentation* cameraApproval(const HomeWorkspaceInputs& inputs) {
    if (inputs.approval && inputs.approval->kind == BackgroundApprovalKind::camera) {
        return &*inputs.approval;
    }
    return nullptr;
}

bool userCancelled(const CameraSnapshot& snapshot) {
    return snapshot.reasonCode && *snapshot.reasonCode == "user_cancel";
}

} // namespace

std::string_view toString(CameraIntentButton::Action action) {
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

CameraSnapshot HomeCameraSection::cameraPageSnapshot(const HomeWorkspaceInputs& inputs) const {
    return pagePresentation_.displayed(inputs.cameraSnapshot, currentLease(inputs));
}

std::string HomeCameraSection::cameraTaskTitle(const HomeWorkspaceInputs& inputs) {
    if (inputs.workspaceSnapshot && inputs.workspaceSnapshot->peer) {
        const auto platform = inputs.workspaceSnapshot->peer->platform();
        if (platform == WorkspacePlatform::iPadOS || platform == WorkspacePlatform::android) {
            return Strings::cameraTab();
        }
    }
    return Strings::cameraTitle();
}

std::string HomeCameraSection::cameraIntentContinuationTitle(const HomeWorkspaceInputs& inputs) const {
    const auto p = cameraPageSnapshot(inputs);
    if (p.phase == CameraPhase::requested) {
        if (const auto* approval = cameraApproval(inputs)) {
            return Strings::askCameraTitle(
                platform::displayNameInSentence(approval->peerDisplayName, Strings::nearbyDevice()),
                approval->cameraSourceKind);
        }
    }
    switch (p.phase) {
    case CameraPhase::failed:
        return Strings::cameraDisconnectedTitle();
    case CameraPhase::denied:
        return Strings::cameraDeniedTitle();
    case CameraPhase::stopped:
        return userCancelled(p) ? Strings::cameraCancelledTitle() : Strings::cameraStoppedTitle();
    default:
        return Strings::cameraContinuationTitle();
    }
}

std::string HomeCameraSection::cameraIntentContinuationDetail(const HomeWorkspaceInputs& inputs) const {
    const auto p = cameraPageSnapshot(inputs);
    switch (p.phase) {
    case CameraPhase::failed:
        return Strings::cameraDisconnectedDetail();
    case CameraPhase::denied:
        return Strings::cameraDeniedDetail();
    case CameraPhase::stopped:
        return userCancelled(p) ? Strings::cameraCancelledDetail() : Strings::cameraStoppedDetail();
    case CameraPhase::idle:
        return Strings::cameraContinuationWaiting();
    default:
        break;
    }
    if (inputs.cameraCanChoosePurpose) {
        return Strings::castingPurpose();
    }
    if (inputs.hasWorkspaceService && inputs.cameraUsesDirectOutput) {
        return p.phase == CameraPhase::active ? Strings::castingActive() : Strings::castingWaiting();
    }
    if (extensionReady(inputs)) {
        switch (p.phase) {
        case CameraPhase::requested:
            return cameraApproval(inputs) ? Strings::askCameraDetail()
                                          : Strings::cameraContinuationRequested();
        case CameraPhase::starting:
            return Strings::cameraContinuationStarting();
        case CameraPhase::active:
            return Strings::cameraContinuationActive();
        default:
            return Strings::cameraContinuationPaused();
        }
    }
    const auto& extension = inputs.cameraExtensionSnapshot;
    if (extension.phase == CameraExtensionPhase::awaitingApproval) {
        return Strings::cameraExtensionAwaitingApprovalDetail();
    }
    if (extension.phase == CameraExtensionPhase::enabled && extension.readiness.appGroupAvailable &&
        !extension.readiness.sinkStreamReady) {
        return Strings::cameraExtensionSinkNotReady();
    }
    return Strings::cameraContinuationExtensionNotReady();
}

std::optional<CameraIntentActions>
HomeCameraSection::cameraIntentContinuationActions(const HomeWorkspaceInputs& inputs) {
    const bool directOutput = inputs.hasWorkspaceService && inputs.cameraUsesDirectOutput;
    const std::vector<std::string> capabilities =
        inputs.hasWorkspaceService ? inputs.cameraSourceCapabilities : std::vector<std::string>{};
    CameraIntentActions actions;
    if (!extensionReady(inputs) &&
        !CameraToolsPolicy::canWatchDirectly(inputs.workspaceSnapshot, capabilities) &&
        !inputs.cameraCanChoosePurpose && !directOutput) {
        actions.buttons.push_back({Button::Action::openSettings, Strings::cameraContinuationOpenSettings(),
                                   "primary", "camera.intent.settings"});
        return actions;
    }
    const auto& c = inputs.cameraSnapshot;
    switch (c.phase) {
    case CameraPhase::requested:
        actions.showsPurposePicker = true;
        actions.approval = inputs.approval;
        actions.buttons.push_back(
            {Button::Action::allow, Strings::cameraAllow(c.sourceKind), "primary", "camera.intent.allow"});
        actions.buttons.push_back(
            {Button::Action::deny, Strings::commonDeny(), "danger", "camera.intent.deny"});
        return actions;
    case CameraPhase::paused:
        actions.buttons.push_back(
            {Button::Action::resume, Strings::cameraResume(), "primary", "camera.intent.resume"});
        actions.buttons.push_back(
            {Button::Action::stop, Strings::cameraStop(), "danger", "camera.intent.stop"});
        return actions;
    case CameraPhase::starting:
    case CameraPhase::active:
        if (c.phase == CameraPhase::active) {
            actions.buttons.push_back(
                {Button::Action::openViewer,
                 directOutput ? Strings::castingOpen() : Strings::cameraOpenViewer(), "primary",
                 "camera.intent.openViewer"});
            actions.buttons.push_back(
                {Button::Action::pause, Strings::cameraPause(), "secondary", "camera.intent.pause"});
        }
        actions.buttons.push_back(
            {Button::Action::stop, Strings::cameraStop(), "danger", "camera.intent.stop"});
        return actions;
    default:
        return std::nullopt;
    }
}

void HomeCameraSection::workspaceTabChanged(const HomeWorkspaceInputs& inputs) {
    pagePresentation_.leaveOrEnterPage(inputs.cameraSnapshot, currentLease(inputs));
}

bool HomeCameraSection::perform(CameraIntentButton::Action action,
                                const CameraIntentActions& built) const {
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
        if (built.approval && built.approval->kind == BackgroundApprovalKind::camera) {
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

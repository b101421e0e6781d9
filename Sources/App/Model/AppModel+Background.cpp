// Background approvals and the exact owners that keep a late answer from
// touching a newer request: every decision runs through the action gate against
// the owner the presentation shows now.

#include "App/Model/AppModel.hpp"

#include "Platform/Input/Input.hpp"
#include "App/Text/Strings.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

#include <cstdlib>

namespace quandrel {

namespace {
std::string_view informationalKindWord(BackgroundInformationalKind kind) {
    switch (kind) {
    case BackgroundInformationalKind::connectionInterrupted:
        return "connection_interrupted";
    case BackgroundInformationalKind::remoteEnd:
        return "remote_end";
    case BackgroundInformationalKind::journeyConflict:
        return "journey_conflict";
    case BackgroundInformationalKind::requestOutcome:
        return "request_outcome";
    }
    return "journey_conflict";
}

std::string word(bool value) { return value ? "true" : "false"; }
} // namespace

std::optional<BackgroundExactOwner>
AppModel::currentActivityOwner(BackgroundActivityKind kind) const {
    using Router = std::optional<BackgroundExactOwner> (*)(const std::optional<DesktopWorkspaceSnapshot>&,
                                                              const std::optional<std::string>&,
                                                              const std::optional<std::string>&);
    const Router owner = &BackgroundPresentationRouter::exactOwner;
    const auto& workspace = on(workspaceSnapshot_);
    switch (kind) {
    case BackgroundActivityKind::screen: {
        const auto& screen = screenSnapshot_;
        using Phase = ScreenPhase;
        if (!screen || (screen->phase != Phase::starting && screen->phase != Phase::active &&
                        screen->phase != Phase::degraded && screen->phase != Phase::stopping)) {
            return std::nullopt;
        }
        if (screen->offer) {
            return owner(workspace, screen->offer->screenOperationID, std::nullopt);
        }
        if (screen->reservation) {
            return owner(workspace, screen->reservation->id, std::nullopt);
        }
        return std::nullopt;
    }
    case BackgroundActivityKind::camera: {
        using Phase = CameraPhase;
        const auto& camera = cameraSnapshot_;
        const bool running =
            camera.phase == Phase::starting || camera.phase == Phase::active || camera.phase == Phase::paused;
        if (!running || !camera.operationID) {
            return std::nullopt;
        }
        return owner(workspace, camera.operationID, std::nullopt);
    }
    case BackgroundActivityKind::control: {
        const auto& control = featureSnapshot_.control;
        const bool running = control.phase == ControlPhase::pendingApproval ||
                             control.phase == ControlPhase::active;
        if (!running || !control.operationID) {
            return std::nullopt;
        }
        return owner(workspace, control.operationID, control.screenOperationID);
    }
    case BackgroundActivityKind::signaturePad: {
        using Phase = SignaturePadPhase;
        const auto& pad = featureSnapshot_.signaturePad;
        const bool running = pad.phase == Phase::waitingClientConfirmation || pad.phase == Phase::ready ||
                             pad.phase == Phase::signing || pad.phase == Phase::stopping;
        if (!running || !pad.offer) {
            return std::nullopt;
        }
        return owner(workspace, pad.offer->signatureOperationID, pad.offer->parentScreenOperationID);
    }
    }
    return std::nullopt;
}

namespace {
bool matches(const std::optional<BackgroundExactOwner>& current,
             const std::optional<BackgroundExactOwner>& expected) {
    if (!current) {
        return false;
    }
    return !expected || *expected == *current;
}
} // namespace

bool AppModel::matchesCurrentActivityOwner(BackgroundActivityKind kind,
                                                     const std::optional<BackgroundExactOwner>& expected) const {
    return matches(currentActivityOwner(kind), expected);
}

bool AppModel::matchesCurrentWorkspaceOwner(const std::optional<BackgroundExactOwner>& expected) const {
    return matches(BackgroundPresentationRouter::exactOwner(on(workspaceSnapshot_), std::nullopt, std::nullopt),
                   expected);
}

std::optional<std::string> AppModel::completedReceiveOperationID() const {
    const auto& files = featureSnapshot_.files;
    if (files.phase == FilePhase::completed &&
        files.kind.kind == FileMessageKind::Case::receivedAndVerified &&
        !files.kind.files.empty()) {
        return files.operationID;
    }
    return std::nullopt;
}

std::optional<BackgroundReceivedFiles> AppModel::unseenReceivedFiles() const {
    const auto operation = completedReceiveOperationID();
    if (!operation || operation == seenReceiveOperationID_ || on(isMainWindowVisible_)) {
        return std::nullopt;
    }
    const auto& files = featureSnapshot_.files.kind.files;
    BackgroundReceivedFiles received;
    received.count = static_cast<std::int64_t>(files.size());
    for (const auto& file : files) {
        received.totalBytes += file.byteLength();
    }
    std::string folder = files.front().url().parent_path().string();
    // The home folder reads as "~", as the window shows it.
    if (const char* home = std::getenv("HOME"); home && *home) {
        const std::string root = home;
        if (folder == root || folder.rfind(root + "/", 0) == 0) {
            folder = "~" + folder.substr(root.size());
        }
    }
    received.folder = std::move(folder);
    return received;
}

BackgroundPresentationSnapshot AppModel::backgroundPresentation() const {
    BackgroundPresentationInput input;
    input.mainWindowVisible = on(isMainWindowVisible_);
    input.appInForeground = isAppInForeground_;
    input.serviceAvailability = serviceAvailability_;
    input.workspace = workspaceSnapshot_;
    input.screen = screenSnapshot_;
    input.features = featureSnapshot_;
    input.camera = cameraSnapshot_;
    input.informationalStatus = backgroundInformationalStatus_;
    if (workspaceService_) {
        input.canStartHostScreen = workspaceService_->canStartHostScreen();
        input.availableScreenModes = workspaceService_->availableScreenModes();
    } else {
        input.canStartHostScreen = false;
        input.availableScreenModes = {ScreenMode::mirror};
    }
    input.signatureTargetFrame = signatureTargetFrameInRootCoordinates();
    auto snapshot = BackgroundPresentationRouter::makeSnapshot(input);
    snapshot.receivedFiles = unseenReceivedFiles();
    if (snapshot.approval && snapshot.approval->kind == BackgroundApprovalKind::camera) {
        snapshot.cameraPurpose =
            BackgroundCameraPurpose{cameraCanChoosePurpose(), cameraCanUseVirtual(), on(cameraUseDirectView_)};
    }
    return snapshot;
}

BackgroundActionGateResult
AppModel::decideBackgroundApproval(const BackgroundApprovalPresentation& approval, bool allowed) {
    const auto shown = backgroundPresentation().approval;
    std::optional<BackgroundExactOwner> current;
    if (shown && shown->kind == approval.kind) {
        current = shown->owner;
    }
    auto weak = weakSelf();
    return backgroundActionGate_->perform(approval.owner, current, [weak, approval, allowed] {
        const auto model = weak.lock();
        return model && model->approvalEffect(approval, allowed);
    });
}

bool AppModel::approvalEffect(const BackgroundApprovalPresentation& approval, bool allowed) {
    const auto service = on(workspaceService_);
    switch (approval.kind) {
    case BackgroundApprovalKind::workspace: {
        std::optional<WorkspaceTransition> transition;
        if (service) {
            transition = allowed ? service->allowIncomingRequest() : service->denyIncomingRequest();
        }
        apply(transition);
        return transition && transition->code == WorkspaceTransitionCode::applied;
    }
    case BackgroundApprovalKind::control: {
        const bool taken = service && service->decideControl(allowed);
        if (!allowed) {
            return taken;
        }
        if (!taken) {
            // The user's Cancel in the desktop's own dialog is told as that, as is a
            // screen chosen there that is not the shared one; any other refusal of an
            // allowed control as the accessibility notice.
            const auto control = service ? service->featureCoordinator().snapshot().control
                                         : ControlSnapshot::unavailable();
            const bool declined = control.phase == ControlPhase::denied;
            const std::string& unavailable = platform::desktopAsksBeforeInput()
                                                 ? Strings::noticeControlPortalUnavailable()
                                                 : Strings::noticeAccessibilityRequired();
            publish(notice_, !declined ? unavailable
                             : control.kind == ControlMessageKind::deniedOtherScreen
                                 ? Strings::noticeControlOtherScreenInDesktop()
                                 : Strings::noticeControlDeclinedInDesktop());
        }
        return taken;
    }
    case BackgroundApprovalKind::camera: {
        // The window is made only for a stream the user chose to watch here.
        std::shared_ptr<DeviceCastingWindow> window;
        if (allowed && cameraCanChoosePurpose() && cameraUseDirectView_ && service &&
            cameraSnapshot_.operationID) {
            window = makeCastingWindow(service);
        }
        const bool taken = service && service->decideCamera(allowed, window);
        if (taken) {
            if (allowed) {
                castingWindow_ = window; // the previous one is dropped, not ended
            }
            return true;
        }
        if (window) {
            window->end(std::nullopt, std::nullopt);
        }
        publish(notice_, allowed ? Strings::noticeCameraReceiverNotReady()
                                 : Strings::noticeCameraRequestExpired());
        return false;
    }
    case BackgroundApprovalKind::files: {
        const auto& offer = approval.fileOffer;
        const auto& received = featureSnapshot_.files.receivedOffer;
        if (!offer || !received || *received != *offer ||
            (approval.owner.operationID && *approval.owner.operationID != offer->operationID)) {
            return false; // the offer moved on: nothing is sent
        }
        const bool decided = decideFileOffer(allowed, offer);
        recordAppRow("app", "files_background_decision", decided ? "applied" : "not_applied",
                     {{"operation_id", offer->operationID}, {"accepted", word(allowed)}});
        return decided;
    }
    }
    return false;
}

std::shared_ptr<DeviceCastingWindow>
AppModel::makeCastingWindow(const std::shared_ptr<WorkspaceService>& service) const {
    std::string peer = Strings::castingDevice();
    std::string platformWord;
    if (workspaceSnapshot_ && workspaceSnapshot_->peer) {
        peer = workspaceSnapshot_->peer->displayName();
        platformWord = toString(workspaceSnapshot_->peer->platform());
    }
    // The window outlives neither the service's interest nor the service: it holds
    // the service weakly, never the model.
    const std::weak_ptr<WorkspaceService> weakService = service;
    auto onStop = [weakService](const std::string& operationID, const std::string& streamID) {
        if (const auto strong = weakService.lock()) {
            strong->stopDirectCamera(operationID, streamID);
        }
    };
    auto onPresented = [weakService](const std::string& operationID, const std::string& streamID) {
        if (const auto strong = weakService.lock()) {
            strong->directCameraFramePresented(operationID, streamID);
        }
    };
    return environment_.makeCastingWindow(DeviceCastingWindow::Configuration::make(
        std::move(peer), platformWord, service->cameraSourceCapabilities(),
        cameraSnapshot_.sourceKind == CameraSourceKind::screen, std::move(onStop), std::move(onPresented)));
}

void AppModel::dismissBackgroundInformationalStatus(const std::string& id) {
    const auto& status = on(backgroundInformationalStatus_);
    if (!status) {
        return;
    }
    // Built with its NUL in place: a C string would stop at it.
    std::string expected(informationalKindWord(status->kind));
    expected.push_back('\0');
    expected += status->owner.stableID();
    if (id != expected) {
        return;
    }
    switch (status->kind) {
    case BackgroundInformationalKind::connectionInterrupted:
        publish(workspaceDisconnectedPeerName_, std::nullopt);
        break;
    case BackgroundInformationalKind::remoteEnd:
        publish(remoteHostEndedPeerName_, std::nullopt);
        break;
    case BackgroundInformationalKind::journeyConflict:
        publish(acknowledgedJourneyConflictRequestID_, std::optional(status->owner.requestID));
        break;
    case BackgroundInformationalKind::requestOutcome:
        // Dismissed in the tray or on the notice, the outcome is read: the window's panel goes too.
        publish(requestOutcome_, std::nullopt);
        break;
    }
    publish(backgroundInformationalStatus_, std::nullopt);
}

void AppModel::recordBackgroundPanelTransition(const std::string& transition, bool isApproval) {
    checkExecutor();
    recordAppRow("app", "background.panel_" + transition, "presentation",
                 {{"panel_kind", isApproval ? "approval" : "informational"}});
}

void AppModel::recordBackgroundCardVisibility(const std::string& card, bool visible,
                                                        const std::string& source) {
    checkExecutor();
    recordAppRow("app", "background.card_visibility", visible ? "shown" : "hidden",
                 {{"card_type", card},
                  {"source", source},
                  {"app_active", word(isAppInForeground_)},
                  {"main_window_visible", word(isMainWindowVisible_)}});
}

// X11 and the views share top-left root coordinates: the frame is the region
// itself, while its display is still there.
std::optional<platform::Rect> AppModel::signatureTargetFrameInRootCoordinates() const {
    if (!on(workspaceService_)) {
        return std::nullopt;
    }
    const auto region = workspaceService_->activeSignaturePadRegion();
    if (!region) {
        return std::nullopt;
    }
    for (const auto& display : environment_.displays->displays()) {
        if (display.displayID == region->displayID) {
            return region->rect;
        }
    }
    return std::nullopt;
}

} // namespace quandrel

// Background approvals and the exact owners that keep a late answer from
// touching a newer request: every decision runs through the action gate against
// the owner the presentation shows now.

#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"

#include "Platform/Input/Input.hpp"
#include "QuandrelMacApp/Text/MacStrings.hpp"
#include "QuandrelMacUnified/Presentation/MacBackgroundPresentationRouter.hpp"

#include <cstdlib>

namespace quandrel {

namespace {
std::string_view informationalKindWord(MacBackgroundInformationalKind kind) {
    switch (kind) {
    case MacBackgroundInformationalKind::connectionInterrupted:
        return "connection_interrupted";
    case MacBackgroundInformationalKind::remoteEnd:
        return "remote_end";
    case MacBackgroundInformationalKind::journeyConflict:
        return "journey_conflict";
    case MacBackgroundInformationalKind::requestOutcome:
        return "request_outcome";
    }
    return "journey_conflict";
}

std::string word(bool value) { return value ? "true" : "false"; }
} // namespace

std::optional<MacBackgroundExactOwner>
MacUnifiedAppModel::currentActivityOwner(MacBackgroundActivityKind kind) const {
    using Router = std::optional<MacBackgroundExactOwner> (*)(const std::optional<MacDesktopWorkspaceSnapshot>&,
                                                              const std::optional<std::string>&,
                                                              const std::optional<std::string>&);
    const Router owner = &MacBackgroundPresentationRouter::exactOwner;
    const auto& workspace = on(workspaceSnapshot_);
    switch (kind) {
    case MacBackgroundActivityKind::screen: {
        const auto& screen = screenSnapshot_;
        using Phase = MacUnifiedScreenPhase;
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
    case MacBackgroundActivityKind::camera: {
        using Phase = MacUnifiedCameraPhase;
        const auto& camera = cameraSnapshot_;
        const bool running =
            camera.phase == Phase::starting || camera.phase == Phase::active || camera.phase == Phase::paused;
        if (!running || !camera.operationID) {
            return std::nullopt;
        }
        return owner(workspace, camera.operationID, std::nullopt);
    }
    case MacBackgroundActivityKind::control: {
        const auto& control = featureSnapshot_.control;
        const bool running = control.phase == MacUnifiedControlPhase::pendingApproval ||
                             control.phase == MacUnifiedControlPhase::active;
        if (!running || !control.operationID) {
            return std::nullopt;
        }
        return owner(workspace, control.operationID, control.screenOperationID);
    }
    case MacBackgroundActivityKind::signaturePad: {
        using Phase = MacUnifiedSignaturePadPhase;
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
bool matches(const std::optional<MacBackgroundExactOwner>& current,
             const std::optional<MacBackgroundExactOwner>& expected) {
    if (!current) {
        return false;
    }
    return !expected || *expected == *current;
}
} // namespace

bool MacUnifiedAppModel::matchesCurrentActivityOwner(MacBackgroundActivityKind kind,
                                                     const std::optional<MacBackgroundExactOwner>& expected) const {
    return matches(currentActivityOwner(kind), expected);
}

bool MacUnifiedAppModel::matchesCurrentWorkspaceOwner(const std::optional<MacBackgroundExactOwner>& expected) const {
    return matches(MacBackgroundPresentationRouter::exactOwner(on(workspaceSnapshot_), std::nullopt, std::nullopt),
                   expected);
}

std::optional<std::string> MacUnifiedAppModel::completedReceiveOperationID() const {
    const auto& files = featureSnapshot_.files;
    if (files.phase == MacUnifiedFilePhase::completed &&
        files.kind.kind == MacUnifiedFileMessageKind::Case::receivedAndVerified &&
        !files.kind.files.empty()) {
        return files.operationID;
    }
    return std::nullopt;
}

std::optional<MacBackgroundReceivedFiles> MacUnifiedAppModel::unseenReceivedFiles() const {
    const auto operation = completedReceiveOperationID();
    if (!operation || operation == seenReceiveOperationID_ || on(isMainWindowVisible_)) {
        return std::nullopt;
    }
    const auto& files = featureSnapshot_.files.kind.files;
    MacBackgroundReceivedFiles received;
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

MacBackgroundPresentationSnapshot MacUnifiedAppModel::backgroundPresentation() const {
    MacBackgroundPresentationInput input;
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
        input.availableScreenModes = {MacUnifiedScreenMode::mirror};
    }
    input.signatureTargetFrame = signatureTargetFrameInRootCoordinates();
    auto snapshot = MacBackgroundPresentationRouter::makeSnapshot(input);
    snapshot.receivedFiles = unseenReceivedFiles();
    if (snapshot.approval && snapshot.approval->kind == MacBackgroundApprovalKind::camera) {
        snapshot.cameraPurpose =
            MacBackgroundCameraPurpose{cameraCanChoosePurpose(), cameraCanUseVirtual(), on(cameraUseDirectView_)};
    }
    return snapshot;
}

MacBackgroundActionGateResult
MacUnifiedAppModel::decideBackgroundApproval(const MacBackgroundApprovalPresentation& approval, bool allowed) {
    const auto shown = backgroundPresentation().approval;
    std::optional<MacBackgroundExactOwner> current;
    if (shown && shown->kind == approval.kind) {
        current = shown->owner;
    }
    auto weak = weakSelf();
    return backgroundActionGate_->perform(approval.owner, current, [weak, approval, allowed] {
        const auto model = weak.lock();
        return model && model->approvalEffect(approval, allowed);
    });
}

bool MacUnifiedAppModel::approvalEffect(const MacBackgroundApprovalPresentation& approval, bool allowed) {
    const auto service = on(workspaceService_);
    switch (approval.kind) {
    case MacBackgroundApprovalKind::workspace: {
        std::optional<MacWorkspaceTransition> transition;
        if (service) {
            transition = allowed ? service->allowIncomingRequest() : service->denyIncomingRequest();
        }
        apply(transition);
        return transition && transition->code == MacWorkspaceTransitionCode::applied;
    }
    case MacBackgroundApprovalKind::control: {
        const bool taken = service && service->decideControl(allowed);
        if (!allowed) {
            return taken;
        }
        if (!taken) {
            // The user's Cancel in the desktop's own dialog is told as that, as is a
            // screen chosen there that is not the shared one; any other refusal of an
            // allowed control as the accessibility notice.
            const auto control = service ? service->featureCoordinator().snapshot().control
                                         : MacUnifiedControlSnapshot::unavailable();
            const bool declined = control.phase == MacUnifiedControlPhase::denied;
            const std::string& unavailable = platform::desktopAsksBeforeInput()
                                                 ? MacStrings::noticeControlPortalUnavailable()
                                                 : MacStrings::noticeAccessibilityRequired();
            publish(notice_, !declined ? unavailable
                             : control.kind == MacUnifiedControlMessageKind::deniedOtherScreen
                                 ? MacStrings::noticeControlOtherScreenInDesktop()
                                 : MacStrings::noticeControlDeclinedInDesktop());
        }
        return taken;
    }
    case MacBackgroundApprovalKind::camera: {
        // The window is made only for a stream the user chose to watch here.
        std::shared_ptr<MacDeviceCastingWindow> window;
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
        publish(notice_, allowed ? MacStrings::noticeCameraReceiverNotReady()
                                 : MacStrings::noticeCameraRequestExpired());
        return false;
    }
    case MacBackgroundApprovalKind::files: {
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

std::shared_ptr<MacDeviceCastingWindow>
MacUnifiedAppModel::makeCastingWindow(const std::shared_ptr<MacUnifiedWorkspaceService>& service) const {
    std::string peer = MacStrings::castingDevice();
    std::string platformWord;
    if (workspaceSnapshot_ && workspaceSnapshot_->peer) {
        peer = workspaceSnapshot_->peer->displayName();
        platformWord = toString(workspaceSnapshot_->peer->platform());
    }
    // The window outlives neither the service's interest nor the service: it holds
    // the service weakly, never the model.
    const std::weak_ptr<MacUnifiedWorkspaceService> weakService = service;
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
    return environment_.makeCastingWindow(MacDeviceCastingWindow::Configuration::make(
        std::move(peer), platformWord, service->cameraSourceCapabilities(),
        cameraSnapshot_.sourceKind == CameraSourceKind::screen, std::move(onStop), std::move(onPresented)));
}

void MacUnifiedAppModel::dismissBackgroundInformationalStatus(const std::string& id) {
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
    case MacBackgroundInformationalKind::connectionInterrupted:
        publish(workspaceDisconnectedPeerName_, std::nullopt);
        break;
    case MacBackgroundInformationalKind::remoteEnd:
        publish(remoteHostEndedPeerName_, std::nullopt);
        break;
    case MacBackgroundInformationalKind::journeyConflict:
        publish(acknowledgedJourneyConflictRequestID_, std::optional(status->owner.requestID));
        break;
    case MacBackgroundInformationalKind::requestOutcome:
        // Dismissed in the tray or on the notice, the outcome is read: the window's panel goes too.
        publish(requestOutcome_, std::nullopt);
        break;
    }
    publish(backgroundInformationalStatus_, std::nullopt);
}

void MacUnifiedAppModel::recordBackgroundPanelTransition(const std::string& transition, bool isApproval) {
    checkExecutor();
    recordAppRow("app", "background.panel_" + transition, "presentation",
                 {{"panel_kind", isApproval ? "approval" : "informational"}});
}

void MacUnifiedAppModel::recordBackgroundCardVisibility(const std::string& card, bool visible,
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
std::optional<platform::Rect> MacUnifiedAppModel::signatureTargetFrameInRootCoordinates() const {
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

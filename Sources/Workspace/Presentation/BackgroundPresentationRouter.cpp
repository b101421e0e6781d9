#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

namespace quandrel::BackgroundPresentationRouter {

namespace {

std::string peerName(const DesktopWorkspaceSnapshot& workspace) {
    return workspace.peer ? workspace.peer->displayName() : std::string(fallbackPeerDisplayName);
}

BackgroundApprovalPresentation approvalOf(BackgroundApprovalKind kind, BackgroundExactOwner owner,
                                             const DesktopWorkspaceSnapshot& workspace) {
    BackgroundApprovalPresentation presentation;
    presentation.kind = kind;
    presentation.owner = std::move(owner);
    presentation.peerDisplayName = peerName(workspace);
    return presentation;
}

BackgroundActivityPresentation activityOf(BackgroundActivityKind kind, BackgroundExactOwner owner,
                                             const DesktopWorkspaceSnapshot& workspace,
                                             std::string_view phase) {
    BackgroundActivityPresentation presentation;
    presentation.kind = kind;
    presentation.owner = std::move(owner);
    presentation.peerDisplayName = peerName(workspace);
    presentation.phase = std::string(phase);
    return presentation;
}

// The offer must carry the workspace's own identifiers; an absent session or
// connection instance on the workspace never matches.
bool ownerMatchesOffer(const BackgroundExactOwner& owner, const FileOfferFrame& offer) {
    return owner.requestID == offer.requestID && owner.sessionID == offer.sessionID &&
           owner.connectionInstanceID == offer.connectionInstanceID &&
           owner.hostDeviceID == offer.hostDeviceID && owner.clientDeviceID == offer.clientDeviceID;
}

std::optional<BackgroundApprovalPresentation> fileApproval(const BackgroundPresentationInput& input,
                                                              const DesktopWorkspaceSnapshot& workspace) {
    const FileSnapshot& files = input.features.files;
    if (input.features.clipboard.phase == ClipboardPhase::offered ||
        files.phase != FilePhase::offered || !files.receivedOffer || !files.operationID ||
        *files.operationID != files.receivedOffer->operationID) {
        return std::nullopt;
    }
    const FileOfferFrame& offer = *files.receivedOffer;
    auto owner = exactOwner(input.workspace, offer.operationID, std::nullopt);
    if (!owner || !ownerMatchesOffer(*owner, offer)) {
        return std::nullopt;
    }
    auto presentation = approvalOf(BackgroundApprovalKind::files, std::move(*owner), workspace);
    presentation.fileCount = static_cast<std::int64_t>(offer.items.size());
    if (files.kind.kind == FileMessageKind::Case::receivePrompt) {
        presentation.fileSummary = files.kind.summary;
    }
    presentation.fileOffer = offer;
    return presentation;
}

} // namespace

std::optional<BackgroundExactOwner> exactOwner(const std::optional<DesktopWorkspaceSnapshot>& workspace,
                                                  const std::optional<std::string>& operationID,
                                                  const std::optional<std::string>& relatedOperationID) {
    if (!workspace || !workspace->hostDeviceID || !workspace->clientDeviceID || !workspace->requestID ||
        !workspace->endpoint) {
        return std::nullopt;
    }
    return BackgroundExactOwner{
        *workspace->requestID, *workspace->hostDeviceID,        *workspace->clientDeviceID,
        workspace->sessionID,  workspace->connectionInstanceID, operationID,
        relatedOperationID};
}

std::optional<BackgroundApprovalPresentation> approval(const BackgroundPresentationInput& input) {
    if (!input.workspace) {
        return std::nullopt;
    }
    const DesktopWorkspaceSnapshot& workspace = *input.workspace;
    const bool host = workspace.localRole == DesktopWorkspaceRole::host;

    if (workspace.status == DesktopWorkspaceStatus::incoming && host) {
        auto owner = exactOwner(input.workspace, std::nullopt, std::nullopt);
        if (!owner) {
            return std::nullopt;
        }
        auto presentation = approvalOf(BackgroundApprovalKind::workspace, std::move(*owner), workspace);
        presentation.challenge = workspace.pairingChallenge;
        presentation.journeyHint = workspace.journeyHint;
        return presentation;
    }
    if (workspace.status != DesktopWorkspaceStatus::active) {
        return std::nullopt;
    }
    if (host) {
        const ControlSnapshot& control = input.features.control;
        if (control.phase == ControlPhase::awaitingDecision && control.operationID) {
            if (auto owner = exactOwner(input.workspace, control.operationID, control.screenOperationID)) {
                return approvalOf(BackgroundApprovalKind::control, std::move(*owner), workspace);
            }
        }
        const CameraSnapshot& camera = input.camera;
        if (camera.phase == CameraPhase::requested && camera.operationID) {
            if (auto owner = exactOwner(input.workspace, camera.operationID, std::nullopt)) {
                auto presentation =
                    approvalOf(BackgroundApprovalKind::camera, std::move(*owner), workspace);
                presentation.cameraSourceKind = camera.sourceKind;
                return presentation;
            }
        }
    }
    return fileApproval(input, workspace);
}

std::optional<BackgroundActivityPresentation> activity(const BackgroundPresentationInput& input) {
    if (!input.workspace || input.workspace->status != DesktopWorkspaceStatus::active) {
        return std::nullopt;
    }
    const DesktopWorkspaceSnapshot& workspace = *input.workspace;

    const SignaturePadSnapshot& pad = input.features.signaturePad;
    if (pad.offer && (pad.phase == SignaturePadPhase::waitingClientConfirmation ||
                      pad.phase == SignaturePadPhase::ready ||
                      pad.phase == SignaturePadPhase::signing ||
                      pad.phase == SignaturePadPhase::stopping)) {
        if (auto owner = exactOwner(input.workspace, pad.offer->signatureOperationID,
                                    pad.offer->parentScreenOperationID)) {
            auto presentation = activityOf(BackgroundActivityKind::signaturePad, std::move(*owner),
                                           workspace, toString(pad.phase));
            presentation.signatureTargetFrame = input.signatureTargetFrame;
            return presentation;
        }
    }

    const CameraSnapshot& camera = input.camera;
    if ((camera.phase == CameraPhase::starting || camera.phase == CameraPhase::active ||
         camera.phase == CameraPhase::paused) &&
        camera.operationID) {
        if (auto owner = exactOwner(input.workspace, camera.operationID, std::nullopt)) {
            return activityOf(BackgroundActivityKind::camera, std::move(*owner), workspace,
                              toString(camera.phase));
        }
    }

    const ControlSnapshot& control = input.features.control;
    if ((control.phase == ControlPhase::pendingApproval ||
         control.phase == ControlPhase::active) &&
        control.operationID) {
        if (auto owner = exactOwner(input.workspace, control.operationID, control.screenOperationID)) {
            return activityOf(BackgroundActivityKind::control, std::move(*owner), workspace,
                              toString(control.phase));
        }
    }

    if (input.screen && (input.screen->phase == ScreenPhase::starting ||
                         input.screen->phase == ScreenPhase::active ||
                         input.screen->phase == ScreenPhase::degraded ||
                         input.screen->phase == ScreenPhase::stopping)) {
        std::optional<std::string> operationID;
        if (input.screen->offer) {
            operationID = input.screen->offer->screenOperationID;
        } else if (input.screen->reservation) {
            operationID = input.screen->reservation->id;
        }
        if (operationID) {
            if (auto owner = exactOwner(input.workspace, operationID, std::nullopt)) {
                return activityOf(BackgroundActivityKind::screen, std::move(*owner), workspace,
                                  toString(input.screen->phase));
            }
        }
    }
    return std::nullopt;
}

BackgroundPresentationSnapshot makeSnapshot(const BackgroundPresentationInput& input) {
    BackgroundPresentationSnapshot snapshot;
    snapshot.mainWindowVisible = input.mainWindowVisible;
    snapshot.appInForeground = input.appInForeground;
    snapshot.approval = approval(input);
    snapshot.informationalStatus = input.informationalStatus;
    if (snapshot.approval || input.informationalStatus) {
        snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
    } else if (activity(input)) {
        // The activity only raises the state; it is not carried.
        snapshot.statusItemState = BackgroundStatusItemState::active;
    } else if (input.workspace && input.workspace->status != DesktopWorkspaceStatus::idle) {
        snapshot.statusItemState = BackgroundStatusItemState::connected;
    } else if (const auto attention = serviceAttention(input.serviceAvailability);
               attention != ServiceAttention::none) {
        snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
        snapshot.serviceAttention = attention;
    } else {
        snapshot.statusItemState = BackgroundStatusItemState::ready;
    }
    return snapshot;
}

} // namespace quandrel::BackgroundPresentationRouter

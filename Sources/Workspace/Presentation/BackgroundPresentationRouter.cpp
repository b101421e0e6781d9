#include "QuandrelMacUnified/Presentation/MacBackgroundPresentationRouter.hpp"

namespace quandrel::MacBackgroundPresentationRouter {

namespace {

std::string peerName(const MacDesktopWorkspaceSnapshot& workspace) {
    return workspace.peer ? workspace.peer->displayName() : std::string(fallbackPeerDisplayName);
}

MacBackgroundApprovalPresentation approvalOf(MacBackgroundApprovalKind kind, MacBackgroundExactOwner owner,
                                             const MacDesktopWorkspaceSnapshot& workspace) {
    MacBackgroundApprovalPresentation presentation;
    presentation.kind = kind;
    presentation.owner = std::move(owner);
    presentation.peerDisplayName = peerName(workspace);
    return presentation;
}

MacBackgroundActivityPresentation activityOf(MacBackgroundActivityKind kind, MacBackgroundExactOwner owner,
                                             const MacDesktopWorkspaceSnapshot& workspace,
                                             std::string_view phase) {
    MacBackgroundActivityPresentation presentation;
    presentation.kind = kind;
    presentation.owner = std::move(owner);
    presentation.peerDisplayName = peerName(workspace);
    presentation.phase = std::string(phase);
    return presentation;
}

// The offer must carry the workspace's own identifiers; an absent session or
// connection instance on the workspace never matches.
bool ownerMatchesOffer(const MacBackgroundExactOwner& owner, const MacUnifiedFileOfferFrame& offer) {
    return owner.requestID == offer.requestID && owner.sessionID == offer.sessionID &&
           owner.connectionInstanceID == offer.connectionInstanceID &&
           owner.hostDeviceID == offer.hostDeviceID && owner.clientDeviceID == offer.clientDeviceID;
}

std::optional<MacBackgroundApprovalPresentation> fileApproval(const MacBackgroundPresentationInput& input,
                                                              const MacDesktopWorkspaceSnapshot& workspace) {
    const MacUnifiedFileSnapshot& files = input.features.files;
    if (input.features.clipboard.phase == MacUnifiedClipboardPhase::offered ||
        files.phase != MacUnifiedFilePhase::offered || !files.receivedOffer || !files.operationID ||
        *files.operationID != files.receivedOffer->operationID) {
        return std::nullopt;
    }
    const MacUnifiedFileOfferFrame& offer = *files.receivedOffer;
    auto owner = exactOwner(input.workspace, offer.operationID, std::nullopt);
    if (!owner || !ownerMatchesOffer(*owner, offer)) {
        return std::nullopt;
    }
    auto presentation = approvalOf(MacBackgroundApprovalKind::files, std::move(*owner), workspace);
    presentation.fileCount = static_cast<std::int64_t>(offer.items.size());
    if (files.kind.kind == MacUnifiedFileMessageKind::Case::receivePrompt) {
        presentation.fileSummary = files.kind.summary;
    }
    presentation.fileOffer = offer;
    return presentation;
}

} // namespace

std::optional<MacBackgroundExactOwner> exactOwner(const std::optional<MacDesktopWorkspaceSnapshot>& workspace,
                                                  const std::optional<std::string>& operationID,
                                                  const std::optional<std::string>& relatedOperationID) {
    if (!workspace || !workspace->hostDeviceID || !workspace->clientDeviceID || !workspace->requestID ||
        !workspace->endpoint) {
        return std::nullopt;
    }
    return MacBackgroundExactOwner{
        *workspace->requestID, *workspace->hostDeviceID,        *workspace->clientDeviceID,
        workspace->sessionID,  workspace->connectionInstanceID, operationID,
        relatedOperationID};
}

std::optional<MacBackgroundApprovalPresentation> approval(const MacBackgroundPresentationInput& input) {
    if (!input.workspace) {
        return std::nullopt;
    }
    const MacDesktopWorkspaceSnapshot& workspace = *input.workspace;
    const bool host = workspace.localRole == MacDesktopWorkspaceRole::host;

    if (workspace.status == MacDesktopWorkspaceStatus::incoming && host) {
        auto owner = exactOwner(input.workspace, std::nullopt, std::nullopt);
        if (!owner) {
            return std::nullopt;
        }
        auto presentation = approvalOf(MacBackgroundApprovalKind::workspace, std::move(*owner), workspace);
        presentation.challenge = workspace.pairingChallenge;
        presentation.journeyHint = workspace.journeyHint;
        return presentation;
    }
    if (workspace.status != MacDesktopWorkspaceStatus::active) {
        return std::nullopt;
    }
    if (host) {
        const MacUnifiedControlSnapshot& control = input.features.control;
        if (control.phase == MacUnifiedControlPhase::awaitingDecision && control.operationID) {
            if (auto owner = exactOwner(input.workspace, control.operationID, control.screenOperationID)) {
                return approvalOf(MacBackgroundApprovalKind::control, std::move(*owner), workspace);
            }
        }
        const MacUnifiedCameraSnapshot& camera = input.camera;
        if (camera.phase == MacUnifiedCameraPhase::requested && camera.operationID) {
            if (auto owner = exactOwner(input.workspace, camera.operationID, std::nullopt)) {
                auto presentation =
                    approvalOf(MacBackgroundApprovalKind::camera, std::move(*owner), workspace);
                presentation.cameraSourceKind = camera.sourceKind;
                return presentation;
            }
        }
    }
    return fileApproval(input, workspace);
}

std::optional<MacBackgroundActivityPresentation> activity(const MacBackgroundPresentationInput& input) {
    if (!input.workspace || input.workspace->status != MacDesktopWorkspaceStatus::active) {
        return std::nullopt;
    }
    const MacDesktopWorkspaceSnapshot& workspace = *input.workspace;

    const MacUnifiedSignaturePadSnapshot& pad = input.features.signaturePad;
    if (pad.offer && (pad.phase == MacUnifiedSignaturePadPhase::waitingClientConfirmation ||
                      pad.phase == MacUnifiedSignaturePadPhase::ready ||
                      pad.phase == MacUnifiedSignaturePadPhase::signing ||
                      pad.phase == MacUnifiedSignaturePadPhase::stopping)) {
        if (auto owner = exactOwner(input.workspace, pad.offer->signatureOperationID,
                                    pad.offer->parentScreenOperationID)) {
            auto presentation = activityOf(MacBackgroundActivityKind::signaturePad, std::move(*owner),
                                           workspace, toString(pad.phase));
            presentation.signatureTargetFrame = input.signatureTargetFrame;
            return presentation;
        }
    }

    const MacUnifiedCameraSnapshot& camera = input.camera;
    if ((camera.phase == MacUnifiedCameraPhase::starting || camera.phase == MacUnifiedCameraPhase::active ||
         camera.phase == MacUnifiedCameraPhase::paused) &&
        camera.operationID) {
        if (auto owner = exactOwner(input.workspace, camera.operationID, std::nullopt)) {
            return activityOf(MacBackgroundActivityKind::camera, std::move(*owner), workspace,
                              toString(camera.phase));
        }
    }

    const MacUnifiedControlSnapshot& control = input.features.control;
    if ((control.phase == MacUnifiedControlPhase::pendingApproval ||
         control.phase == MacUnifiedControlPhase::active) &&
        control.operationID) {
        if (auto owner = exactOwner(input.workspace, control.operationID, control.screenOperationID)) {
            return activityOf(MacBackgroundActivityKind::control, std::move(*owner), workspace,
                              toString(control.phase));
        }
    }

    if (input.screen && (input.screen->phase == MacUnifiedScreenPhase::starting ||
                         input.screen->phase == MacUnifiedScreenPhase::active ||
                         input.screen->phase == MacUnifiedScreenPhase::degraded ||
                         input.screen->phase == MacUnifiedScreenPhase::stopping)) {
        std::optional<std::string> operationID;
        if (input.screen->offer) {
            operationID = input.screen->offer->screenOperationID;
        } else if (input.screen->reservation) {
            operationID = input.screen->reservation->id;
        }
        if (operationID) {
            if (auto owner = exactOwner(input.workspace, operationID, std::nullopt)) {
                return activityOf(MacBackgroundActivityKind::screen, std::move(*owner), workspace,
                                  toString(input.screen->phase));
            }
        }
    }
    return std::nullopt;
}

MacBackgroundPresentationSnapshot makeSnapshot(const MacBackgroundPresentationInput& input) {
    MacBackgroundPresentationSnapshot snapshot;
    snapshot.mainWindowVisible = input.mainWindowVisible;
    snapshot.appInForeground = input.appInForeground;
    snapshot.approval = approval(input);
    snapshot.informationalStatus = input.informationalStatus;
    if (snapshot.approval || input.informationalStatus) {
        snapshot.statusItemState = MacBackgroundStatusItemState::needsAttention;
    } else if (activity(input)) {
        // The activity only raises the state; it is not carried.
        snapshot.statusItemState = MacBackgroundStatusItemState::active;
    } else if (input.workspace && input.workspace->status != MacDesktopWorkspaceStatus::idle) {
        snapshot.statusItemState = MacBackgroundStatusItemState::connected;
    } else if (const auto attention = serviceAttention(input.serviceAvailability);
               attention != MacServiceAttention::none) {
        snapshot.statusItemState = MacBackgroundStatusItemState::needsAttention;
        snapshot.serviceAttention = attention;
    } else {
        snapshot.statusItemState = MacBackgroundStatusItemState::ready;
    }
    return snapshot;
}

} // namespace quandrel::MacBackgroundPresentationRouter

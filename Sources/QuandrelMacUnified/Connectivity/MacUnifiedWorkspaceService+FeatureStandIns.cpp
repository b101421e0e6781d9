// The handlers of later feature groups that the feature dispatch and the feature
// stop call, in their least form and all in one place: each feature's own source
// file (+Files, +Control, +SignaturePad, +Support, +Camera) takes its
// handlers from here when that feature is built.
//
// They fail closed. Until a feature exists this Mac never starts one of its
// operations, so there is never a send, receive, pull, signature or camera stream
// of its to act on: frames that would need one are refused (and the peer is told
// nothing it could take for acceptance), frames about an unknown operation change
// nothing, and a stop finds nothing to stop. The few handlers whose whole rule
// needs nothing unbuilt (retired file frames, exact file release, the support
// contribution wait, the camera snapshot) are complete.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace quandrel {

namespace {

using WireError = MacUnifiedWorkspaceWireError;

constexpr std::string_view fileDecisionStaleText = "File decision is stale.";
constexpr std::string_view fileChunkUnacceptedText = "File chunk has no accepted operation.";
constexpr std::string_view controlRequestUnavailableText = "Control request has no current Screen operation.";
constexpr std::string_view signaturePadOldOperationText = "Signature Pad frame belongs to an old operation.";
constexpr std::string_view signaturePadIncompleteStateText =
    "Signature Pad state is incomplete or unsupported.";
constexpr std::string_view signaturePadUnconfirmedText =
    "Signature Pad input arrived before client confirmation.";
constexpr std::string_view signaturePadAnotherWorkspaceText =
    "Signature Pad request belongs to another Workspace.";
constexpr std::string_view supportNotOwnedText =
    "The support contribution is not owned by the current Workspace.";

// The offer names exactly that owner.
bool isOwnedBy(const MacUnifiedFileOfferFrame& offer, const MacUnifiedOperationOwner& owner) {
    return offer.requestID == owner.requestID() && offer.hostDeviceID == owner.hostDeviceID() &&
           offer.clientDeviceID == owner.clientDeviceID() && offer.sessionID == owner.sessionID() &&
           offer.connectionInstanceID == owner.connectionInstanceID() &&
           offer.operationID == owner.operationID();
}

} // namespace

// ---------------------------------------------------------------------------
// Files (file transfer)

void MacUnifiedWorkspaceService::receiveFileDecision(const MacUnifiedFileDecisionFrame&) {
    // No file send of this Mac ever waits for a decision.
    throw WireError::stale(std::string(fileDecisionStaleText));
}

void MacUnifiedWorkspaceService::receiveFileChunk(const MacUnifiedFileChunkFrame&) {
    // No incoming file operation is ever accepted.
    throw WireError::stale(std::string(fileChunkUnacceptedText));
}

bool MacUnifiedWorkspaceService::absorbRetiredFileFrame(const MacUnifiedFeatureFrame& frame) {
    const auto workspace = coordinator_->current();
    std::optional<MacUnifiedOperationOwner> owner;
    const auto ownerOf = [&](const auto& fileFrame) {
        try {
            MacUnifiedFeatureWireValidator::validate(fileFrame, workspace);
            owner.emplace(workspace, fileFrame.operationID);
        } catch (const std::exception&) {
            // Not of this workspace: not a late frame of one of its operations.
        }
    };
    std::visit(
        [&](const auto& candidate) {
            using Frame = std::decay_t<decltype(candidate)>;
            if constexpr (std::is_same_v<Frame, MacUnifiedFileDecisionFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileChunkFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileProgressFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileChecksumFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileCompleteFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileCancelFrame>) {
                ownerOf(candidate);
            }
        },
        frame);
    if (!owner || !recentFileTerminals_.contains(*owner)) {
        return false;
    }
    if (recentFileTerminals_.shouldLogDrop(*owner)) {
        recordDiagnostic("files", "late_frame", "retired_operation_ignored", "INFO", owner->operationID(),
                         {{"reason_code", "retired_file_operation"}, {"result_code", "late_frame_ignored"}});
    }
    return true;
}

void MacUnifiedWorkspaceService::clearExactFileResources(const MacUnifiedOperationOwner& owner) {
    std::lock_guard guard(lock_);
    if (incomingFile_ && isOwnedBy(incomingFile_->offer(), owner)) {
        incomingFile_->cleanup();
        incomingFile_.reset();
    }
    if (outgoingFile_ && isOwnedBy(outgoingFile_->offer, owner)) {
        outgoingFile_.reset();
        analyticsFileSendEvidence_.reset(); // proof of a released send is never reported
    }
}

void MacUnifiedWorkspaceService::publishConfirmedFileSend(const MacUnifiedFileSendOperation& send,
                                                          const FileSendEvidencePointer& evidence) {
    if (!evidence || !evidence->takeCompletion(send.owner)) {
        return;
    }
    VerifiedTransferHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = verifiedTransferHandler_;
    }
    if (handler) {
        handler(send.offer.operationID, false);
    }
}

// ---------------------------------------------------------------------------
// Control (clipboard and remote control)

void MacUnifiedWorkspaceService::receiveControlRequest(const MacUnifiedControlRequestFrame&) {
    // This Mac shares no screen yet, so no request can name a current one.
    throw WireError::stale(std::string(controlRequestUnavailableText));
}

// ---------------------------------------------------------------------------
// Signature pad

void MacUnifiedWorkspaceService::stopSignaturePad(
    std::string_view reason, bool notifyPeer, const std::optional<SignaturePadOfferFrame>& expectedOffer) {
    std::optional<SignaturePadOfferFrame> offer;
    ConnectionPointer connection;
    {
        std::lock_guard stopLifecycle(signaturePadStopLifecycleLock_);
        {
            std::lock_guard guard(lock_);
            if (!currentSignaturePadOffer_ ||
                (expectedOffer && *expectedOffer != *currentSignaturePadOffer_)) {
                return;
            }
            offer = std::exchange(currentSignaturePadOffer_, std::nullopt);
            currentSignaturePadStopReason_ = std::string(reason);
            currentSignaturePadRegion_.reset();
            currentSignaturePadTargetProcessIdentifier_.reset();
            currentSignaturePadDeliveryMode_.reset();
            currentSignaturePadDraftApplyID_.reset();
            currentSignaturePadReusesScreenStream_ = false;
            currentSignaturePadDraftFinalBatchReceived_ = false;
            connection = activeConnection_;
        }
        signaturePadInjector_->stop();
        try {
            signaturePadRuntime_->stop();
        } catch (...) {
            // The next stop or start tries again.
        }
    }
    featureCoordinator_->signaturePadStopped("Signature Pad stopped.",
                                             MacUnifiedSignaturePadPhase::cancelled);
    if (notifyPeer && connection) {
        SignaturePadStopFrame stop;
        stop.type = std::string(MacUnifiedFeatureWireContract::signaturePadStopType);
        stop.protocolVersion = std::string(ProtocolConstants::version);
        stop.requestID = offer->requestID;
        stop.hostDeviceID = offer->hostDeviceID;
        stop.clientDeviceID = offer->clientDeviceID;
        stop.sessionID = offer->sessionID;
        stop.connectionInstanceID = offer->connectionInstanceID;
        stop.signatureOperationID = offer->signatureOperationID;
        stop.stoppedByDeviceID = identity_.deviceID;
        stop.reason = std::string(reason);
        try {
            connection->send(stop);
        } catch (const std::exception&) {
            // Best effort: the peer also learns of it from the ended operation.
        }
    }
    emitFeatures();
}

namespace {

// The frame belongs to the running signature-pad operation.
template <class Frame>
void requireCurrentSignaturePad(const std::optional<SignaturePadOfferFrame>& current, const Frame& frame) {
    if (!current || current->signatureOperationID != frame.signatureOperationID ||
        current->sessionID != frame.sessionID ||
        current->connectionInstanceID != frame.connectionInstanceID) {
        throw WireError::stale(std::string(signaturePadOldOperationText));
    }
}

} // namespace

void MacUnifiedWorkspaceService::receiveSignaturePadState(const SignaturePadStateFrame& frame) {
    std::optional<SignaturePadOfferFrame> current;
    {
        std::lock_guard guard(lock_);
        current = currentSignaturePadOffer_;
    }
    requireCurrentSignaturePad(current, frame);
    throw WireError::malformed(std::string(signaturePadIncompleteStateText));
}

void MacUnifiedWorkspaceService::receiveSignaturePadInputBatch(const SignaturePadInputBatchFrame& frame) {
    std::optional<SignaturePadOfferFrame> current;
    {
        std::lock_guard guard(lock_);
        current = currentSignaturePadOffer_;
    }
    requireCurrentSignaturePad(current, frame);
    // No region is ever confirmed until the signature pad is built.
    throw WireError::stale(std::string(signaturePadUnconfirmedText));
}

void MacUnifiedWorkspaceService::receiveSignaturePadStop(const SignaturePadStopFrame& frame) {
    std::optional<SignaturePadOfferFrame> current;
    {
        std::lock_guard guard(lock_);
        current = currentSignaturePadOffer_;
    }
    requireCurrentSignaturePad(current, frame);
    stopSignaturePad(frame.reason, false, current);
}

void MacUnifiedWorkspaceService::receiveSignaturePadRegionRequest(
    const SignaturePadRegionRequestFrame& frame) {
    const auto workspace = coordinator_->current();
    if (workspace.status != MacDesktopWorkspaceStatus::active || workspace.requestID != frame.requestID ||
        workspace.hostDeviceID != frame.hostDeviceID || workspace.clientDeviceID != frame.clientDeviceID ||
        workspace.sessionID != frame.sessionID ||
        workspace.connectionInstanceID != frame.connectionInstanceID) {
        throw WireError::stale(std::string(signaturePadAnotherWorkspaceText));
    }
    // The Mac starts a signature only from its own side, never from a request.
    recordDiagnostic("signature_pad", "screen_region_request", "rejected", "INFO", frame.signatureOperationID,
                     {{"reason_code", "desktop_start_required"},
                      {"screen_operation_id", frame.screenOperationID},
                      {"stream_id", frame.screenStreamID}});
}

// ---------------------------------------------------------------------------
// Support reports

void MacUnifiedWorkspaceService::receiveSupportReportContribution(
    const SupportReportContribution& contribution) {
    const auto workspace = coordinator_->current();
    const bool ofWorkspace = workspace.status == MacDesktopWorkspaceStatus::active &&
                             workspace.requestID == contribution.requestID &&
                             workspace.hostDeviceID == contribution.hostDeviceID &&
                             workspace.clientDeviceID == contribution.clientDeviceID &&
                             workspace.sessionID == contribution.sessionID &&
                             workspace.connectionInstanceID == contribution.connectionInstanceID;
    std::optional<std::pair<std::string, SupportContributionContinuation>> pending;
    {
        std::lock_guard guard(lock_);
        if (ofWorkspace && pendingSupportReportContribution_ &&
            pendingSupportReportContribution_->first == contribution.operationID) {
            pending = std::exchange(pendingSupportReportContribution_, std::nullopt);
        }
    }
    if (!pending) {
        throw WireError::stale(std::string(supportNotOwnedText));
    }
    if (pending->second) {
        pending->second(contribution);
    }
}

void MacUnifiedWorkspaceService::receivePendingIncidentNotice(const SupportIncidentPendingNotice& notice) {
    PendingIncidentHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = pendingIncidentHandler_;
    }
    if (handler) {
        handler(notice);
    }
}

// ---------------------------------------------------------------------------
// Camera (camera streaming)

void MacUnifiedWorkspaceService::clearRetainedScreenBroadcast() {
    std::optional<platform::Timer> watchdog;
    {
        std::lock_guard guard(lock_);
        retainedScreenBroadcast_.reset();
        retainedScreenBroadcastObservedPacketAfterLoss_ = false;
        retainedScreenBroadcastLastPacketUptimeNs_ = 0;
        watchdog = std::exchange(retainedScreenBroadcastWatchdog_, std::nullopt);
    }
    if (watchdog) {
        watchdog->cancel();
    }
}

void MacUnifiedWorkspaceService::releaseCameraMedia(bool preserveOperation) {
    std::shared_ptr<MacUnifiedCameraVideoDecoder> decoder;
    std::shared_ptr<MacUnifiedCameraFramePublishing> publisher;
    {
        std::lock_guard guard(lock_);
        decoder = std::exchange(cameraVideoDecoder_, nullptr);
        publisher = cameraDirectOutput_ ? cameraOutputPublisher_ : cameraSinkPublisher_;
        if (!preserveOperation) {
            currentCameraRequest_.reset();
            currentCameraStreamID_.reset();
        }
    }
    cameraReceiver_->cancel();
    if (decoder) {
        decoder->invalidate();
    }
    if (publisher) {
        publisher->end(std::nullopt, std::nullopt);
    }
}

void MacUnifiedWorkspaceService::setCameraSnapshot(MacUnifiedCameraSnapshot snapshot) {
    CameraHandler handler;
    {
        std::lock_guard guard(lock_);
        cameraSnapshotValue_ = snapshot;
        handler = cameraHandler_;
    }
    if (handler) {
        handler(snapshot);
    }
}

} // namespace quandrel

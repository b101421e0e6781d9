// The signature pad peer's frames: its state, its stroke batches (posted into the
// target application, live or as a draft replay), its stop and its region
// requests. Each is matched against the running offer; a frame of another or an
// earlier operation is only logged.

#include "Workspace/Connectivity/Rooms/SignaturePad/SignaturePadRoom.hpp"

#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quandrel {

namespace {

using WireError = WorkspaceWireError;
using Phase = SignaturePadPhase;

constexpr std::string_view peerOfferText = "macOS Host does not accept a Signature Pad offer from a peer.";

constexpr std::string_view signingMessage = "Mobile strokes are being injected into the signing field.";
constexpr std::string_view receivedStrokesMessage = "The Host received the strokes.";
constexpr std::string_view oldOperationText = "Signature Pad frame belongs to an old operation.";
constexpr std::string_view unconfirmedText = "Signature Pad input arrived before Client confirmation.";
constexpr std::string_view topologyChangedText =
    "Signature Pad display topology or scale changed after target confirmation.";
constexpr std::string_view draftNotNegotiatedText =
    "Signature Pad draft replay was not negotiated for this Workspace.";
constexpr std::string_view deliveryChangedText =
    "Signature Pad delivery mode or draft apply id changed during the operation.";
constexpr std::string_view anotherWorkspaceText = "Signature Pad request belongs to another Workspace.";

// All six owner identifiers of the frame are the offer's.
template <class Frame> bool matches(const Frame& frame, const SignaturePadOfferFrame& offer) {
    return frame.requestID == offer.requestID && frame.hostDeviceID == offer.hostDeviceID &&
           frame.clientDeviceID == offer.clientDeviceID && frame.sessionID == offer.sessionID &&
           frame.connectionInstanceID == offer.connectionInstanceID &&
           frame.signatureOperationID == offer.signatureOperationID;
}

// The batch's sample counts as the rows carry them.
DiagnosticDetails sampleCounts(const std::vector<SignaturePadInputSample>& samples) {
    std::size_t down = 0;
    std::size_t move = 0;
    std::size_t up = 0;
    std::size_t cancel = 0;
    for (const auto& sample : samples) {
        down += sample.eventType == "pointer_down";
        move += sample.eventType == "pointer_move";
        up += sample.eventType == "pointer_up";
        cancel += sample.eventType == "cancel";
    }
    DiagnosticDetails details{{"sample_count", std::to_string(samples.size())},
                              {"pointer_down_count", std::to_string(down)},
                              {"pointer_move_count", std::to_string(move)},
                              {"pointer_up_count", std::to_string(up)},
                              {"cancel_count", std::to_string(cancel)}};
    if (!samples.empty()) {
        details["first_sequence"] = std::to_string(samples.front().sequence);
        details["last_sequence"] = std::to_string(samples.back().sequence);
    }
    return details;
}

} // namespace

void SignaturePadRoom::recordStaleFrame(const std::string& signatureOperationID,
                                                  std::string_view frameType) {
    const auto stale = WireError::stale(std::string(oldOperationText));
    host_.recordDiagnostic(category, "stale_frame", "ignored", "INFO", signatureOperationID,
                           {{"frame_type", std::string(frameType)}}, &stale);
}

void SignaturePadRoom::receiveState(const SignaturePadStateFrame& frame) {
    std::optional<SignaturePadOfferFrame> offer;
    {
        std::lock_guard guard(host_.serviceLock());
        if (stopReason_) {
            return; // a stop is under way
        }
        offer = offer_;
    }
    if (!offer || !matches(frame, *offer)) {
        recordStaleFrame(frame.signatureOperationID, frame.type);
        return;
    }
    if (frame.state == "completed" || frame.state == "failed") {
        // Answered with the Mac's own stop frame.
        stop(frame.reason.value_or(frame.state), true, std::nullopt);
    } else {
        host_.featureCoordinator().signaturePadState(frame.state, frame.message);
    }
    host_.recordDiagnostic(category, "state", frame.state, "INFO", offer->signatureOperationID,
                           {{"last_accepted_sequence", std::to_string(frame.lastAcceptedSequence)}});
}

void SignaturePadRoom::claimDeliveryMode(const SignaturePadInputBatchFrame& frame,
                                                   const std::string& mode, bool draft) {
    bool conflict = false;
    {
        std::lock_guard guard(host_.serviceLock());
        if (draft && !signaturePadHost_.peerHasCapabilityLocked(
                         ProtocolConstants::Capabilities::signaturePadDraftReplay)) {
            throw WireError::malformed(std::string(draftNotNegotiatedText));
        }
        if (deliveryMode_ && *deliveryMode_ != mode) {
            conflict = true;
        } else if (!draft) {
            deliveryMode_ = mode;
        } else if (draftFinalBatchReceived_ || (draftApplyID_ && frame.applyID != draftApplyID_)) {
            conflict = true;
        } else {
            draftApplyID_ = frame.applyID;
            deliveryMode_ = mode;
        }
    }
    if (conflict) {
        throw WireError::malformed(std::string(deliveryChangedText));
    }
}

void SignaturePadRoom::receiveInputBatch(const SignaturePadInputBatchFrame& frame) {
    std::optional<SignaturePadOfferFrame> offer;
    std::optional<SignaturePadRegion> region;
    std::optional<std::int32_t> target;
    {
        std::lock_guard guard(host_.serviceLock());
        if (stopReason_) {
            return;
        }
        offer = offer_;
        region = region_;
        target = targetProcessIdentifier_;
    }
    if (!offer || !matches(frame, *offer)) {
        recordStaleFrame(frame.signatureOperationID, frame.type);
        return;
    }
    const auto phase = host_.featureCoordinator().snapshot().signaturePad.phase;
    if ((phase != Phase::ready && phase != Phase::signing) || !region) {
        throw WireError::stale(std::string(unconfirmedText));
    }
    const std::string mode = frame.deliveryMode.value_or("live");
    const bool draft = mode == "draft";
    const bool finalBatch = frame.isFinalBatch.value_or(false);
    bool interference = false;
    try {
        if (!isCurrentTopology(*region)) {
            throw WireError::stale(std::string(topologyChangedText));
        }
        claimDeliveryMode(frame, mode, draft);
        std::uint64_t last = 0;
        try {
            last = injector_->apply(frame.samples, region->rect, target, frame.deliveryMode);
        } catch (const SignaturePadPointerInterference&) {
            interference = true;
            throw;
        }
        if (draft) {
            {
                std::lock_guard guard(host_.serviceLock());
                if (stopReason_) {
                    return; // a stop came meanwhile; it owns the operation now
                }
                offer = offer_;
                if (offer && matches(frame, *offer) && finalBatch) {
                    draftFinalBatchReceived_ = true;
                }
            }
            if (!offer || !matches(frame, *offer)) {
                recordStaleFrame(frame.signatureOperationID, frame.type);
                return;
            }
            if (last < 17 || last % 256 == 0 || finalBatch) {
                host_.recordDiagnostic(category, "draft_batch_injected", "progress_ready", "INFO",
                                       offer->signatureOperationID,
                                       {{"sample_count", std::to_string(frame.samples.size())},
                                        {"last_accepted_sequence_count", std::to_string(last)}});
            }
        }
        if (std::any_of(frame.samples.begin(), frame.samples.end(),
                        [](const auto& sample) { return sample.eventType == "pointer_down"; })) {
            auto details = sampleCounts(frame.samples);
            details["last_accepted_sequence"] = std::to_string(last);
            host_.recordDiagnostic(category, "stroke_started", "injected", "INFO",
                                   offer->signatureOperationID, std::move(details));
        }
        // The phase and the acknowledgement a draft sender's delivery window advances
        // on. A stop that came meanwhile owns the operation: the peer has cleared the
        // pad on it, and a later state of that pad would be foreign to it. Checked,
        // set and sent under the stop's own lock, so the stop never overtakes them.
        std::lock_guard lifecycle(stopLifecycleLock_);
        WorkspaceRoomHost::ConnectionPointer connection;
        {
            std::lock_guard guard(host_.serviceLock());
            if (stopReason_ || offer_ != offer) {
                return;
            }
            connection = host_.activeConnectionLocked();
        }
        host_.featureCoordinator().signaturePadState("signing", std::string(signingMessage));
        if (!connection) {
            return;
        }
        connection->send(SignaturePadStateFrame(*offer, "signing", std::string(receivedStrokesMessage),
                                                std::nullopt, last, nowNanosecondsSince1970()));
    } catch (const std::exception& error) {
        if (interference) {
            host_.recordDiagnostic(category, "pointer_interference", "injection_stopped", "WARNING",
                                   offer->signatureOperationID,
                                   {{"reason_code", "physical_pointer_interference"}});
        }
        auto details = sampleCounts(frame.samples);
        details["delivery_mode"] = mode;
        details["is_final_batch"] = finalBatch ? "true" : "false";
        host_.recordDiagnostic(category, "input_batch", std::string(injectionFailed), "ERROR",
                               offer->signatureOperationID, std::move(details), &error);
        stop(injectionFailed, true, std::nullopt);
        host_.emitNotice(WorkspaceNoticeKind::of(
            WorkspaceNoticeKind::Case::signaturePadStoppedForegroundChanged));
    }
}

void SignaturePadRoom::receiveStop(const SignaturePadStopFrame& frame) {
    std::optional<SignaturePadOfferFrame> offer;
    std::optional<SignaturePadOfferFrame> reselected;
    {
        std::lock_guard guard(host_.serviceLock());
        offer = offer_;
        reselected = lastReselectionOffer_;
    }
    if (frame.reason == reselectRegion && !offer && reselected && matches(frame, *reselected)) {
        sendReselectionReceipt(*reselected); // the first receipt may have been lost
        return;
    }
    if (offer && matches(frame, *offer)) {
        // Only a reselection is answered; an ordinary stop of the peer is not echoed.
        stop(frame.reason, frame.reason == reselectRegion, offer);
        return;
    }
    recordStaleFrame(frame.signatureOperationID, frame.type);
}

bool SignaturePadRoom::receive(const SignaturePadOfferFrame&) {
    throw WireError::stale(std::string(peerOfferText));
}

bool SignaturePadRoom::receive(const SignaturePadRegionRequestFrame& request) {
    try {
        receiveRegionRequest(request);
    } catch (const std::exception& error) {
        host_.recordDiagnostic(
            "signature_pad", "screen_region_request", "rejected", "WARNING", request.signatureOperationID,
            {{"screen_operation_id", request.screenOperationID}, {"stream_id", request.screenStreamID}},
            &error);
    }
    return true;
}

void SignaturePadRoom::receiveRegionRequest(const SignaturePadRegionRequestFrame& frame) {
    SignaturePadProtocolValidator::validate(frame);
    const auto workspace = host_.coordinator().current();
    if (workspace.status != DesktopWorkspaceStatus::active ||
        workspace.localRole != DesktopWorkspaceRole::host || workspace.requestID != frame.requestID ||
        workspace.hostDeviceID != frame.hostDeviceID || workspace.clientDeviceID != frame.clientDeviceID ||
        workspace.sessionID != frame.sessionID ||
        workspace.connectionInstanceID != frame.connectionInstanceID) {
        throw WireError::stale(std::string(anotherWorkspaceText));
    }
    // The region is always selected on the Mac; a request only learns why it was refused.
    const auto screen = host_.screenCoordinator().snapshot();
    const bool namesRunningShare = screen.phase == ScreenPhase::active && screen.offer &&
                                   screen.offer->screenOperationID == frame.screenOperationID &&
                                   screen.offer->streamID == frame.screenStreamID;
    host_.recordDiagnostic(
        category, "region_request_rejected", "rejected", "INFO", frame.signatureOperationID,
        {{"reason_code", namesRunningShare ? "desktop_start_required" : "stale_screen_owner"}});
}

} // namespace quandrel

// The signature pad in the workspace service: the Mac user's start and stop, the
// one stop every ending goes through, and the peer's state, input, stop and
// region-request frames. The operation's exact owner is its offer: every later
// frame, stop and clean-up is matched against it.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Capture/Capture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace quandrel {

namespace {

using WireError = MacUnifiedWorkspaceWireError;
using Kind = MacUnifiedSignaturePadRejectionKind;
using Transition = MacUnifiedSignaturePadTransition;
using Phase = MacUnifiedSignaturePadPhase;
namespace Texts = MacUnifiedSignaturePadRejectionTexts;

constexpr std::string_view category = "signature_pad";
constexpr std::string_view reselectRegion = "reselect_region";
constexpr std::string_view injectionFailed = "injection_failed";
constexpr std::string_view stoppingMessage = "Stopping Signature Pad.";
constexpr std::string_view startedMessage = "Waiting for the mobile device to confirm the signing region.";
constexpr std::string_view lockedRegionMessage =
    "The Host locked the signing region; confirm it on the mobile device.";
constexpr std::string_view startFailedPrefix = "Signature Pad could not start: ";
constexpr std::string_view stoppedMessage = "Signature Pad stopped.";
constexpr std::string_view completedMessage =
    "Stroke delivery finished; check and save the original document.";
constexpr std::string_view clearedMessage = "Signature Pad stopped; temporary data was cleared.";
constexpr std::string_view reselectMessage =
    "The mobile device rejected the preview; select the signing region again.";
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
constexpr std::int64_t regionFramesPerSecond = 30;

// Halves away from zero, as the offer's integers are written.
std::int64_t roundedAwayFromZero(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

// The terminal phase and message of a stop by its effective reason.
std::pair<Phase, std::string_view> terminalOf(std::string_view reason) {
    if (reason == "user_done" || reason == "completed") {
        return {Phase::completed, completedMessage};
    }
    if (reason == "connection_lost" || reason == injectionFailed || reason == "failed") {
        return {Phase::failed, clearedMessage};
    }
    return {Phase::cancelled, clearedMessage};
}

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

std::int64_t nanosecondsSince1970(std::chrono::system_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// Feature and notice handlers run only once the lifecycle lock is released: a
// handler that starts or stops a signature pad again cannot deadlock on it.
struct PendingEmits {
    bool features = false;
    std::vector<MacUnifiedWorkspaceNoticeKind> notices;

    void flush(MacUnifiedWorkspaceService& service) const {
        if (features) {
            service.emitFeatures();
        }
        for (const auto& notice : notices) {
            service.emitNotice(notice);
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The machine's answers

bool MacUnifiedWorkspaceService::signaturePadScreenCaptureAllowed() const {
    if (signaturePadSystem_.screenCaptureAllowed) {
        return signaturePadSystem_.screenCaptureAllowed();
    }
    try {
        platform::checkCaptureAccess();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

MacUnifiedSignaturePadRegion
MacUnifiedWorkspaceService::resolveSignaturePadRegion(const platform::Rect& rect,
                                                      std::uint32_t displayID) const {
    return signaturePadSystem_.displays
               ? MacUnifiedSignaturePadRegion::fromDisplay(rect, displayID, *signaturePadSystem_.displays)
               : MacUnifiedSignaturePadRegion::fromDisplay(rect, displayID);
}

bool MacUnifiedWorkspaceService::isCurrentSignaturePadTopology(
    const MacUnifiedSignaturePadRegion& region) const {
    return signaturePadSystem_.displays ? region.isCurrentDisplayTopology(*signaturePadSystem_.displays)
                                        : region.isCurrentDisplayTopology();
}

// ---------------------------------------------------------------------------
// Start

MacUnifiedSignaturePadTransition
MacUnifiedWorkspaceService::startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                                              std::optional<std::int32_t> targetProcessIdentifier) {
    PendingEmits pending;
    const auto transition = [&]() -> Transition {
        std::lock_guard lifecycle(signaturePadStopLifecycleLock_);
        const auto features = featureCoordinator_->snapshot();
        const auto before = features.signaturePad;
        const auto workspace = coordinator_->current();
        const auto refuse = [&before](Kind kind, std::string_view text) {
            return Transition{false, before, std::string(text), kind};
        };

        if (workspace.status != MacDesktopWorkspaceStatus::active ||
            workspace.localRole != MacDesktopWorkspaceRole::host || before.offer ||
            !features.capabilities.canHostSignaturePad) {
            return refuse(Kind::noSignaturePadClient, Texts::noSignaturePadClient);
        }
        if (screenCoordinator_->snapshot().phase != MacUnifiedScreenPhase::stopped) {
            return refuse(Kind::screenShareMustStopFirst, Texts::screenShareMustStopFirst);
        }
        if (!signaturePadScreenCaptureAllowed()) {
            return refuse(Kind::screenRecordingPermissionRequired, Texts::screenRecordingPermissionRequired);
        }
        if (!signaturePadInjector_->isAccessibilityAllowed()) {
            return refuse(Kind::accessibilityPermissionRequired, Texts::accessibilityPermissionRequired);
        }
        ConnectionPointer connection;
        {
            std::lock_guard guard(lock_);
            connection = activeConnection_;
        }
        // The region stream is served on this end's address of the workspace
        // connection, to the peer's address there only.
        std::optional<BonjourWorkspaceIPv4Route> route;
        std::optional<BonjourWorkspaceIPv4Route> peerRoute;
        if (connection) {
            route = connection->currentLocalIPv4Route();
            peerRoute = connection->currentRemoteIPv4Route();
        }
        if (!route || !peerRoute || !workspace.requestID || !workspace.hostDeviceID ||
            !workspace.clientDeviceID || !workspace.sessionID || !workspace.connectionInstanceID ||
            *workspace.hostDeviceID != identity_.deviceID) {
            return refuse(Kind::noLocalMediaRoute, Texts::noLocalMediaRoute);
        }
        auto target = targetProcessIdentifier;
        if (!target) {
            if (const auto frontmost = signaturePadInjector_->frontmostApplication()) {
                target = frontmost->processIdentifier;
            }
        }
        if (!target) {
            return refuse(Kind::noForegroundTargetApp, Texts::noForegroundTargetApp);
        }

        try {
            const auto resolved = resolveSignaturePadRegion(region, displayID);
            const auto started = signaturePadRuntime_->start(
                *workspace.sessionID, identity_.deviceID, *workspace.clientDeviceID, *workspace.requestID,
                route->host, resolved, regionFramesPerSecond, peerRoute->host);
            SignaturePadOfferFrame offer;
            offer.requestID = *workspace.requestID;
            offer.hostDeviceID = *workspace.hostDeviceID;
            offer.clientDeviceID = *workspace.clientDeviceID;
            offer.sessionID = *workspace.sessionID;
            offer.connectionInstanceID = *workspace.connectionInstanceID;
            offer.signatureOperationID = started.operation.displayOperationID();
            offer.regionTargetID = "mac-primary-" + offer.signatureOperationID;
            offer.regionX = roundedAwayFromZero(region.origin.x);
            offer.regionY = roundedAwayFromZero(region.origin.y);
            offer.regionWidth = roundedAwayFromZero(region.size.width);
            offer.regionHeight = roundedAwayFromZero(region.size.height);
            offer.coordinateSpace = std::string(SignaturePadProtocolValues::macGlobalPoints);
            offer.sourceWidth = started.display.width;
            offer.sourceHeight = started.display.height;
            offer.orientation =
                std::string(region.size.height <= region.size.width ? SignaturePadProtocolValues::landscape
                                                                    : SignaturePadProtocolValues::portrait);
            offer.streamID = started.operation.streamID;
            offer.mediaHost = route->host;
            offer.mediaPort = started.port;
            offer.codec = std::string(ProtocolConstants::DisplayCodecs::h264AnnexB);
            offer.transport =
                std::string(ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream);
            offer.previewMode = std::string(SignaturePadProtocolValues::dedicatedRegionStream);
            SignaturePadProtocolValidator::validate(offer);
            {
                std::lock_guard guard(lock_);
                currentSignaturePadOffer_ = offer;
                currentSignaturePadStopReason_.reset();
                lastSignaturePadReselectionOffer_.reset();
                currentSignaturePadRegion_ = resolved;
                currentSignaturePadTargetProcessIdentifier_ = target;
                currentSignaturePadDeliveryMode_.reset();
                currentSignaturePadDraftApplyID_.reset();
                currentSignaturePadDraftFinalBatchReceived_ = false;
            }
            featureCoordinator_->signaturePadStarted(offer);
            connection->send(offer);
            connection->send(SignaturePadStateFrame(offer, "waiting_client_confirmation",
                                                    std::string(lockedRegionMessage), std::nullopt, 0,
                                                    nanosecondsSince1970(now())));
        } catch (const std::exception& error) {
            const std::string description = error.what();
            recordDiagnostic(category, "start_failed", "start_rejected", "ERROR", workspace.requestID, {},
                             &error);
            signaturePadInjector_->stop();
            try {
                signaturePadRuntime_->stop();
            } catch (const std::exception& cleanup) {
                recordDiagnostic(category, "cleanup_failed", "start_cleanup_retained", "ERROR",
                                 workspace.requestID, {}, &cleanup);
                bool offered = false;
                {
                    std::lock_guard guard(lock_);
                    offered = currentSignaturePadOffer_.has_value();
                    if (offered) {
                        currentSignaturePadStopReason_ = "failed";
                    }
                }
                if (offered) {
                    // The offer stays the exact owner, so that a later stop finishes the clean-up.
                    try {
                        featureCoordinator_->signaturePadState("stopping", std::string(stoppingMessage));
                    } catch (const std::exception&) {
                    }
                    pending.features = true;
                    pending.notices.push_back(MacUnifiedWorkspaceNoticeKind::of(
                        MacUnifiedWorkspaceNoticeKind::Case::signaturePadCleanupFailed));
                    return {false, featureCoordinator_->snapshot().signaturePad,
                            std::string(Texts::cleanupFailed), Kind::cleanupFailed};
                }
            }
            {
                std::lock_guard guard(lock_);
                currentSignaturePadOffer_.reset();
                currentSignaturePadRegion_.reset();
                currentSignaturePadTargetProcessIdentifier_.reset();
                currentSignaturePadDeliveryMode_.reset();
                currentSignaturePadDraftApplyID_.reset();
                currentSignaturePadDraftFinalBatchReceived_ = false;
            }
            featureCoordinator_->signaturePadStopped(std::string(startFailedPrefix) + description,
                                                     Phase::failed);
            pending.features = true;
            pending.notices.push_back(MacUnifiedWorkspaceNoticeKind::signaturePadStartFailed(description));
            return {false, featureCoordinator_->snapshot().signaturePad, description, Kind::startFailed};
        }
        pending.features = true;
        return {true, featureCoordinator_->snapshot().signaturePad, std::string(startedMessage),
                std::nullopt};
    }();
    pending.flush(*this);
    return transition;
}

// ---------------------------------------------------------------------------
// Stop

MacUnifiedSignaturePadTransition
MacUnifiedWorkspaceService::stopSignaturePad(std::string_view reason,
                                             const std::optional<SignaturePadOfferFrame>& expectedOffer) {
    return stopSignaturePad(reason, true, expectedOffer);
}

MacUnifiedSignaturePadTransition
MacUnifiedWorkspaceService::stopSignaturePad(std::string_view reason, bool notifyPeer,
                                             const std::optional<SignaturePadOfferFrame>& expectedOffer) {
    PendingEmits pending;
    const auto transition = [&]() -> Transition {
        std::lock_guard lifecycle(signaturePadStopLifecycleLock_);
        std::optional<SignaturePadOfferFrame> current;
        {
            std::lock_guard guard(lock_);
            current = currentSignaturePadOffer_;
        }
        const auto refuse = [this](std::string_view text) {
            return Transition{false, featureCoordinator_->snapshot().signaturePad, std::string(text),
                              Kind::noActiveSignaturePad};
        };
        if (!current) {
            return refuse(Texts::noActiveSignaturePad);
        }
        const auto offer = *current;
        if (expectedOffer && *expectedOffer != offer) {
            return refuse(Texts::olderOperation);
        }
        std::string effective;
        {
            std::lock_guard guard(lock_);
            // A stop that follows another keeps the first one's reason.
            effective = currentSignaturePadStopReason_.value_or(std::string(reason));
            currentSignaturePadStopReason_ = effective;
        }
        try {
            featureCoordinator_->signaturePadState("stopping", std::string(stoppingMessage));
        } catch (const std::exception&) {
        }
        signaturePadInjector_->stop(); // input is closed from here on
        if (notifyPeer && effective != reselectRegion) {
            ConnectionPointer connection;
            {
                std::lock_guard guard(lock_);
                connection = activeConnection_;
            }
            if (connection) {
                try {
                    connection->send(SignaturePadStopFrame(offer, identity_.deviceID, effective));
                } catch (const std::exception&) {
                    // The clean-up goes on; the peer also loses the region stream.
                }
            }
        }
        recordDiagnostic(
            category, "cleanup_started", "input_closed", "INFO", offer.signatureOperationID,
            {{"reason_code", "preview_" + std::string(toString(signaturePadRuntime_->previewPhase()))}});
        try {
            signaturePadRuntime_->stop();
        } catch (const std::exception& error) {
            // Nothing is cleared: the offer stays the exact owner for the next stop.
            recordDiagnostic(category, "cleanup_failed", "owner_retained", "ERROR",
                             offer.signatureOperationID, {}, &error);
            pending.features = true;
            pending.notices.push_back(MacUnifiedWorkspaceNoticeKind::of(
                MacUnifiedWorkspaceNoticeKind::Case::signaturePadCleanupFailed));
            return {false, featureCoordinator_->snapshot().signaturePad, std::string(Texts::cleanupFailed),
                    Kind::cleanupFailed};
        }
        const bool reselect = effective == reselectRegion;
        {
            std::lock_guard guard(lock_);
            if (currentSignaturePadOffer_ != offer) {
                // Reset meanwhile (the workspace's features were stopped): nothing of ours to clear.
                current.reset();
            } else {
                currentSignaturePadOffer_.reset();
                currentSignaturePadRegion_.reset();
                currentSignaturePadTargetProcessIdentifier_.reset();
                currentSignaturePadDeliveryMode_.reset();
                currentSignaturePadDraftApplyID_.reset();
                currentSignaturePadDraftFinalBatchReceived_ = false;
                currentSignaturePadStopReason_.reset();
                if (reselect) {
                    lastSignaturePadReselectionOffer_ = offer;
                }
            }
        }
        if (!current) {
            return refuse(Texts::ownerChanged);
        }
        if (reselect) {
            featureCoordinator_->signaturePadSelecting(std::string(reselectMessage));
        } else {
            const auto [phase, message] = terminalOf(effective);
            featureCoordinator_->signaturePadStopped(std::string(message), phase);
        }
        pending.features = true;
        recordDiagnostic(category, "cleanup_completed", "owner_released", "INFO", offer.signatureOperationID);
        if (notifyPeer && reselect) {
            sendSignaturePadReselectionReceipt(offer);
        }
        return {true, featureCoordinator_->snapshot().signaturePad, std::string(stoppedMessage),
                std::nullopt};
    }();
    pending.flush(*this);
    return transition;
}

bool MacUnifiedWorkspaceService::isSignaturePadActive() const {
    std::lock_guard guard(lock_);
    return currentSignaturePadOffer_.has_value();
}

void MacUnifiedWorkspaceService::stopSignaturePadOnScreen(const std::string& screenOperationID) {
    bool ridesOnScreen = false;
    {
        std::lock_guard guard(lock_);
        ridesOnScreen = currentSignaturePadOffer_ &&
                        currentSignaturePadOffer_->parentScreenOperationID == screenOperationID;
    }
    if (ridesOnScreen) {
        stopSignaturePad("connection_lost", true, std::nullopt);
    }
}

std::optional<MacUnifiedSignaturePadRegion> MacUnifiedWorkspaceService::activeSignaturePadRegion() const {
    std::lock_guard guard(lock_);
    return currentSignaturePadRegion_;
}

void MacUnifiedWorkspaceService::sendSignaturePadReselectionReceipt(const SignaturePadOfferFrame& offer) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    try {
        if (!connection) {
            throw MacUnifiedWorkspaceTransportError::closed();
        }
        connection->send(SignaturePadStopFrame(offer, identity_.deviceID, std::string(reselectRegion)));
    } catch (const std::exception& error) {
        recordDiagnostic(category, "reselection_ack_failed", "receipt_retained", "WARN",
                         offer.signatureOperationID, {}, &error);
    }
}

// ---------------------------------------------------------------------------
// Client frames

void MacUnifiedWorkspaceService::recordStaleSignaturePadFrame(const std::string& signatureOperationID,
                                                              std::string_view frameType) {
    const auto stale = WireError::stale(std::string(oldOperationText));
    recordDiagnostic(category, "stale_frame", "ignored", "INFO", signatureOperationID,
                     {{"frame_type", std::string(frameType)}}, &stale);
}

void MacUnifiedWorkspaceService::receiveSignaturePadState(const SignaturePadStateFrame& frame) {
    std::optional<SignaturePadOfferFrame> offer;
    {
        std::lock_guard guard(lock_);
        if (currentSignaturePadStopReason_) {
            return; // a stop is under way
        }
        offer = currentSignaturePadOffer_;
    }
    if (!offer || !matches(frame, *offer)) {
        recordStaleSignaturePadFrame(frame.signatureOperationID, frame.type);
        return;
    }
    if (frame.state == "completed" || frame.state == "failed") {
        // Answered with the Mac's own stop frame.
        stopSignaturePad(frame.reason.value_or(frame.state), true, std::nullopt);
    } else {
        featureCoordinator_->signaturePadState(frame.state, frame.message);
    }
    recordDiagnostic(category, "state", frame.state, "INFO", offer->signatureOperationID,
                     {{"last_accepted_sequence", std::to_string(frame.lastAcceptedSequence)}});
}

void MacUnifiedWorkspaceService::receiveSignaturePadInputBatch(const SignaturePadInputBatchFrame& frame) {
    std::optional<SignaturePadOfferFrame> offer;
    std::optional<MacUnifiedSignaturePadRegion> region;
    std::optional<std::int32_t> target;
    {
        std::lock_guard guard(lock_);
        if (currentSignaturePadStopReason_) {
            return;
        }
        offer = currentSignaturePadOffer_;
        region = currentSignaturePadRegion_;
        target = currentSignaturePadTargetProcessIdentifier_;
    }
    if (!offer || !matches(frame, *offer)) {
        recordStaleSignaturePadFrame(frame.signatureOperationID, frame.type);
        return;
    }
    const auto phase = featureCoordinator_->snapshot().signaturePad.phase;
    if ((phase != Phase::ready && phase != Phase::signing) || !region) {
        throw WireError::stale(std::string(unconfirmedText));
    }
    const std::string mode = frame.deliveryMode.value_or("live");
    const bool draft = mode == "draft";
    const bool finalBatch = frame.isFinalBatch.value_or(false);
    bool interference = false;
    try {
        if (!isCurrentSignaturePadTopology(*region)) {
            throw WireError::stale(std::string(topologyChangedText));
        }
        bool conflict = false;
        {
            std::lock_guard guard(lock_);
            if (draft && std::find(pendingPeerCapabilities_.begin(), pendingPeerCapabilities_.end(),
                                   ProtocolConstants::Capabilities::signaturePadDraftReplay) ==
                             pendingPeerCapabilities_.end()) {
                throw WireError::malformed(std::string(draftNotNegotiatedText));
            }
            if (currentSignaturePadDeliveryMode_ && *currentSignaturePadDeliveryMode_ != mode) {
                conflict = true;
            } else if (!draft) {
                currentSignaturePadDeliveryMode_ = mode;
            } else if (currentSignaturePadDraftFinalBatchReceived_ ||
                       (currentSignaturePadDraftApplyID_ &&
                        frame.applyID != currentSignaturePadDraftApplyID_)) {
                conflict = true;
            } else {
                currentSignaturePadDraftApplyID_ = frame.applyID;
                currentSignaturePadDeliveryMode_ = mode;
            }
        }
        if (conflict) {
            throw WireError::malformed(std::string(deliveryChangedText));
        }
        std::uint64_t last = 0;
        try {
            last = signaturePadInjector_->apply(frame.samples, region->rect, target, frame.deliveryMode);
        } catch (const MacSignaturePadPointerInterference&) {
            interference = true;
            throw;
        }
        if (draft) {
            {
                std::lock_guard guard(lock_);
                if (currentSignaturePadStopReason_) {
                    return; // a stop came meanwhile; it owns the operation now
                }
                offer = currentSignaturePadOffer_;
                if (offer && matches(frame, *offer) && finalBatch) {
                    currentSignaturePadDraftFinalBatchReceived_ = true;
                }
            }
            if (!offer || !matches(frame, *offer)) {
                recordStaleSignaturePadFrame(frame.signatureOperationID, frame.type);
                return;
            }
            if (last < 17 || last % 256 == 0 || finalBatch) {
                recordDiagnostic(category, "draft_batch_injected", "progress_ready", "INFO",
                                 offer->signatureOperationID,
                                 {{"sample_count", std::to_string(frame.samples.size())},
                                  {"last_accepted_sequence_count", std::to_string(last)}});
            }
        }
        if (std::any_of(frame.samples.begin(), frame.samples.end(),
                        [](const auto& sample) { return sample.eventType == "pointer_down"; })) {
            auto details = sampleCounts(frame.samples);
            details["last_accepted_sequence"] = std::to_string(last);
            recordDiagnostic(category, "stroke_started", "injected", "INFO", offer->signatureOperationID,
                             std::move(details));
        }
        // The phase and the acknowledgement a draft sender's delivery window advances
        // on. A stop that came meanwhile owns the operation: the peer has cleared the
        // pad on it, and a later state of that pad would be foreign to it. Checked,
        // set and sent under the stop's own lock, so the stop never overtakes them.
        std::lock_guard lifecycle(signaturePadStopLifecycleLock_);
        ConnectionPointer connection;
        {
            std::lock_guard guard(lock_);
            if (currentSignaturePadStopReason_ || currentSignaturePadOffer_ != offer) {
                return;
            }
            connection = activeConnection_;
        }
        featureCoordinator_->signaturePadState("signing", std::string(signingMessage));
        if (!connection) {
            return;
        }
        connection->send(SignaturePadStateFrame(*offer, "signing", std::string(receivedStrokesMessage),
                                                std::nullopt, last, nanosecondsSince1970(now())));
    } catch (const std::exception& error) {
        if (interference) {
            recordDiagnostic(category, "pointer_interference", "injection_stopped", "WARNING",
                             offer->signatureOperationID, {{"reason_code", "physical_pointer_interference"}});
        }
        auto details = sampleCounts(frame.samples);
        details["delivery_mode"] = mode;
        details["is_final_batch"] = finalBatch ? "true" : "false";
        recordDiagnostic(category, "input_batch", std::string(injectionFailed), "ERROR",
                         offer->signatureOperationID, std::move(details), &error);
        stopSignaturePad(injectionFailed, true, std::nullopt);
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(
            MacUnifiedWorkspaceNoticeKind::Case::signaturePadStoppedForegroundChanged));
    }
}

void MacUnifiedWorkspaceService::receiveSignaturePadStop(const SignaturePadStopFrame& frame) {
    std::optional<SignaturePadOfferFrame> offer;
    std::optional<SignaturePadOfferFrame> reselected;
    {
        std::lock_guard guard(lock_);
        offer = currentSignaturePadOffer_;
        reselected = lastSignaturePadReselectionOffer_;
    }
    if (frame.reason == reselectRegion && !offer && reselected && matches(frame, *reselected)) {
        sendSignaturePadReselectionReceipt(*reselected); // the first receipt may have been lost
        return;
    }
    if (offer && matches(frame, *offer)) {
        // Only a reselection is answered; an ordinary stop of the peer is not echoed.
        stopSignaturePad(frame.reason, frame.reason == reselectRegion, offer);
        return;
    }
    recordStaleSignaturePadFrame(frame.signatureOperationID, frame.type);
}

void MacUnifiedWorkspaceService::receiveSignaturePadRegionRequest(
    const SignaturePadRegionRequestFrame& frame) {
    SignaturePadProtocolValidator::validate(frame);
    const auto workspace = coordinator_->current();
    if (workspace.status != MacDesktopWorkspaceStatus::active ||
        workspace.localRole != MacDesktopWorkspaceRole::host || workspace.requestID != frame.requestID ||
        workspace.hostDeviceID != frame.hostDeviceID || workspace.clientDeviceID != frame.clientDeviceID ||
        workspace.sessionID != frame.sessionID ||
        workspace.connectionInstanceID != frame.connectionInstanceID) {
        throw WireError::stale(std::string(anotherWorkspaceText));
    }
    // The region is always selected on the Mac; a request only learns why it was refused.
    const auto screen = screenCoordinator_->snapshot();
    const bool namesRunningShare = screen.phase == MacUnifiedScreenPhase::active && screen.offer &&
                                   screen.offer->screenOperationID == frame.screenOperationID &&
                                   screen.offer->streamID == frame.screenStreamID;
    recordDiagnostic(category, "region_request_rejected", "rejected", "INFO", frame.signatureOperationID,
                     {{"reason_code", namesRunningShare ? "desktop_start_required" : "stale_screen_owner"}});
}

} // namespace quandrel

// The signature pad in the workspace service: the Mac user's start and stop, the
// one stop every ending goes through, and the peer's state, input, stop and
// region-request frames.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace quandrel {

namespace {

using WireError = MacUnifiedWorkspaceWireError;

constexpr std::string_view signaturePadOldOperationText = "Signature Pad frame belongs to an old operation.";
constexpr std::string_view signaturePadIncompleteStateText =
    "Signature Pad state is incomplete or unsupported.";
constexpr std::string_view signaturePadUnconfirmedText =
    "Signature Pad input arrived before client confirmation.";
constexpr std::string_view signaturePadAnotherWorkspaceText =
    "Signature Pad request belongs to another Workspace.";

} // namespace

// ---------------------------------------------------------------------------
// Signature pad

MacUnifiedSignaturePadTransition
MacUnifiedWorkspaceService::startSignaturePad(const platform::Rect&, std::uint32_t,
                                              std::optional<std::int32_t>) {
    const auto before = featureCoordinator_->snapshot().signaturePad;
    return {false, before, std::string(MacUnifiedSignaturePadRejectionTexts::noSignaturePadClient),
            MacUnifiedSignaturePadRejectionKind::noSignaturePadClient};
}

MacUnifiedSignaturePadTransition
MacUnifiedWorkspaceService::stopSignaturePad(std::string_view reason,
                                             const std::optional<SignaturePadOfferFrame>& expectedOffer) {
    return stopSignaturePad(reason, true, expectedOffer);
}

std::optional<MacUnifiedSignaturePadRegion> MacUnifiedWorkspaceService::activeSignaturePadRegion() const {
    std::lock_guard guard(lock_);
    return currentSignaturePadRegion_;
}

void MacUnifiedWorkspaceService::sendSignaturePadReselectionReceipt(const SignaturePadOfferFrame&) {}

MacUnifiedSignaturePadTransition MacUnifiedWorkspaceService::stopSignaturePad(
    std::string_view reason, bool notifyPeer, const std::optional<SignaturePadOfferFrame>& expectedOffer) {
    std::optional<SignaturePadOfferFrame> offer;
    ConnectionPointer connection;
    {
        std::lock_guard stopLifecycle(signaturePadStopLifecycleLock_);
        {
            std::lock_guard guard(lock_);
            if (!currentSignaturePadOffer_ ||
                (expectedOffer && *expectedOffer != *currentSignaturePadOffer_)) {
                return {false, featureCoordinator_->snapshot().signaturePad,
                        std::string(MacUnifiedSignaturePadRejectionTexts::noActiveSignaturePad),
                        MacUnifiedSignaturePadRejectionKind::noActiveSignaturePad};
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
    return {true, featureCoordinator_->snapshot().signaturePad, "Signature Pad stopped.", std::nullopt};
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

} // namespace quandrel

#include "HarnessKit/TabletClient/TabletWorkspaceClient.hpp"

#include "Platform/Json/Json.hpp"

#include <algorithm>
#include <array>
#include <chrono>

namespace quandrel {

// The current pad: bound from an accepted offer, required by its frames, cleared once.
void TabletWorkspaceClient::bindCurrentSignaturePad(const SignaturePadOfferFrame& offer) {
    if (currentSignaturePadOffer_ && *currentSignaturePadOffer_ != offer) {
        throw TabletWorkspaceError::staleOwner();
    }
    currentSignaturePadOffer_ = offer;
}

void TabletWorkspaceClient::clearCurrentSignaturePad(const SignaturePadOfferFrame& offer) {
    if (currentSignaturePadOffer_ == offer) {
        currentSignaturePadOffer_.reset();
        pendingSignaturePadReselectionOffer_.reset();
    }
}

template <class Frame>
SignaturePadOfferFrame TabletWorkspaceClient::requireCurrentSignaturePad(const Frame& frame) const {
    std::optional<SignaturePadOfferFrame> offer;
    {
        std::lock_guard guard(lock_);
        offer = currentSignaturePadOffer_;
    }
    if (!offer || frame.requestID != offer->requestID || frame.hostDeviceID != offer->hostDeviceID ||
        frame.clientDeviceID != offer->clientDeviceID || frame.sessionID != offer->sessionID ||
        frame.connectionInstanceID != offer->connectionInstanceID ||
        frame.signatureOperationID != offer->signatureOperationID) {
        throw TabletWorkspaceError::staleOwner();
    }
    return *offer;
}

template SignaturePadOfferFrame
TabletWorkspaceClient::requireCurrentSignaturePad(const SignaturePadStateFrame&) const;
template SignaturePadOfferFrame
TabletWorkspaceClient::requireCurrentSignaturePad(const SignaturePadInputBatchFrame&) const;
template SignaturePadOfferFrame
TabletWorkspaceClient::requireCurrentSignaturePad(const SignaturePadStopFrame&) const;

} // namespace quandrel

namespace quandrel {

namespace {

constexpr std::array<std::string_view, 6> clientPadStates = {
    "waiting_client_confirmation", "ready", "signing", "stopping", "completed", "failed"};
constexpr std::array<std::string_view, 8> stopReasons = {
    "user_done",  "user_cancel", "reselect_region",    "connection_lost",
    "background", "timeout",     "permission_revoked", "injection_failed"};

template <std::size_t N> bool oneOf(const std::string& word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

} // namespace

void TabletWorkspaceClient::validateCurrentSignaturePad(const SignaturePadOfferFrame& offer) const {
    validate(offer);
    std::lock_guard guard(lock_);
    if (currentSignaturePadOffer_ != offer) {
        throw TabletWorkspaceError::staleOwner();
    }
}

void TabletWorkspaceClient::sendSignaturePadState(const SignaturePadOfferFrame& offer,
                                                       const std::string& state, const std::string& message,
                                                       const std::optional<std::string>& reason,
                                                       std::uint64_t lastAcceptedSequence) {
    validateCurrentSignaturePad(offer);
    if (!oneOf(state, clientPadStates) || message.empty()) {
        throw TabletWorkspaceError::invalidFrame("Signature Pad state is incomplete or unsupported.");
    }
    const auto timestampNs = static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(clock_().time_since_epoch()).count());
    send(SignaturePadStateFrame(offer, state, message, reason, lastAcceptedSequence, timestampNs));
    if (state == "completed" || state == "failed") {
        std::lock_guard guard(lock_);
        clearCurrentSignaturePad(offer);
    }
}

void TabletWorkspaceClient::sendSignaturePadInputBatch(
    const SignaturePadOfferFrame& offer, std::vector<SignaturePadInputSample> samples,
    std::optional<SignaturePadDeliveryMode> deliveryMode, std::optional<std::string> applyID,
    std::optional<bool> isFinalBatch) {
    validateCurrentSignaturePad(offer);
    const SignaturePadInputBatchFrame batch(offer, std::move(samples), deliveryMode, std::move(applyID),
                                            isFinalBatch);
    SignaturePadProtocolValidator::validate(batch);
    send(batch);
}

bool TabletWorkspaceClient::stopSignaturePad(const SignaturePadOfferFrame& offer,
                                                  const std::string& reason) {
    validateCurrentSignaturePad(offer);
    if (!oneOf(reason, stopReasons)) {
        throw TabletWorkspaceError::invalidFrame("Signature Pad stop reason is unsupported.");
    }
    const auto& host = endpoint_.capabilities();
    const bool reselection =
        reason == "reselect_region" &&
        std::find(host.begin(), host.end(), ProtocolConstants::Capabilities::signaturePadRegionReselection) !=
            host.end();
    const std::string effective = reason == "reselect_region" && !reselection ? "user_cancel" : reason;
    if (reselection) {
        std::lock_guard guard(lock_);
        pendingSignaturePadReselectionOffer_ = offer;
    }
    send(SignaturePadStopFrame(offer, identity_.deviceID, effective));
    if (reselection) {
        return true;
    }
    std::lock_guard guard(lock_);
    clearCurrentSignaturePad(offer);
    return false;
}

SignaturePadRegionRequestFrame
TabletWorkspaceClient::requestSignaturePadRegion(const TabletScreenOfferFrame&, std::int64_t,
                                                      std::int64_t, double, double, double, double,
                                                      std::uint64_t, const std::string&) {
    throw TabletWorkspaceError::invalidFrame("Signature Pad must be started on the desktop Host.");
}

} // namespace quandrel

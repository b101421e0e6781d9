#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceClient.hpp"

namespace quandrel {

// The current pad: bound from an accepted offer, required by its frames, cleared once.
void IpadUnifiedWorkspaceClient::bindCurrentSignaturePad(const SignaturePadOfferFrame& offer) {
    if (currentSignaturePadOffer_ && *currentSignaturePadOffer_ != offer) {
        throw IpadUnifiedWorkspaceError::staleOwner();
    }
    currentSignaturePadOffer_ = offer;
}

void IpadUnifiedWorkspaceClient::clearCurrentSignaturePad(const SignaturePadOfferFrame& offer) {
    if (currentSignaturePadOffer_ == offer) {
        currentSignaturePadOffer_.reset();
        pendingSignaturePadReselectionOffer_.reset();
    }
}

template <class Frame>
SignaturePadOfferFrame IpadUnifiedWorkspaceClient::requireCurrentSignaturePad(const Frame& frame) const {
    std::optional<SignaturePadOfferFrame> offer;
    {
        std::lock_guard guard(lock_);
        offer = currentSignaturePadOffer_;
    }
    if (!offer || frame.requestID != offer->requestID || frame.hostDeviceID != offer->hostDeviceID ||
        frame.clientDeviceID != offer->clientDeviceID || frame.sessionID != offer->sessionID ||
        frame.connectionInstanceID != offer->connectionInstanceID ||
        frame.signatureOperationID != offer->signatureOperationID) {
        throw IpadUnifiedWorkspaceError::staleOwner();
    }
    return *offer;
}

template SignaturePadOfferFrame
IpadUnifiedWorkspaceClient::requireCurrentSignaturePad(const SignaturePadStateFrame&) const;
template SignaturePadOfferFrame
IpadUnifiedWorkspaceClient::requireCurrentSignaturePad(const SignaturePadInputBatchFrame&) const;
template SignaturePadOfferFrame
IpadUnifiedWorkspaceClient::requireCurrentSignaturePad(const SignaturePadStopFrame&) const;

} // namespace quandrel

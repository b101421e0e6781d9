// The dispatch of one received feature frame of the active workspace: the checks
// that belong to this side (negotiated capability, current operation, local role,
// recently finished operations), the hand-over to the feature that handles the
// frame, the two busy answers, the feature channel's rows, and the publication of
// the feature snapshot.
//
// Runs on the queue of the connection the frame came on, beside user operations on
// other threads. One lock at a time; decisions are made on snapshots copied out
// under their locks, and the coordinator checks the operation again under its own.
// Every refusal of the dispatch itself comes before any state is changed.

#include "Platform/Clock/Clock.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include <algorithm>
#include <initializer_list>
#include <variant>

namespace quandrel {

namespace {

template <class... Cases> struct Overloaded : Cases... { using Cases::operator()...; };
template <class... Cases> Overloaded(Cases...) -> Overloaded<Cases...>;

using ClipboardPhase = MacUnifiedClipboardPhase;
using WireError = MacUnifiedWorkspaceWireError;

template <class Value> bool isOneOf(Value value, std::initializer_list<Value> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

constexpr std::string_view clipboardNotNegotiatedText = "Clipboard receive is not negotiated.";
constexpr std::string_view clipboardBusyText = "Another Clipboard operation is current.";
constexpr std::string_view unsupportedClipboardStateText = "Unsupported Clipboard state.";
constexpr std::string_view signaturePadOfferText =
    "macOS Host does not accept a Signature Pad offer from a peer.";
constexpr std::string_view supportRequestText = "Only the desktop Host may request a support contribution.";

// The frames that can end one of this Mac's clipboard sends.
bool endsClipboardSend(const MacUnifiedFeatureFrame& frame) {
    return std::holds_alternative<MacUnifiedClipboardDecisionFrame>(frame) ||
           std::holds_alternative<MacUnifiedClipboardStateFrame>(frame) ||
           std::holds_alternative<ClipboardImageStateFrame>(frame) ||
           std::holds_alternative<ClipboardImageCancelFrame>(frame);
}

} // namespace

template <class Decision>
void MacUnifiedWorkspaceService::answerBusy(const std::string& operationID, std::string_view message) {
    const MacUnifiedOperationOwner owner(coordinator_->current(), operationID);
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        connection->send(Decision(owner, false, std::string(message), std::nullopt));
    }
}

void MacUnifiedWorkspaceService::receiveFeatureCore(const MacUnifiedFeatureFrame& frame) {
    if (files_->absorbRetiredFrame(frame)) {
        return;
    }
    // The receive path normally holds it already; it is recursive, so holding it
    // here as well keeps the rule whatever the caller did.
    std::unique_lock<std::recursive_mutex> sendLifecycle(clipboardSendLifecycleLock_, std::defer_lock);
    if (endsClipboardSend(frame)) {
        sendLifecycle.lock();
    }

    // Each case answers whether the new feature snapshot is published.
    const bool publish = std::visit(
        Overloaded{
            // ---- Text clipboard ----
            [&](const MacUnifiedClipboardOfferFrame& offer) {
                const auto features = featureCoordinator_->snapshot();
                if (!features.capabilities.canReceiveClipboard) {
                    throw WireError::malformed(std::string(clipboardNotNegotiatedText));
                }
                if (!isOneOf(features.clipboard.phase, {ClipboardPhase::idle, ClipboardPhase::applied,
                                                        ClipboardPhase::declined, ClipboardPhase::failed})) {
                    answerBusy<MacUnifiedClipboardDecisionFrame>(offer.operationID, clipboardBusyText);
                    return false;
                }
                auto text = MacUnifiedFeatureWireValidator::text(offer);
                bool awaitedPull = false;
                {
                    std::lock_guard guard(lock_);
                    awaitedPull = clipboardPullAwait_.isAwaitedPayload(
                        offer.operationID, offer.connectionInstanceID, ClipboardPullContract::textContentKind,
                        offer.sha256, now());
                }
                {
                    std::lock_guard guard(lock_);
                    clipboardOffers_.insert_or_assign(offer.operationID, offer);
                }
                featureCoordinator_->presentClipboardOffer(offer, std::move(text));
                if (awaitedPull) {
                    applyPulledClipboardText();
                }
                recordDiagnostic("clipboard", "offer", "received", "INFO", offer.operationID);
                return true;
            },
            [&](const MacUnifiedClipboardDecisionFrame& decision) {
                const auto features = featureCoordinator_->snapshot();
                if (features.clipboard.operationID != decision.operationID ||
                    features.clipboard.phase != ClipboardPhase::sent) {
                    return false;
                }
                {
                    std::lock_guard guard(lock_);
                    if (!clipboardOffers_.contains(decision.operationID)) {
                        return false;
                    }
                }
                featureCoordinator_->clipboardDecision(decision.operationID, decision.accepted, true);
                if (!decision.accepted) {
                    std::lock_guard guard(lock_);
                    clipboardOffers_.erase(decision.operationID);
                }
                return true;
            },
            [&](const MacUnifiedClipboardStateFrame& state) {
                const auto features = featureCoordinator_->snapshot();
                if (features.clipboard.operationID != state.operationID) {
                    return false;
                }
                {
                    std::lock_guard guard(lock_);
                    if (!clipboardOffers_.contains(state.operationID)) {
                        return false;
                    }
                }
                if (!isOneOf(features.clipboard.phase,
                             {ClipboardPhase::sent, ClipboardPhase::offered, ClipboardPhase::accepted})) {
                    return false;
                }
                if (state.state == "applied") {
                    featureCoordinator_->clipboardApplied(state.operationID,
                                                          MacUnifiedClipboardMessageKind::appliedRemote);
                } else if (state.state == "declined" || state.state == "failed") {
                    featureCoordinator_->clipboardDecision(state.operationID, false, true);
                } else {
                    throw WireError::malformed(std::string(unsupportedClipboardStateText));
                }
                std::lock_guard guard(lock_);
                clipboardOffers_.erase(state.operationID);
                return true;
            },

            // ---- Image clipboard and clipboard pull ----
            [&](const ClipboardImageOfferFrame& offer) {
                bool awaitedPull = false;
                {
                    std::lock_guard guard(lock_);
                    awaitedPull = clipboardPullAwait_.isAwaitedPayload(
                        offer.operationID, offer.connectionInstanceID,
                        ClipboardPullContract::imageContentKind, offer.sha256, now());
                }
                handleClipboardImage(offer);
                if (awaitedPull) {
                    bool registered = false;
                    {
                        std::lock_guard guard(lock_);
                        registered = clipboardImageReceives_.contains(offer.operationID);
                    }
                    if (registered) {
                        {
                            std::lock_guard guard(lock_);
                            pulledClipboardImages_.insert(offer.operationID);
                        }
                        decideClipboardImage(true); // an awaited pulled image needs no question
                    }
                }
                return true;
            },
            [&](const ClipboardImageDecisionFrame& decision) {
                handleClipboardImage(decision);
                return true;
            },
            [&](const ClipboardImageChunkFrame& chunk) {
                handleClipboardImage(chunk);
                return true;
            },
            [&](const ClipboardImageProgressFrame&) { return true; },
            [&](const ClipboardImageStateFrame& state) {
                handleClipboardImage(state);
                return true;
            },
            [&](const ClipboardImageCancelFrame& cancel) {
                // The handler takes the service lock itself: called with no lock held.
                handleClipboardImage(cancel);
                return true;
            },
            [&](const ClipboardPullRequestFrame& request) {
                handleClipboardPull(request);
                return true;
            },
            [&](const ClipboardPullResponseFrame& response) {
                handleClipboardPull(response);
                return true;
            },

            // ---- Files ----
            [&](const MacUnifiedFileOfferFrame& offer) { return files_->receiveOffer(offer); },
            [&](const MacUnifiedFileDecisionFrame& decision) {
                files_->receiveDecision(decision);
                return true;
            },
            [&](const MacUnifiedFileChunkFrame& chunk) {
                files_->receiveChunk(chunk);
                return true;
            },
            [&](const MacUnifiedFileProgressFrame& progress) {
                files_->receiveProgress(progress);
                return true;
            },
            [&](const MacUnifiedFileChecksumFrame& checksum) {
                files_->receiveChecksum(checksum);
                return true;
            },
            [&](const MacUnifiedFileCompleteFrame& complete) {
                files_->receiveComplete(complete);
                return true;
            },
            [&](const MacUnifiedFileCancelFrame& cancel) {
                files_->receiveCancel(cancel);
                return true;
            },

            // ---- Control ----
            [&](const MacUnifiedControlRequestFrame& request) {
                control_->receiveRequest(request);
                return true;
            },
            [&](const MacUnifiedControlStateFrame& state) { return control_->receiveState(state); },
            [&](const MacUnifiedControlInputFrame& input) { return control_->receiveInput(input); },
            [&](const MacUnifiedControlInputBatchFrame& batch) { return control_->receiveInput(batch); },
            [&](const MacUnifiedControlStopFrame& stop) {
                control_->receiveStop(stop);
                return true;
            },

            // ---- Signature pad ----
            [&](const SignaturePadOfferFrame&) -> bool {
                throw WireError::stale(std::string(signaturePadOfferText));
            },
            [&](const SignaturePadRegionRequestFrame& request) {
                try {
                    signaturePad_->receiveRegionRequest(request);
                } catch (const std::exception& error) {
                    recordDiagnostic("signature_pad", "screen_region_request", "rejected", "WARNING",
                                     request.signatureOperationID,
                                     {{"screen_operation_id", request.screenOperationID},
                                      {"stream_id", request.screenStreamID}},
                                     &error);
                }
                return true;
            },
            [&](const SignaturePadStateFrame& state) {
                signaturePad_->receiveState(state);
                return true;
            },
            [&](const SignaturePadInputBatchFrame& batch) {
                signaturePad_->receiveInputBatch(batch);
                return true;
            },
            [&](const SignaturePadStopFrame& stop) {
                signaturePad_->receiveStop(stop);
                return true;
            },

            // ---- Support ----
            [&](const SupportReportContributionRequest&) -> bool {
                throw WireError::stale(std::string(supportRequestText));
            },
            [&](const SupportReportContribution& contribution) {
                support_->receiveContribution(contribution);
                return true;
            },
            [&](const SupportIncidentPendingNotice& notice) {
                support_->receivePendingIncidentNotice(notice);
                return true;
            },
        },
        frame);

    if (sendLifecycle.owns_lock()) {
        sendLifecycle.unlock(); // the feature handler is called with no lock of the service held
    }
    if (publish) {
        emitFeatures();
    }
}

} // namespace quandrel

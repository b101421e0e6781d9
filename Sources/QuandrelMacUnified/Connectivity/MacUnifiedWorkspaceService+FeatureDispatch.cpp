// The dispatch of one received feature frame of the active workspace: frames of
// recently finished file operations are absorbed, the two frames only a host sends
// are refused, every other frame is handed to the room of its feature, and the
// feature snapshot is published when the room says so. What a frame needs beyond
// that (the negotiated capability, the current operation, the busy answers, the
// rows) each room checks itself.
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

using WireError = MacUnifiedWorkspaceWireError;

template <class Value> bool isOneOf(Value value, std::initializer_list<Value> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

constexpr std::string_view signaturePadOfferText =
    "macOS Host does not accept a Signature Pad offer from a peer.";
constexpr std::string_view supportRequestText = "Only the desktop Host may request a support contribution.";

} // namespace

void MacUnifiedWorkspaceService::receiveFeatureCore(const MacUnifiedFeatureFrame& frame) {
    if (files_->absorbRetiredFrame(frame)) {
        return;
    }
    // The receive path normally holds it already; it is recursive, so holding it
    // here as well keeps the rule whatever the caller did.
    auto sendLifecycle = clipboard_->holdSendLifecycleFor(frame);

    // Each case answers whether the new feature snapshot is published.
    const bool publish = std::visit(
        Overloaded{
            // ---- Text clipboard ----
            [&](const MacUnifiedClipboardOfferFrame& offer) { return clipboard_->receiveOffer(offer); },
            [&](const MacUnifiedClipboardDecisionFrame& decision) {
                return clipboard_->receiveDecision(decision);
            },
            [&](const MacUnifiedClipboardStateFrame& state) { return clipboard_->receiveState(state); },

            // ---- Image clipboard and clipboard pull ----
            [&](const ClipboardImageOfferFrame& offer) {
                clipboard_->receiveImageOffer(offer);
                return true;
            },
            [&](const ClipboardImageDecisionFrame& decision) {
                clipboard_->handleImage(decision);
                return true;
            },
            [&](const ClipboardImageChunkFrame& chunk) {
                clipboard_->handleImage(chunk);
                return true;
            },
            [&](const ClipboardImageProgressFrame&) { return true; },
            [&](const ClipboardImageStateFrame& state) {
                clipboard_->handleImage(state);
                return true;
            },
            [&](const ClipboardImageCancelFrame& cancel) {
                // The handler takes the service lock itself: called with no lock held.
                clipboard_->handleImage(cancel);
                return true;
            },
            [&](const ClipboardPullRequestFrame& request) {
                clipboard_->handlePull(request);
                return true;
            },
            [&](const ClipboardPullResponseFrame& response) {
                clipboard_->handlePull(response);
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

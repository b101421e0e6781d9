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

using FilePhase = MacUnifiedFilePhase;
using FileKind = MacUnifiedFileMessageKind;
using WireError = MacUnifiedWorkspaceWireError;

template <class Value> bool isOneOf(Value value, std::initializer_list<Value> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

constexpr std::string_view retiredFileText = "Retired File operation cannot be reused.";
constexpr std::string_view fileNotNegotiatedText = "File receive is not negotiated.";
constexpr std::string_view fileCompletionText =
    "File completion does not match the verified outgoing operation.";
constexpr std::string_view signaturePadOfferText =
    "macOS Host does not accept a Signature Pad offer from a peer.";
constexpr std::string_view supportRequestText = "Only the desktop Host may request a support contribution.";

// The owner of that operation in the workspace; none when it is not exactly active.
std::optional<MacUnifiedOperationOwner> ownerOf(const MacDesktopWorkspaceSnapshot& workspace,
                                                std::string_view operationID) {
    try {
        return MacUnifiedOperationOwner(workspace, operationID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The cause a failed checksum names, among those this side knows how to tell.
std::string knownReceiveFailure(const MacUnifiedFileChecksumFrame& checksum) {
    namespace Reason = MacUnifiedFileEndReason;
    if (!checksum.reasonCode) {
        return {};
    }
    for (const auto known : {Reason::insufficientSpace, Reason::writeFailed, Reason::checksumMismatch}) {
        if (*checksum.reasonCode == known) {
            return std::string(known);
        }
    }
    return {};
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
    if (absorbRetiredFileFrame(frame)) {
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
            [&](const MacUnifiedFileOfferFrame& offer) {
                const MacUnifiedOperationOwner owner(coordinator_->current(), offer.operationID);
                if (recentFileTerminals_.contains(owner)) {
                    throw WireError::stale(std::string(retiredFileText));
                }
                const auto features = featureCoordinator_->snapshot();
                if (!features.capabilities.canReceiveFiles) {
                    throw WireError::malformed(std::string(fileNotNegotiatedText));
                }
                bool busy = !isOneOf(features.files.phase,
                                     {FilePhase::idle, FilePhase::completed, FilePhase::declined,
                                      FilePhase::cancelled, FilePhase::failed});
                if (!busy) {
                    std::lock_guard guard(lock_);
                    busy = outgoingFile_ || incomingFile_ || filePreparationID_;
                }
                if (busy) {
                    answerBusy<MacUnifiedFileDecisionFrame>(offer.operationID, fileBusyText);
                    return false;
                }
                featureCoordinator_->presentFileOffer(offer);
                recordDiagnostic("files", "offer", "received", "INFO", offer.operationID);
                return true;
            },
            [&](const MacUnifiedFileDecisionFrame& decision) {
                recordDiagnostic("files", "decision_received", decision.accepted ? "accepted" : "declined",
                                 "INFO", decision.operationID);
                receiveFileDecision(decision);
                return true;
            },
            [&](const MacUnifiedFileChunkFrame& chunk) {
                receiveFileChunk(chunk);
                return true;
            },
            [&](const MacUnifiedFileProgressFrame& progress) {
                showPeerFileProgress(progress.operationID, progress.bytesSent, progress.percent);
                return true;
            },
            [&](const MacUnifiedFileChecksumFrame& checksum) {
                const auto workspace = coordinator_->current();
                const auto features = featureCoordinator_->snapshot();
                if (checksum.verified) {
                    featureCoordinator_->filePhase(checksum.operationID, FilePhase::checksum,
                                                   FileKind::of(FileKind::Case::verified), 100, {});
                } else {
                    featureCoordinator_->filePhase(
                        checksum.operationID, FilePhase::failed,
                        FileKind::ended(FileKind::Case::verificationFailed, knownReceiveFailure(checksum)),
                        features.files.percent, {});
                }
                std::shared_ptr<FileSendCompletionEvidence<MacUnifiedOperationOwner>> evidence;
                {
                    std::lock_guard guard(lock_);
                    if (outgoingFile_ && outgoingFile_->offer.operationID == checksum.operationID) {
                        evidence = analyticsFileSendEvidence_;
                    }
                }
                if (evidence) {
                    try {
                        evidence->checksum(MacUnifiedOperationOwner(workspace, checksum.operationID),
                                           checksum.manifestSha256, checksum.verified,
                                           checksum.verifiedBytes);
                    } catch (const WireError&) {
                        // No exact owner any more: nothing to prove for analytics.
                    }
                }
                if (!checksum.verified) {
                    // The row first: whoever sees the send released finds its cause written.
                    recordDiagnostic("files", "checksum", "failed", "WARN", checksum.operationID,
                                     {{"reason_code", knownReceiveFailure(checksum)}});
                    // The receiver gave up: the send ends here, its chunk task stops at
                    // its next chunk, and what is still on its way is a late frame.
                    if (const auto owner = ownerOf(workspace, checksum.operationID)) {
                        recentFileTerminals_.insert(*owner);
                        clearExactFileResources(*owner);
                    }
                }
                return true;
            },
            [&](const MacUnifiedFileCompleteFrame& complete) {
                const auto workspace = coordinator_->current();
                MacUnifiedFeatureWireValidator::validate(complete, workspace);
                const MacUnifiedOperationOwner owner(workspace, complete.operationID);
                std::optional<MacUnifiedFileSendOperation> send;
                {
                    std::lock_guard guard(lock_);
                    send = outgoingFile_;
                }
                const auto features = featureCoordinator_->snapshot();
                if (!send || send->offer.operationID != complete.operationID ||
                    send->offer.manifestSha256 != complete.manifestSha256 ||
                    send->offer.totalBytes != complete.totalBytes ||
                    static_cast<std::int64_t>(send->offer.items.size()) != complete.fileCount ||
                    features.files.phase != FilePhase::checksum) {
                    throw WireError::stale(std::string(fileCompletionText));
                }
                std::shared_ptr<FileSendCompletionEvidence<MacUnifiedOperationOwner>> evidence;
                {
                    std::lock_guard guard(lock_);
                    evidence = analyticsFileSendEvidence_;
                }
                const auto fileCount = static_cast<std::int64_t>(send->offer.items.size());
                featureCoordinator_->filePhase(complete.operationID, FilePhase::completed,
                                               FileKind::of(FileKind::Case::transferComplete), 100,
                                               complete.savedFileNames);
                featureCoordinator_->recordCompletedTransfer(complete.operationID, fileCount,
                                                             send->offer.totalBytes);
                if (evidence) {
                    evidence->acknowledgeCompletion(owner, complete.manifestSha256, fileCount,
                                                    send->offer.totalBytes);
                    publishConfirmedFileSend(*send, evidence);
                }
                recentFileTerminals_.insert(owner);
                {
                    std::lock_guard guard(lock_);
                    if (outgoingFile_ && outgoingFile_->offer == send->offer) {
                        outgoingFile_.reset();
                        analyticsFileSendEvidence_.reset();
                    }
                }
                recordDiagnostic("files", "complete", "verified", "INFO", complete.operationID);
                return true;
            },
            [&](const MacUnifiedFileCancelFrame& cancel) {
                const auto workspace = coordinator_->current();
                MacUnifiedFeatureWireValidator::validate(cancel, workspace);
                const MacUnifiedOperationOwner owner(workspace, cancel.operationID);
                const auto features = featureCoordinator_->snapshot();
                // A send that broke off, or an offer its sender stopped waiting on, is
                // not the person's cancel: the panel says so.
                const bool namedCause = cancel.reason == fileSendFailedReason ||
                                        cancel.reason == MacUnifiedFileEndReason::offerExpired;
                std::string cause = namedCause ? cancel.reason : std::string();
                // Why the send broke off, where the sender said so in words this side knows.
                if (cancel.reason == fileSendFailedReason && cancel.reasonCode &&
                    (*cancel.reasonCode == MacUnifiedFileEndReason::sourceChanged ||
                     *cancel.reasonCode == MacUnifiedFileEndReason::sourceUnreadable)) {
                    cause = *cancel.reasonCode;
                }
                featureCoordinator_->filePhase(cancel.operationID, FilePhase::cancelled,
                                               FileKind::ended(FileKind::Case::cancelledByPeer, std::move(cause)),
                                               features.files.percent, {});
                recentFileTerminals_.insert(owner);
                clearExactFileResources(owner);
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
                    receiveSignaturePadRegionRequest(request);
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
                receiveSignaturePadState(state);
                return true;
            },
            [&](const SignaturePadInputBatchFrame& batch) {
                receiveSignaturePadInputBatch(batch);
                return true;
            },
            [&](const SignaturePadStopFrame& stop) {
                receiveSignaturePadStop(stop);
                return true;
            },

            // ---- Support ----
            [&](const SupportReportContributionRequest&) -> bool {
                throw WireError::stale(std::string(supportRequestText));
            },
            [&](const SupportReportContribution& contribution) {
                receiveSupportReportContribution(contribution);
                return true;
            },
            [&](const SupportIncidentPendingNotice& notice) {
                receivePendingIncidentNotice(notice);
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

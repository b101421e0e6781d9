// The files room: its state, the measurements the analytics read, and the file
// frames the feature dispatch hands over (an offer, the receiver's verdict and
// completion, a cancel, and the late frames of operations that ended).

#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"

#include "Workspace/Connectivity/Rooms/Files/FilesRoomSupport.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"
#include "Workspace/Features/FileProgressEncoder.hpp"

#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace quandrel {

namespace {

using FileKind = FileMessageKind;
using WireError = WorkspaceWireError;

constexpr std::string_view retiredFileText = "Retired File operation cannot be reused.";
constexpr std::string_view fileNotNegotiatedText = "File receive is not negotiated.";
constexpr std::string_view fileCompletionText =
    "File completion does not match the verified outgoing operation.";

// The cause a failed checksum names, among those this side knows how to tell.
std::string knownReceiveFailure(const FileChecksumFrame& checksum) {
    namespace Reason = FileEndReason;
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

FilesRoom::FilesRoom(WorkspaceRoomHost& host,
                                         FilesRoomHost& filesHost,
                                         FileReceiveEnvironment environment, double offerTimeout)
    : host_(host), filesHost_(filesHost), receiveEnvironment_(std::move(environment)),
      offerTimeout_(offerTimeout) {}

std::int64_t FilesRoom::maximumTransferBytes() const {
    const auto connection = host_.activeConnection();
    return connection ? connection->maximumFileTransferBytes() : 268'435'456;
}

bool FilesRoom::sendWasAccepted(const std::optional<std::string>& operationID) const {
    std::lock_guard guard(host_.serviceLock());
    const bool matches =
        outgoing_ ? (operationID && outgoing_->offer.operationID == *operationID) : !operationID.has_value();
    return matches && analyticsSendEvidence_ && analyticsSendEvidence_->accepted();
}

std::optional<FileMeasurements>
FilesRoom::measurements(const std::optional<std::string>& operationID) const {
    if (!operationID) {
        return std::nullopt;
    }
    std::lock_guard guard(host_.serviceLock());
    const auto measured = [](const FileOfferFrame& offer) {
        return FileMeasurements{static_cast<std::int64_t>(offer.items.size()), offer.totalBytes};
    };
    if (outgoing_ && outgoing_->offer.operationID == *operationID) {
        return measured(outgoing_->offer);
    }
    // The feature coordinator's lock is the inner one.
    const auto candidate = incoming_ ? std::optional(incoming_->offer())
                                     : std::optional<FileOfferFrame>(
                                           host_.featureCoordinator().snapshot().files.receivedOffer);
    if (candidate && candidate->operationID == *operationID) {
        return measured(*candidate);
    }
    return std::nullopt;
}

bool FilesRoom::receiveOffer(const FileOfferFrame& offer) {
    const OperationOwner owner(host_.coordinator().current(), offer.operationID);
    if (recentTerminals_.contains(owner)) {
        throw WireError::stale(std::string(retiredFileText));
    }
    auto& features = host_.featureCoordinator();
    const auto snapshot = features.snapshot();
    if (!snapshot.capabilities.canReceiveFiles) {
        throw WireError::malformed(std::string(fileNotNegotiatedText));
    }
    const auto phase = snapshot.files.phase;
    bool busy = phase != FilePhase::idle && phase != FilePhase::completed && phase != FilePhase::declined &&
                phase != FilePhase::cancelled && phase != FilePhase::failed;
    if (!busy) {
        std::lock_guard guard(host_.serviceLock());
        busy = outgoing_ || incoming_ || preparationID_;
    }
    if (busy) {
        // The busy answer: a refusal on the active connection, if any.
        const OperationOwner answered(host_.coordinator().current(), offer.operationID);
        if (const auto connection = host_.activeConnection()) {
            connection->send(
                FileDecisionFrame(answered, false, std::string(Wire::busy), std::nullopt));
        }
        return false;
    }
    features.presentFileOffer(offer);
    host_.recordDiagnostic("files", "offer", "received", "INFO", offer.operationID);
    return true;
}

void FilesRoom::receiveChecksum(const FileChecksumFrame& checksum) {
    auto& features = host_.featureCoordinator();
    const auto workspace = host_.coordinator().current();
    const auto snapshot = features.snapshot();
    if (checksum.verified) {
        features.filePhase(checksum.operationID, FilePhase::checksum, FileKind::of(FileKind::Case::verified),
                           100, {});
    } else {
        features.filePhase(checksum.operationID, FilePhase::failed,
                           FileKind::ended(FileKind::Case::verificationFailed, knownReceiveFailure(checksum)),
                           snapshot.files.percent, {});
    }
    std::shared_ptr<Evidence> evidence;
    {
        std::lock_guard guard(host_.serviceLock());
        if (outgoing_ && outgoing_->offer.operationID == checksum.operationID) {
            evidence = analyticsSendEvidence_;
        }
    }
    if (evidence) {
        try {
            evidence->checksum(OperationOwner(workspace, checksum.operationID),
                               checksum.manifestSha256, checksum.verified, checksum.verifiedBytes);
        } catch (const WireError&) {
            // No exact owner any more: nothing to prove for analytics.
        }
    }
    if (!checksum.verified) {
        // The row first: whoever sees the send released finds its cause written.
        host_.recordDiagnostic("files", "checksum", "failed", "WARN", checksum.operationID,
                               {{"reason_code", knownReceiveFailure(checksum)}});
        // The receiver gave up: the send ends here, its chunk task stops at
        // its next chunk, and what is still on its way is a late frame.
        if (const auto owner = files_room::ownerIn(workspace, checksum.operationID)) {
            recentTerminals_.insert(*owner);
            clearExactResources(*owner);
        }
    }
}

void FilesRoom::receiveComplete(const FileCompleteFrame& complete) {
    auto& lock = host_.serviceLock();
    auto& features = host_.featureCoordinator();
    const auto workspace = host_.coordinator().current();
    FeatureWireValidator::validate(complete, workspace);
    const OperationOwner owner(workspace, complete.operationID);
    std::optional<FileSendOperation> send;
    {
        std::lock_guard guard(lock);
        send = outgoing_;
    }
    const auto snapshot = features.snapshot();
    if (!send || send->offer.operationID != complete.operationID ||
        send->offer.manifestSha256 != complete.manifestSha256 ||
        send->offer.totalBytes != complete.totalBytes ||
        static_cast<std::int64_t>(send->offer.items.size()) != complete.fileCount ||
        snapshot.files.phase != FilePhase::checksum) {
        throw WireError::stale(std::string(fileCompletionText));
    }
    std::shared_ptr<Evidence> evidence;
    {
        std::lock_guard guard(lock);
        evidence = analyticsSendEvidence_;
    }
    const auto fileCount = static_cast<std::int64_t>(send->offer.items.size());
    features.filePhase(complete.operationID, FilePhase::completed,
                       FileKind::of(FileKind::Case::transferComplete), 100, complete.savedFileNames);
    features.recordCompletedTransfer(complete.operationID, fileCount, send->offer.totalBytes);
    if (evidence) {
        evidence->acknowledgeCompletion(owner, complete.manifestSha256, fileCount, send->offer.totalBytes);
        publishConfirmedSend(*send, evidence);
    }
    recentTerminals_.insert(owner);
    {
        std::lock_guard guard(lock);
        if (outgoing_ && outgoing_->offer == send->offer) {
            outgoing_.reset();
            analyticsSendEvidence_.reset();
        }
    }
    host_.recordDiagnostic("files", "complete", "verified", "INFO", complete.operationID);
}

void FilesRoom::receiveCancel(const FileCancelFrame& cancel) {
    auto& features = host_.featureCoordinator();
    const auto workspace = host_.coordinator().current();
    FeatureWireValidator::validate(cancel, workspace);
    const OperationOwner owner(workspace, cancel.operationID);
    const auto snapshot = features.snapshot();
    // A send that broke off, or an offer its sender stopped waiting on, is
    // not the person's cancel: the panel says so.
    const bool namedCause =
        cancel.reason == Wire::sendFailedReason || cancel.reason == FileEndReason::offerExpired;
    std::string cause = namedCause ? cancel.reason : std::string();
    // Why the send broke off, where the sender said so in words this side knows.
    if (cancel.reason == Wire::sendFailedReason && cancel.reasonCode &&
        (*cancel.reasonCode == FileEndReason::sourceChanged ||
         *cancel.reasonCode == FileEndReason::sourceUnreadable)) {
        cause = *cancel.reasonCode;
    }
    features.filePhase(cancel.operationID, FilePhase::cancelled,
                       FileKind::ended(FileKind::Case::cancelledByPeer, std::move(cause)),
                       snapshot.files.percent, {});
    recentTerminals_.insert(owner);
    clearExactResources(owner);
}

bool FilesRoom::absorbRetiredFrame(const FeatureFrame& frame) {
    const auto workspace = host_.coordinator().current();
    std::optional<OperationOwner> owner;
    const auto ownerOf = [&](const auto& fileFrame) {
        try {
            FeatureWireValidator::validate(fileFrame, workspace);
            owner.emplace(workspace, fileFrame.operationID);
        } catch (const std::exception&) {
            // Not of this workspace: not a late frame of one of its operations.
        }
    };
    std::visit(
        [&](const auto& candidate) {
            using Frame = std::decay_t<decltype(candidate)>;
            if constexpr (std::is_same_v<Frame, FileDecisionFrame> ||
                          std::is_same_v<Frame, FileChunkFrame> ||
                          std::is_same_v<Frame, FileProgressFrame> ||
                          std::is_same_v<Frame, FileChecksumFrame> ||
                          std::is_same_v<Frame, FileCompleteFrame> ||
                          std::is_same_v<Frame, FileCancelFrame>) {
                ownerOf(candidate);
            }
        },
        frame);
    return absorbRetiredOwner(owner);
}

bool FilesRoom::absorbRetiredOwner(const std::optional<OperationOwner>& owner) {
    return owner && absorbRetiredOwner(*owner);
}

bool FilesRoom::absorbRetiredOwner(const OperationOwner& owner) {
    if (!recentTerminals_.contains(owner)) {
        return false;
    }
    if (recentTerminals_.shouldLogDrop(owner)) {
        host_.recordDiagnostic(
            "files", "late_frame", "retired_operation_ignored", "INFO", owner.operationID(),
            {{"reason_code", "retired_file_operation"}, {"result_code", "late_frame_ignored"}});
    }
    return true;
}

void FilesRoom::clearLocked() {
    preparationID_.reset();
    if (incoming_) {
        incoming_->cleanup();
        incoming_.reset();
    }
    // The send's evidence goes with it: a stopped send is never reported later as confirmed.
    outgoing_.reset();
    analyticsSendEvidence_.reset();
    recentTerminals_.removeAll();
}

// ---- Reset for another session ----

void FilesRoom::forgetSession() {
    std::lock_guard lifecycle(offerLifecycleLock_);
    {
        std::lock_guard guard(host_.serviceLock());
        preparationID_.reset();
        outgoing_.reset();
        analyticsSendEvidence_.reset();
        interruptedRecorded_.reset();
        incoming_.reset();
        incomingProgress_.reset();
        incomingProgressOf_.reset();
    }
    recentTerminals_.removeAll(); // has its own lock
}

} // namespace quandrel

// The files room's receiving side: the user's answer to an offer, each chunk
// written into the staging folder, the files verified and committed after the
// last, a failure told to the sender, and the sender's progress frames.

#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Workspace/Connectivity/Rooms/Files/FilesRoomSupport.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"
#include "Workspace/Features/FileProgressEncoder.hpp"

#include <cerrno>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace quandrel {

namespace {

using files_room::ownerIn;
using files_room::percentOf;
using FileKind = FileMessageKind;
using WireError = WorkspaceWireError;

constexpr std::string_view fileChunkUnacceptedText = "File chunk has no accepted operation.";
constexpr std::string_view fileReceiverOwnerChangedText = "File receiver owner changed.";
constexpr std::string_view fileChunkOldConnectionText = "Feature arrived on an old connection.";

// Whether the workspace, as it is now, still gives that operation this owner.
bool ownsOperation(const DesktopWorkspaceCoordinator& coordinator, const OperationOwner& owner) {
    return coordinator.inspect(
        [&](const DesktopWorkspaceSnapshot& workspace) { return owner.isOwnerIn(workspace); });
}

bool isOutOfSpace(int code) {
    return code == ENOSPC || code == EDQUOT;
}

// What a receive's failure comes to, as the sender and this side's panel are told it.
std::string receiveFailureReason(std::exception_ptr error) {
    namespace Reason = FileEndReason;
    try {
        std::rethrow_exception(error);
    } catch (const FileTransferFileError& failure) {
        if (failure.kind == FileTransferFileError::Case::fileWriteOutOfSpace) {
            return std::string(Reason::insufficientSpace);
        }
        return std::string(Reason::writeFailed);
    } catch (const platform::FileError& failure) {
        return std::string(isOutOfSpace(failure.code) ? Reason::insufficientSpace : Reason::writeFailed);
    } catch (const WireError&) {
        // A chunk out of order, of the wrong size or digest, or a file that does not
        // hash to what was offered.
        return std::string(Reason::checksumMismatch);
    } catch (...) {
        return std::string(Reason::writeFailed);
    }
}

// "name · 12 bytes · SHA-256 <hex>" per verified file, joined by "; ".
std::string verifiedList(const std::vector<FileVerification>& files) {
    std::string list;
    for (const auto& file : files) {
        if (!list.empty()) {
            list += "; ";
        }
        list += file.savedFileName;
        list += " \u00b7 ";
        list += std::to_string(file.byteLength);
        list += " bytes \u00b7 SHA-256 ";
        list += file.sha256;
    }
    return list;
}

} // namespace

bool FilesRoom::decide(bool accepted, const std::filesystem::path& receiveRoot,
                                 const std::optional<FileOfferFrame>& expectedOffer) {
    auto& features = host_.featureCoordinator();
    const auto files = features.snapshot().files;
    if (files.phase != FilePhase::offered || !files.receivedOffer ||
        (expectedOffer && *expectedOffer != *files.receivedOffer)) {
        return false;
    }
    const auto offer = *files.receivedOffer;
    const auto connection = host_.activeConnection();
    if (!connection) {
        return false;
    }
    const auto owner = ownerIn(host_.coordinator().current(), offer.operationID);
    if (!owner) {
        return false;
    }
    if (accepted) {
        std::shared_ptr<FileReceiveOperation> operation;
        try {
            operation = std::make_shared<FileReceiveOperation>(offer, host_.coordinator().current(),
                                                                         receiveRoot, receiveEnvironment_);
            operation->accept();
        } catch (const std::exception& error) {
            if (operation) {
                operation->cleanup();
            }
            const bool full = [&] {
                if (const auto* file = dynamic_cast<const FileTransferFileError*>(&error)) {
                    return file->kind == FileTransferFileError::Case::fileWriteOutOfSpace;
                }
                const auto* posix = dynamic_cast<const platform::FileError*>(&error);
                return posix != nullptr && isOutOfSpace(posix->code);
            }();
            host_.recordDiagnostic("files", "decision", "receive_unavailable", "WARN", offer.operationID, {},
                                   &error);
            // The sender would otherwise wait for an answer that never comes.
            return refuseOffer(offer, *owner, connection,
                               full ? FileEndReason::insufficientSpace
                                    : FileEndReason::receiveFolderUnavailable);
        }
        std::shared_ptr<FileReceiveOperation> previous;
        {
            std::lock_guard guard(host_.serviceLock());
            previous = std::exchange(incoming_, operation);
        }
        if (previous) {
            previous->cleanup();
        }
    }
    try {
        // The phase moves first: once the decision is out, the sender's chunks (a small
        // file's whole transfer) may arrive and move it on before this thread returns.
        features.filePhase(
            offer.operationID, accepted ? FilePhase::accepted : FilePhase::declined,
            FileKind::of(accepted ? FileKind::Case::preparingToReceive : FileKind::Case::declinedLocally), 0,
            {});
        connection->send(FileDecisionFrame(
            *owner, accepted, std::string(accepted ? Wire::offerAccepted : Wire::offerDeclined),
            std::nullopt));
    } catch (const std::exception&) {
        return false;
    }
    if (!accepted) {
        recentTerminals_.insert(*owner);
    }
    host_.recordDiagnostic("files", "decision", accepted ? "accepted" : "declined", "INFO",
                           offer.operationID);
    host_.emitFeatures();
    return true;
}

bool FilesRoom::isCurrentIncomingLocked(
    const std::shared_ptr<FileReceiveOperation>& operation,
    const ConnectionPointer& connection) const {
    if (incoming_ != operation || host_.activeConnectionLocked() != connection) {
        return false;
    }
    const auto phase = host_.featureCoordinator().currentFilePhase();
    if (phase == FilePhase::cancelled || phase == FilePhase::declined || phase == FilePhase::failed) {
        return false;
    }
    return ownsOperation(host_.coordinator(), operation->owner());
}

bool FilesRoom::isCurrentIncoming(const std::shared_ptr<FileReceiveOperation>& operation,
                                            const ConnectionPointer& connection) const {
    std::lock_guard guard(host_.serviceLock());
    return isCurrentIncomingLocked(operation, connection);
}

bool FilesRoom::receiveIncomingProgress(ByteView payload, const ConnectionPointer& connection) {
    std::shared_ptr<FileReceiveOperation> operation;
    std::shared_ptr<FileProgressEncoder> expected;
    {
        std::lock_guard guard(host_.serviceLock());
        if (!incoming_ || !connection || host_.activeConnectionLocked() != connection) {
            return false;
        }
        if (incomingProgressOf_ != incoming_) {
            incomingProgressOf_ = incoming_;
            try {
                incomingProgress_ = std::make_shared<FileProgressEncoder>(
                    incoming_->owner(), incoming_->offer().totalBytes);
            } catch (const std::exception&) {
                incomingProgress_.reset(); // every frame goes the general way
            }
        }
        operation = incoming_;
        expected = incomingProgress_;
    }
    const auto bytesSent = expected ? expected->read(payload) : std::nullopt;
    if (!bytesSent) {
        return false;
    }
    // What the reader's checks come to for a frame of exactly this text: its owner
    // is still the workspace's, and the operation did not end.
    const auto& owner = operation->owner();
    if (!ownsOperation(host_.coordinator(), owner)) {
        return false;
    }
    // This side counts what it has written itself: the sender's figure, a step
    // ahead of it, would make the percentage jump back and forth.
    return true;
}

void FilesRoom::receiveProgress(const FileProgressFrame& progress) {
    auto& features = host_.featureCoordinator();
    // After the end a late frame changes nothing (the snapshot is still published).
    const auto phase = features.currentFilePhase();
    if (phase == FilePhase::completed || phase == FilePhase::failed || phase == FilePhase::cancelled) {
        return;
    }
    {
        // Receiving here: this side's own count is the one shown.
        std::lock_guard guard(host_.serviceLock());
        if (incoming_ && incoming_->offer().operationID == progress.operationID) {
            return;
        }
    }
    features.filePhase(progress.operationID, FilePhase::progress,
                       FileKind::sending(platform::formatFileByteCount(progress.bytesSent)), progress.percent,
                       {});
}

void FilesRoom::receiveChunk(const FileChunkFrame& chunk) {
    auto& lock = host_.serviceLock();
    auto& features = host_.featureCoordinator();
    std::shared_ptr<FileReceiveOperation> operation;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock);
        operation = incoming_;
        connection = host_.activeConnectionLocked();
    }
    if (!operation || operation->offer().operationID != chunk.operationID || !connection) {
        throw WireError::stale(std::string(fileChunkUnacceptedText));
    }
    if (!isCurrentIncoming(operation, connection)) {
        throw WireError::stale(std::string(fileReceiverOwnerChangedText));
    }
    const auto& offer = operation->offer();
    std::vector<std::string> names;
    try {
        const auto bytes = operation->receive(chunk);
        if (!isCurrentIncoming(operation, connection)) {
            operation->cleanup();
            return;
        }
        features.filePhase(offer.operationID, FilePhase::progress,
                           FileKind::receiving(platform::formatFileByteCount(bytes)),
                           percentOf(bytes, offer.totalBytes), {});
        if (!operation->isComplete()) {
            return; // published by the caller, as after every frame
        }
        host_.emitFeatures(); // the last chunk's progress shows while the files are verified
        names = operation->verifyAndCommit([&] { return isCurrentIncoming(operation, connection); });
        if (!isCurrentIncoming(operation, connection)) {
            operation->cleanup();
            return;
        }
        const auto list = verifiedList(operation->verifiedFiles());
        connection->send(FileChecksumFrame(operation->owner(), offer.manifestSha256, true,
                                                     offer.totalBytes,
                                                     "All files passed checksum verification. " + list));
        connection->send(FileCompleteFrame(
            operation->owner(), offer.manifestSha256, static_cast<std::int64_t>(offer.items.size()),
            offer.totalBytes, names, "Verified files were saved. " + list));
        if (!isCurrentIncoming(operation, connection)) {
            return; // the saved files stay
        }
        features.filePhase(offer.operationID, FilePhase::completed,
                           FileKind::receivedAndVerified(operation->receivedFiles()), 100, names);
    } catch (...) {
        failIncoming(operation, connection, std::current_exception());
        return;
    }

    bool counted = false;
    std::function<void(const std::string&, bool)> handler;
    {
        std::lock_guard guard(lock);
        if (incoming_ == operation && host_.activeConnectionLocked() == connection) {
            const auto owner = ownerIn(host_.coordinator().current(), operation->owner().operationID());
            if (owner && *owner == operation->owner()) {
                counted = features.recordCompletedTransfer(
                    offer.operationID, static_cast<std::int64_t>(offer.items.size()), offer.totalBytes);
                recentTerminals_.insert(operation->owner());
                incoming_.reset();
                handler = filesHost_.verifiedTransferHandlerLocked();
            }
        }
    }
    if (counted && handler) {
        handler(offer.operationID, true);
    }
    host_.recordDiagnostic("files", "complete", "verified_and_saved", "INFO", offer.operationID);
    host_.emitFeatures();
}

void FilesRoom::failIncoming(const std::shared_ptr<FileReceiveOperation>& operation,
                                       const ConnectionPointer& connection, std::exception_ptr error) {
    auto& features = host_.featureCoordinator();
    const auto& offer = operation->offer();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        host_.recordDiagnostic("files", "receive", "failed", "ERROR", offer.operationID, {}, &failure);
    } catch (...) {
        host_.recordDiagnostic("files", "receive", "failed", "ERROR", offer.operationID);
    }
    operation->cleanup();
    if (!isCurrentIncoming(operation, connection)) {
        return;
    }
    const auto reason = receiveFailureReason(error);
    // The chunks already on their way are late frames from now on, not strangers.
    recentTerminals_.insert(operation->owner());
    try {
        FileChecksumFrame failed(operation->owner(), offer.manifestSha256, false, 0,
                                           std::string(Wire::receiveFailed));
        failed.reasonCode = reason;
        connection->send(failed);
    } catch (const std::exception&) {
        // The local failure stands; the peer learns of it from the ended transfer.
    }
    if (!isCurrentIncoming(operation, connection)) {
        return;
    }
    {
        std::lock_guard guard(host_.serviceLock());
        if (incoming_ == operation) {
            incoming_.reset();
        }
    }
    try {
        features.filePhase(offer.operationID, FilePhase::failed,
                           FileKind::ended(FileKind::Case::receiveFailed, reason),
                           features.snapshot().files.percent, {});
    } catch (const std::exception&) {
        // Another operation took over the snapshot meanwhile.
    }
    host_.emitFeatures();
    std::rethrow_exception(error);
}

void FilesRoom::receiveCheckedChunk(const FileChunkFrame& chunk,
                                              const DesktopWorkspaceSnapshot& validatedIn,
                                              const ConnectionPointer& connection) {
    // What the dispatch of any feature frame does, without checking its owner again.
    {
        std::lock_guard guard(host_.serviceLock());
        const auto active = host_.activeConnectionLocked();
        if (!active || active != connection) {
            throw WireError::stale(std::string(fileChunkOldConnectionText));
        }
    }
    // The owner is built only for a chunk of an operation that ended, not for each chunk.
    const bool retired = recentTerminals_.containsIf([&](const OperationOwner& owner) {
        return owner.operationID() == chunk.operationID && owner.isOwnerIn(validatedIn);
    });
    if (retired && absorbRetiredOwner(ownerIn(validatedIn, chunk.operationID))) {
        return;
    }
    receiveChunk(chunk);
    host_.emitFeatures();
}

bool FilesRoom::failIncomingByRefusedChunk(std::string_view operationID, std::exception_ptr error,
                                                     const ConnectionPointer& connection) {
    // Only the content rule's refusal (bytes that do not match their digest or
    // length): a chunk of another workspace stays a stranger's frame.
    try {
        std::rethrow_exception(error);
    } catch (const WireError& refusal) {
        if (refusal.kind != WireError::Case::malformed ||
            refusal.text != FeatureWireValidator::fileChunkText) {
            return false;
        }
    } catch (...) {
        return false;
    }
    std::shared_ptr<FileReceiveOperation> operation;
    {
        std::lock_guard guard(host_.serviceLock());
        operation = incoming_;
    }
    if (operation && operation->offer().operationID == operationID &&
        isCurrentIncoming(operation, connection)) {
        try {
            failIncoming(operation, connection, std::move(error));
        } catch (...) {
            // Told to the peer and shown here; the chunk's own row was written.
        }
        return true;
    }
    return absorbRetiredOwner(ownerIn(host_.coordinator().current(), operationID));
}

} // namespace quandrel

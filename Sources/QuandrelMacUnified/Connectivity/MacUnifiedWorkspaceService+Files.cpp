// File transfer on the workspace service: sending the user's selection, receiving
// an accepted offer into the receive folder, cancelling either, and keeping the
// frames of ended transfers quiet. Every "is it still current" test is made under
// `lock_` and repeated after each step that could have waited; frames, rows,
// coordinator calls and handlers go out with `lock_` released.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Network/NetworkError.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Platform/Text/Text.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFileProgressEncoder.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace quandrel {

namespace {

using WireError = MacUnifiedWorkspaceWireError;
using FilePhase = MacUnifiedFilePhase;
using FileKind = MacUnifiedFileMessageKind;
using Evidence = FileSendCompletionEvidence<MacUnifiedOperationOwner>;

constexpr std::string_view fileDecisionStaleText = "File decision is stale.";
constexpr std::string_view fileChunkUnacceptedText = "File chunk has no accepted operation.";
constexpr std::string_view fileReceiverOwnerChangedText = "File receiver owner changed.";
constexpr std::string_view selectionOperationID = "file-selection";

// The cores this process may run on (a container or taskset may give it fewer than
// the machine has).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
    return std::thread::hardware_concurrency();
}

constexpr std::string_view fileChunkOldConnectionText = "Feature arrived on an old connection.";

// The owner of that operation in the workspace; none when it is not exactly active.
std::optional<MacUnifiedOperationOwner> ownerIn(const MacDesktopWorkspaceSnapshot& workspace,
                                                std::string_view operationID) {
    try {
        return MacUnifiedOperationOwner(workspace, operationID);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Whether the workspace, as it is now, still gives that operation this owner.
bool ownsOperation(const MacDesktopWorkspaceCoordinator& coordinator, const MacUnifiedOperationOwner& owner) {
    return coordinator.inspect(
        [&](const MacDesktopWorkspaceSnapshot& workspace) { return owner.isOwnerIn(workspace); });
}

bool isOwnedBy(const MacUnifiedFileOfferFrame& offer, const MacUnifiedOperationOwner& owner) {
    return offer.requestID == owner.requestID() && offer.hostDeviceID == owner.hostDeviceID() &&
           offer.clientDeviceID == owner.clientDeviceID() && offer.sessionID == owner.sessionID() &&
           offer.connectionInstanceID == owner.connectionInstanceID() &&
           offer.operationID == owner.operationID();
}

double percentOf(std::int64_t bytes, std::int64_t total) {
    return total == 0 ? 100.0 : static_cast<double>(bytes) * 100.0 / static_cast<double>(total);
}

bool isOutOfSpace(int code) {
    return code == ENOSPC || code == EDQUOT;
}

// What a receive's failure comes to, as the sender and this side's panel are told it.
std::string receiveFailureReason(std::exception_ptr error) {
    namespace Reason = MacUnifiedFileEndReason;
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

// What a send's failure comes to; empty when it is none of the named causes.
std::string sendFailureReason(const std::exception& error) {
    namespace Reason = MacUnifiedFileEndReason;
    if (const auto* file = dynamic_cast<const FileTransferFileError*>(&error)) {
        return file->kind == FileTransferFileError::Case::fileReadCorruptFile ? std::string(Reason::sourceChanged)
                                                                               : std::string();
    }
    if (dynamic_cast<const platform::FileError*>(&error) != nullptr) {
        return std::string(Reason::sourceUnreadable);
    }
    if (const auto* wire = dynamic_cast<const WireError*>(&error)) {
        return wire->text == MacUnifiedFileSendOperation::payloadSizeChangedText ||
                       wire->text == MacUnifiedFileSendOperation::payloadChangedText
                   ? std::string(Reason::sourceChanged)
                   : std::string();
    }
    // The channel's own failure (a link gone: "Network is unreachable") is the lost connection too.
    if (dynamic_cast<const MacUnifiedWorkspaceTransportError*>(&error) != nullptr ||
        dynamic_cast<const platform::NetworkError*>(&error) != nullptr) {
        return std::string(Reason::connectionLost);
    }
    return {};
}

// The cause a peer's refusal of an offer names, among those this side knows.
std::string declineReason(const MacUnifiedFileDecisionFrame& decision, std::string_view busyText) {
    namespace Reason = MacUnifiedFileEndReason;
    if (decision.reasonCode) {
        for (const auto known : {Reason::busy, Reason::invalidOffer, Reason::insufficientSpace,
                                 Reason::receiveFolderUnavailable}) {
            if (*decision.reasonCode == known) {
                return std::string(known);
            }
        }
        return {};
    }
    return decision.message == busyText ? std::string(Reason::busy) : std::string();
}

// "name · 12 bytes · SHA-256 <hex>" per verified file, joined by "; ".
std::string verifiedList(const std::vector<MacUnifiedFileVerification>& files) {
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

// The operation a checked chunk names; empty when it names none.
std::string operationIDOf(const WorkspaceFileCheckedPacket& packet) {
    if (packet.fields) {
        return std::string(packet.fields->operationID);
    }
    const auto found = packet.metadata.is_object() ? packet.metadata.find("operation_id") : packet.metadata.end();
    return found != packet.metadata.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (const FileTransferFileError& fileError) {
        return fileError.kind == FileTransferFileError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Sending

std::int64_t MacUnifiedWorkspaceService::maximumFileTransferBytes() const {
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    return connection ? connection->maximumFileTransferBytes() : 268'435'456;
}

bool MacUnifiedWorkspaceService::sendFiles(const std::vector<std::filesystem::path>& urls) {
    const auto result = sendFilesResult(urls, std::nullopt);
    if (result.kind == MacUnifiedFileSendResult::Case::failed) {
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::fileSendFailed));
        return false;
    }
    return result.kind == MacUnifiedFileSendResult::Case::sent;
}

MacUnifiedFileSendResult MacUnifiedWorkspaceService::sendFilesResult(
    const std::vector<std::filesystem::path>& urls,
    const std::optional<MacDesktopWorkspaceSnapshot>& expectedWorkspace,
    const platform::TaskCancellation& task) {
    using Result = MacUnifiedFileSendResult;
    const auto unavailable = Result::of(Result::Case::unavailable);
    if (!featureCoordinator_->snapshot().capabilities.canSendFiles) {
        return unavailable;
    }
    const auto phase = featureCoordinator_->snapshot().files.phase;
    if (phase != FilePhase::idle && phase != FilePhase::completed && phase != FilePhase::declined &&
        phase != FilePhase::cancelled && phase != FilePhase::failed) {
        return unavailable;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        if (outgoingFile_ || incomingFile_ || !activeConnection_) {
            return unavailable;
        }
        connection = activeConnection_;
    }
    const auto workspace = coordinator_->current();
    const auto selectionOwner = ownerIn(workspace, selectionOperationID);
    if (expectedWorkspace) {
        const auto expectedOwner = ownerIn(*expectedWorkspace, selectionOperationID);
        if (!expectedOwner || !selectionOwner || *expectedOwner != *selectionOwner) {
            return unavailable;
        }
    }

    const auto preparation = platform::Uuid::random();
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection || filePreparationID_ || outgoingFile_ || incomingFile_ ||
            ownerIn(coordinator_->current(), selectionOperationID) != selectionOwner) {
            return unavailable;
        }
        filePreparationID_ = preparation;
    }
    // Every exit from here on gives the reservation back, if it is still ours.
    struct Release {
        MacUnifiedWorkspaceService& service;
        const platform::Uuid& preparation;
        ~Release() {
            std::lock_guard guard(service.lock_);
            if (service.filePreparationID_ == preparation) {
                service.filePreparationID_.reset();
            }
        }
    } release{*this, preparation};

    std::optional<MacUnifiedFileSendOperation> operation;
    std::optional<std::string> published;
    std::exception_ptr error;
    bool preparing = true;
    try {
        operation = MacUnifiedFileSendOperation::create(
            workspace, identity_.deviceID, urls, connection->maximumFileTransferBytes(), [&] {
                std::lock_guard guard(lock_);
                return !task.isCancelled() && filePreparationID_ == preparation &&
                       activeConnection_ == connection;
            });
        if (task.isCancelled()) {
            throw platform::CancellationError();
        }
        std::lock_guard lifecycle(fileOfferLifecycleLock_);
        {
            std::lock_guard guard(lock_);
            const auto current = ownerIn(coordinator_->current(), operation->offer.operationID);
            if (task.isCancelled() || activeConnection_ != connection || filePreparationID_ != preparation ||
                !current || *current != operation->owner) {
                return unavailable;
            }
            outgoingFile_ = operation;
            published = operation->offer.operationID;
            analyticsFileSendEvidence_ = std::make_shared<Evidence>(
                operation->owner, operation->offer.manifestSha256,
                static_cast<std::int64_t>(operation->offer.items.size()), operation->offer.totalBytes);
            featureCoordinator_->presentFileSent(operation->offer);
        }
        preparing = false;
        connection->send(operation->offer);
        recordDiagnostic("files", "offer", "sent", "INFO", operation->offer.operationID);
        armFileOfferExpiry(connection, operation->owner);
        emitFeatures();
        return Result::of(Result::Case::sent);
    } catch (...) {
        error = std::current_exception();
    }

    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection || filePreparationID_ != preparation) {
            return unavailable;
        }
        if (published) {
            if (!outgoingFile_ || outgoingFile_->offer.operationID != *published) {
                return unavailable;
            }
            outgoingFile_.reset();
            analyticsFileSendEvidence_.reset();
        }
    }
    if (published) {
        featureCoordinator_->failFileRequest(*published);
        emitFeatures();
    }
    if (task.isCancelled() || isCancellation(error)) {
        return Result::of(Result::Case::cancelled);
    }
    try {
        std::rethrow_exception(error);
    } catch (const FileSelectionFailure& failure) {
        return Result::failed(failure);
    } catch (...) {
        return Result::failed(preparing ? FileSelectionFailure::unreadable()
                                        : FileSelectionFailure::requestFailed());
    }
}

bool MacUnifiedWorkspaceService::isCurrentOutgoingFileLocked(
    const MacUnifiedFileSendOperation& operation) const {
    // Operation identifiers are fresh random UUIDs: the same offer is the same operation.
    return outgoingFile_ && outgoingFile_->offer == operation.offer;
}

void MacUnifiedWorkspaceService::receiveFileDecision(const MacUnifiedFileDecisionFrame& frame) {
    std::optional<MacUnifiedFileSendOperation> operation;
    {
        std::lock_guard guard(lock_);
        operation = outgoingFile_;
    }
    if (!operation || operation->offer.operationID != frame.operationID) {
        throw WireError::stale(std::string(fileDecisionStaleText));
    }
    const auto& operationID = operation->offer.operationID;
    if (!frame.accepted) {
        recentFileTerminals_.insert(operation->owner);
        {
            std::lock_guard guard(lock_);
            if (isCurrentOutgoingFileLocked(*operation)) {
                outgoingFile_.reset();
                analyticsFileSendEvidence_.reset();
            }
        }
        featureCoordinator_->filePhase(
            operationID, FilePhase::declined,
            FileKind::ended(FileKind::Case::declinedByPeer, declineReason(frame, fileBusyText)), 0, {});
        emitFeatures();
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (analyticsFileSendEvidence_) {
            analyticsFileSendEvidence_->accept(operation->owner);
        }
    }
    featureCoordinator_->filePhase(operationID, FilePhase::accepted,
                                   FileKind::of(FileKind::Case::acceptedByPeer), 0, {});
    ConnectionPointer connection;
    std::shared_ptr<Evidence> evidence;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
        evidence = analyticsFileSendEvidence_;
    }
    if (!connection) {
        throw MacUnifiedWorkspaceTransportError::closed();
    }
    emitFeatures();
    platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                             [service = weak_from_this(), operation = std::move(*operation),
                              evidence = std::move(evidence), connection = std::move(connection)]() mutable {
                                 runFileChunkTask(std::move(service), std::move(operation),
                                                  std::move(evidence), std::move(connection));
                             });
}

namespace {

// The chunks of one send that were handed to the channel and not yet reported
// back. The connection reports each one, in order, on its network thread; what
// follows a delivery (the progress frame, the phase shown) runs on the chunk task,
// which takes the reports while it waits. Sent from the network thread, the progress
// frame would wait for the channel while the task seals the next chunk, and hold up
// the socket with it.
class ChunksInFlight {
public:
    struct Delivered {
        std::int64_t sent = 0;
        bool final = false;
    };
    void handOver() {
        std::lock_guard guard(mutex_);
        ++outstanding_;
    }
    void finish(std::exception_ptr error, Delivered delivered) {
        std::lock_guard guard(mutex_);
        --outstanding_;
        if (error) {
            if (!failure_) {
                failure_ = std::move(error);
            }
        } else {
            delivered_.push_back(std::move(delivered));
        }
        changed_.notify_all();
    }
    // Waits until fewer than `limit` chunks are out (0: none), passing each report
    // to `after` on this thread meanwhile, in order; throws the first failure.
    template <class After> void settle(std::size_t limit, const After& after) {
        std::vector<Delivered> taken; // swapped with delivered_: both keep their storage
        std::unique_lock guard(mutex_);
        for (;;) {
            if (failure_) {
                std::rethrow_exception(failure_);
            }
            if (!delivered_.empty()) {
                taken.swap(delivered_);
                guard.unlock();
                for (const auto& delivered : taken) {
                    after(delivered);
                }
                taken.clear();
                guard.lock();
                continue;
            }
            if (outstanding_ < std::max<std::size_t>(limit, 1)) {
                return;
            }
            changed_.wait(guard);
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t outstanding_ = 0;
    std::vector<Delivered> delivered_;
    std::exception_ptr failure_;
};

// Chunks handed to the channel ahead of their delivery reports: enough to keep
// reading, hashing, sealing and the socket busy at once, few enough (2 MiB) that
// the channel's own flow control still paces the send. They are handed over a
// few at a time, so that the network thread is woken once for several.
constexpr std::size_t chunksAhead = 32;
constexpr std::size_t chunksPerHandOver = 8;

} // namespace

void MacUnifiedWorkspaceService::runFileChunkTask(std::weak_ptr<MacUnifiedWorkspaceService> weakService,
                                                  MacUnifiedFileSendOperation sendOperation,
                                                  std::shared_ptr<Evidence> evidence,
                                                  ConnectionPointer connection) {
    // Shared with the delivery reports, which may come after this task ended.
    const auto operation = std::make_shared<const MacUnifiedFileSendOperation>(std::move(sendOperation));
    const auto& offer = operation->offer;
    const auto itemCount = static_cast<std::int64_t>(offer.items.size());
    using Delivered = ChunksInFlight::Delivered;
    // Shared with the connection's completions, which may come after this task ended.
    const auto inFlight = std::make_shared<ChunksInFlight>();
    // The progress frame's text, written once for the send's delivery reports.
    MacUnifiedFileProgressEncoder progress(operation->owner, offer.totalBytes);
    const auto afterDelivery = [&](const Delivered& delivered) {
        afterFileChunkDelivered(weakService, *operation, evidence, connection, progress, delivered.sent,
                                delivered.final);
    };
    // Encoded chunks not yet handed over, with what their delivery reports need.
    struct Pending {
        WorkspaceFileOutgoingPacket packet; // read into the buffer it is sealed in
        std::int64_t sent = 0;
        bool final = false;
    };
    std::vector<Pending> pending;
    pending.reserve(chunksPerHandOver);
    // Throws `closed` once the send is no longer current: nothing more goes out.
    const auto requireCurrent = [&] {
        const auto service = weakService.lock();
        if (!service) {
            throw MacUnifiedWorkspaceTransportError::closed();
        }
        std::lock_guard guard(service->lock_);
        if (!service->isCurrentOutgoingFileLocked(*operation)) {
            throw MacUnifiedWorkspaceTransportError::closed();
        }
    };
    const auto handOverPending = [&] {
        for (auto& chunk : pending) {
            inFlight->settle(chunksAhead, afterDelivery);
            requireCurrent();
            // The report comes on the connection's queue, in hand-over order, and is
            // taken here: this thread does not wait for it.
            inFlight->handOver();
            const Delivered delivered{chunk.sent, chunk.final};
            try {
                connection->sendPacketAndWait(std::move(chunk.packet),
                                              [inFlight, delivered](std::exception_ptr error) {
                                                  inFlight->finish(std::move(error), delivered);
                                              });
            } catch (...) {
                inFlight->finish(std::current_exception(), delivered);
                throw;
            }
        }
        pending.clear();
    };
    try {
        const MacUnifiedFileSendOperation::PacketRoom room{SecureChannelV1ControlTransport::packetRoomBefore,
                                                           SecureChannelV1ControlTransport::packetRoomAfter};
        operation->enumerateChunks(
            [&](MacUnifiedFileChunkFrame& chunk, std::int64_t sent) {
                requireCurrent();
                const bool final = itemCount == chunk.itemIndex + 1 &&
                                   chunk.totalChunks == chunk.chunkIndex + 1 && sent == offer.totalBytes;
                if (final && evidence) {
                    evidence->submittingFinalPayload(operation->owner, itemCount, sent);
                }
                pending.push_back({std::move(*chunk.packed), sent, final});
                if (pending.size() >= chunksPerHandOver) {
                    handOverPending();
                }
            },
            room);
        handOverPending();
        inFlight->settle(0, afterDelivery);
    } catch (const std::exception& error) {
        if (evidence) {
            evidence->payloadFailed(operation->owner);
        }
        const auto service = weakService.lock();
        if (!service) {
            return;
        }
        bool current = false;
        {
            std::lock_guard guard(service->lock_);
            current = service->isCurrentOutgoingFileLocked(*operation);
        }
        if (current) {
            const auto reason = sendFailureReason(error);
            // A channel that failed under the send is the lost connection the
            // workspace learns of too: told as that, not as a failure of the send.
            if (reason == MacUnifiedFileEndReason::connectionLost) {
                service->recordFileInterrupted(offer.operationID, "sender");
            } else {
                service->recordDiagnostic("files", "send", "failed", "ERROR", offer.operationID, {}, &error);
            }
            // The peer is told as by a cancel; this side says why it stopped.
            service->endFileTransfer(fileSendFailedReason, operation->owner, FilePhase::failed,
                                     FileKind::ended(FileKind::Case::sendFailed, reason));
        }
    }
}

void MacUnifiedWorkspaceService::afterFileChunkDelivered(
    const std::weak_ptr<MacUnifiedWorkspaceService>& weakService,
    const MacUnifiedFileSendOperation& operation, const std::shared_ptr<Evidence>& evidence,
    const ConnectionPointer& connection, MacUnifiedFileProgressEncoder& progress, std::int64_t sent,
    bool final) {
    const auto& offer = operation.offer;
    if (final && evidence) {
        evidence->payloadFinished(operation.owner, static_cast<std::int64_t>(offer.items.size()), sent);
        if (const auto service = weakService.lock()) {
            service->publishConfirmedFileSend(operation, evidence);
        }
    }
    // No longer current: no progress (the next chunk's check ends the task).
    const auto service = weakService.lock();
    if (!service || !connection) {
        return;
    }
    {
        std::lock_guard guard(service->lock_);
        if (!service->isCurrentOutgoingFileLocked(operation)) {
            return;
        }
    }
    progress.encode(sent, [&](ByteView frame) { connection->sendEncoded(frame); });
    service->featureCoordinator_->filePhase(offer.operationID, FilePhase::progress,
                                            FileKind::sending(platform::formatFileByteCount(sent)),
                                            percentOf(sent, offer.totalBytes), {});
    service->emitFeatures();
}

void MacUnifiedWorkspaceService::publishConfirmedFileSend(const MacUnifiedFileSendOperation& send,
                                                          const FileSendEvidencePointer& evidence) {
    const auto files = featureCoordinator_->snapshot().files;
    if (!evidence || files.operationID != send.offer.operationID || files.phase != FilePhase::completed) {
        return;
    }
    const auto owner = ownerIn(coordinator_->current(), send.offer.operationID);
    if (!owner || *owner != send.owner || !evidence->takeCompletion(send.owner)) {
        return;
    }
    VerifiedTransferHandler handler;
    {
        std::lock_guard guard(lock_);
        handler = verifiedTransferHandler_;
    }
    if (handler) {
        handler(send.offer.operationID, false);
    }
}

// ---------------------------------------------------------------------------
// Receiving

bool MacUnifiedWorkspaceService::decideFiles(bool accepted, const std::filesystem::path& receiveRoot,
                                             const std::optional<MacUnifiedFileOfferFrame>& expectedOffer) {
    const auto files = featureCoordinator_->snapshot().files;
    if (files.phase != FilePhase::offered || !files.receivedOffer ||
        (expectedOffer && *expectedOffer != *files.receivedOffer)) {
        return false;
    }
    const auto offer = *files.receivedOffer;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return false;
    }
    const auto owner = ownerIn(coordinator_->current(), offer.operationID);
    if (!owner) {
        return false;
    }
    if (accepted) {
        std::shared_ptr<MacUnifiedFileReceiveOperation> operation;
        try {
            operation = std::make_shared<MacUnifiedFileReceiveOperation>(
                offer, coordinator_->current(), receiveRoot, fileReceiveEnvironment_);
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
            recordDiagnostic("files", "decision", "receive_unavailable", "WARN", offer.operationID, {}, &error);
            // The sender would otherwise wait for an answer that never comes.
            return refuseOffer(offer, *owner, connection,
                               full ? MacUnifiedFileEndReason::insufficientSpace
                                    : MacUnifiedFileEndReason::receiveFolderUnavailable);
        }
        std::shared_ptr<MacUnifiedFileReceiveOperation> previous;
        {
            std::lock_guard guard(lock_);
            previous = std::exchange(incomingFile_, operation);
        }
        if (previous) {
            previous->cleanup();
        }
    }
    try {
        // The phase moves first: once the decision is out, the sender's chunks (a small
        // file's whole transfer) may arrive and move it on before this thread returns.
        featureCoordinator_->filePhase(
            offer.operationID, accepted ? FilePhase::accepted : FilePhase::declined,
            FileKind::of(accepted ? FileKind::Case::preparingToReceive : FileKind::Case::declinedLocally), 0,
            {});
        connection->send(MacUnifiedFileDecisionFrame(
            *owner, accepted, std::string(accepted ? fileOfferAcceptedText : fileOfferDeclinedText),
            std::nullopt));
    } catch (const std::exception&) {
        return false;
    }
    if (!accepted) {
        recentFileTerminals_.insert(*owner);
    }
    recordDiagnostic("files", "decision", accepted ? "accepted" : "declined", "INFO", offer.operationID);
    emitFeatures();
    return true;
}

bool MacUnifiedWorkspaceService::isCurrentIncomingFileLocked(
    const std::shared_ptr<MacUnifiedFileReceiveOperation>& operation,
    const ConnectionPointer& connection) const {
    if (incomingFile_ != operation || activeConnection_ != connection) {
        return false;
    }
    const auto phase = featureCoordinator_->currentFilePhase();
    if (phase == FilePhase::cancelled || phase == FilePhase::declined || phase == FilePhase::failed) {
        return false;
    }
    return ownsOperation(*coordinator_, operation->owner());
}

bool MacUnifiedWorkspaceService::receiveIncomingFileProgress(ByteView payload,
                                                             const ConnectionPointer& connection) {
    std::shared_ptr<MacUnifiedFileReceiveOperation> operation;
    std::shared_ptr<MacUnifiedFileProgressEncoder> expected;
    {
        std::lock_guard guard(lock_);
        if (!incomingFile_ || !connection || activeConnection_ != connection) {
            return false;
        }
        if (incomingFileProgressOf_ != incomingFile_) {
            incomingFileProgressOf_ = incomingFile_;
            try {
                incomingFileProgress_ = std::make_shared<MacUnifiedFileProgressEncoder>(
                    incomingFile_->owner(), incomingFile_->offer().totalBytes);
            } catch (const std::exception&) {
                incomingFileProgress_.reset(); // every frame goes the general way
            }
        }
        operation = incomingFile_;
        expected = incomingFileProgress_;
    }
    const auto bytesSent = expected ? expected->read(payload) : std::nullopt;
    if (!bytesSent) {
        return false;
    }
    // What the reader's checks come to for a frame of exactly this text: its owner
    // is still the workspace's, and the operation did not end.
    const auto& owner = operation->owner();
    if (!ownsOperation(*coordinator_, owner)) {
        return false;
    }
    // This side counts what it has written itself: the sender's figure, a step
    // ahead of it, would make the percentage jump back and forth.
    return true;
}

void MacUnifiedWorkspaceService::showPeerFileProgress(const std::string& operationID, std::int64_t bytesSent,
                                                      double percent) {
    // After the end a late frame changes nothing (the snapshot is still published).
    const auto phase = featureCoordinator_->currentFilePhase();
    if (phase == FilePhase::completed || phase == FilePhase::failed || phase == FilePhase::cancelled) {
        return;
    }
    {
        // Receiving here: this side's own count is the one shown.
        std::lock_guard guard(lock_);
        if (incomingFile_ && incomingFile_->offer().operationID == operationID) {
            return;
        }
    }
    featureCoordinator_->filePhase(operationID, FilePhase::progress,
                                   FileKind::sending(platform::formatFileByteCount(bytesSent)), percent, {});
}

bool MacUnifiedWorkspaceService::isCurrentIncomingFile(
    const std::shared_ptr<MacUnifiedFileReceiveOperation>& operation,
    const ConnectionPointer& connection) const {
    std::lock_guard guard(lock_);
    return isCurrentIncomingFileLocked(operation, connection);
}

void MacUnifiedWorkspaceService::enqueueFileReceiveStep(std::function<void(MacUnifiedWorkspaceService&)> step,
                                                        std::size_t places) {
    FileReceiveStageQueue* target = nullptr;
    {
        std::lock_guard guard(lock_);
        if (!fileWriteStage_) {
            fileWriteStage_ =
                std::make_unique<FileReceiveStageQueue>("com.vorn.quandrel.mac-unified.files.receive");
        }
        target = fileWriteStage_.get(); // lives as long as the service
    }
    const auto free = target->free;
    // Places beyond the stage's capacity are never all free: a larger step takes what it can.
    places = std::clamp<std::size_t>(places, 1, FileReceiveStageQueue::capacity);
    std::size_t counted = 0;
    const auto deadline = std::chrono::steady_clock::now() + FileReceiveStageQueue::patience;
    while (counted < places && free->waitUntil(deadline)) {
        ++counted;
    }
    target->queue.async([service = weak_from_this(), free, counted, step = std::move(step)] {
        if (const auto strong = service.lock()) {
            try {
                step(*strong);
            } catch (...) {
                // The step reports its own failures; nothing may end the queue.
            }
        }
        for (std::size_t i = 0; i < counted; ++i) {
            free->signal();
        }
    });
}

MacUnifiedWorkspaceService::FileCheckWorkers::FileCheckWorkers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        queues.push_back(
            std::make_unique<platform::DispatchQueue>("com.vorn.quandrel.mac-unified.files.digest"));
    }
}

void MacUnifiedWorkspaceService::FileCheckWorkers::async(platform::DispatchWork work) {
    queues[next.fetch_add(1, std::memory_order_relaxed) % queues.size()]->async(std::move(work));
}

void MacUnifiedWorkspaceService::receiveFileChunk(const MacUnifiedFileChunkFrame& chunk) {
    std::shared_ptr<MacUnifiedFileReceiveOperation> operation;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        operation = incomingFile_;
        connection = activeConnection_;
    }
    if (!operation || operation->offer().operationID != chunk.operationID || !connection) {
        throw WireError::stale(std::string(fileChunkUnacceptedText));
    }
    if (!isCurrentIncomingFile(operation, connection)) {
        throw WireError::stale(std::string(fileReceiverOwnerChangedText));
    }
    const auto& offer = operation->offer();
    std::vector<std::string> names;
    try {
        const auto bytes = operation->receive(chunk);
        if (!isCurrentIncomingFile(operation, connection)) {
            operation->cleanup();
            return;
        }
        featureCoordinator_->filePhase(offer.operationID, FilePhase::progress,
                                       FileKind::receiving(platform::formatFileByteCount(bytes)),
                                       percentOf(bytes, offer.totalBytes), {});
        if (!operation->isComplete()) {
            return; // published by the caller, as after every frame
        }
        emitFeatures(); // the last chunk's progress shows while the files are verified
        names = operation->verifyAndCommit([&] { return isCurrentIncomingFile(operation, connection); });
        if (!isCurrentIncomingFile(operation, connection)) {
            operation->cleanup();
            return;
        }
        const auto list = verifiedList(operation->verifiedFiles());
        connection->send(MacUnifiedFileChecksumFrame(operation->owner(), offer.manifestSha256, true,
                                                     offer.totalBytes,
                                                     "All files passed checksum verification. " + list));
        connection->send(MacUnifiedFileCompleteFrame(
            operation->owner(), offer.manifestSha256, static_cast<std::int64_t>(offer.items.size()),
            offer.totalBytes, names, "Verified files were saved. " + list));
        if (!isCurrentIncomingFile(operation, connection)) {
            return; // the saved files stay
        }
        featureCoordinator_->filePhase(offer.operationID, FilePhase::completed,
                                       FileKind::receivedAndVerified(operation->receivedFiles()), 100, names);
    } catch (...) {
        failIncomingFile(operation, connection, std::current_exception());
        return;
    }

    bool counted = false;
    VerifiedTransferHandler handler;
    {
        std::lock_guard guard(lock_);
        if (incomingFile_ == operation && activeConnection_ == connection) {
            const auto owner = ownerIn(coordinator_->current(), operation->owner().operationID());
            if (owner && *owner == operation->owner()) {
                counted = featureCoordinator_->recordCompletedTransfer(
                    offer.operationID, static_cast<std::int64_t>(offer.items.size()), offer.totalBytes);
                recentFileTerminals_.insert(operation->owner());
                incomingFile_.reset();
                handler = verifiedTransferHandler_;
            }
        }
    }
    if (counted && handler) {
        handler(offer.operationID, true);
    }
    recordDiagnostic("files", "complete", "verified_and_saved", "INFO", offer.operationID);
    emitFeatures();
}

void MacUnifiedWorkspaceService::checkBinaryPacketsOnFileStage(const ConnectionPointer& connection) {
    // A packet is checked (its metadata parsed and its bytes hashed once, never
    // copied on the way) on the digest workers, then taken in the wire's order,
    // decoded and written on the write stage. The packets of one read share one step
    // there, so the stage is woken once per read rather than once per chunk; a
    // stage of its own between the digests and the writes cost more in hand-offs
    // than its decoding saved the writer.
    using Checked = std::vector<std::shared_ptr<const WorkspaceFileCheckedPacket>>;
    // The most whole chunk records one read of the connection brings (it reads up to
    // 256 KiB at a time): the places a step takes.
    constexpr std::size_t packetsPerRead =
        platform::TcpConnection::maximumInPlaceReceiveLength / WorkspaceFileBinaryCodec::maxChunkBytes;
    auto collected = std::make_shared<Checked>(); // touched on the write stage only
    auto onCheckedPacket = [collected](std::shared_ptr<const WorkspaceFileCheckedPacket> packet) {
        collected->push_back(std::move(packet));
    };
    // Each chunk of a read is decoded and its owner checked once, against one
    // workspace snapshot it then goes on with; a refusal comes in its turn.
    const auto takeChecked = [](Checked packets, const ConnectionPointer& connection,
                                MacUnifiedWorkspaceService& service) {
        const auto workspace = service.coordinator_->currentShared(); // never null
        for (auto& packet : packets) {
            std::optional<MacUnifiedWorkspaceFrameType> frame;
            try {
                frame.emplace(std::in_place_type<MacUnifiedFeatureFrame>,
                              MacUnifiedFeatureWireValidator::decodeCheckedChunk(packet, *workspace));
                service.receiveCheckedFileChunk(
                    std::get<MacUnifiedFileChunkFrame>(std::get<MacUnifiedFeatureFrame>(*frame)), *workspace,
                    connection);
            } catch (const std::exception& error) {
                const std::string operationID = operationIDOf(*packet);
                if (!frame && !operationID.empty() &&
                    service.failIncomingFileByRefusedChunk(operationID, std::current_exception(), connection)) {
                    continue;
                }
                // As any binary payload: its type is not read from text.
                service.rejectFrame(error, "unknown", connection, frame ? &*frame : nullptr);
            }
        }
    };
    std::shared_ptr<FileCheckWorkers> workers;
    {
        std::lock_guard guard(lock_);
        if (!fileCheckWorkers_) {
            // A digest takes a core: the chunks of a fast link keep three busy, and a
            // small machine keeps a core for everything else.
            const auto cores = std::max(1U, usableCores());
            fileCheckWorkers_ = std::make_shared<FileCheckWorkers>(std::clamp(cores - 1, 1U, 3U));
        }
        workers = fileCheckWorkers_;
    }
    connection->transport()->setBinaryPacketExecutor(
        [weak = weak_from_this(), from = std::weak_ptr(connection), collected,
         takeChecked](std::function<void()> job) {
            const auto service = weak.lock();
            if (!service) {
                return; // nobody would take the packets apart: they are dropped
            }
            service->enqueueFileReceiveStep(
                [job = std::move(job), collected, from, takeChecked](MacUnifiedWorkspaceService& service) {
                    job();
                    Checked packets;
                    packets.swap(*collected);
                    auto connection = from.lock();
                    if (packets.empty() || !connection) {
                        return;
                    }
                    takeChecked(std::move(packets), connection, service);
                },
                packetsPerRead);
        },
        std::move(onCheckedPacket),
        [workers](std::function<void()> work) { workers->async(std::move(work)); });
}

bool MacUnifiedWorkspaceService::isOnFileWriteStage() const {
    std::lock_guard guard(lock_);
    return fileWriteStage_ && fileWriteStage_->queue.isCurrent();
}

void MacUnifiedWorkspaceService::failIncomingFile(
    const std::shared_ptr<MacUnifiedFileReceiveOperation>& operation, const ConnectionPointer& connection,
    std::exception_ptr error) {
    const auto& offer = operation->offer();
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        recordDiagnostic("files", "receive", "failed", "ERROR", offer.operationID, {}, &failure);
    } catch (...) {
        recordDiagnostic("files", "receive", "failed", "ERROR", offer.operationID);
    }
    operation->cleanup();
    if (!isCurrentIncomingFile(operation, connection)) {
        return;
    }
    const auto reason = receiveFailureReason(error);
    // The chunks already on their way are late frames from now on, not strangers.
    recentFileTerminals_.insert(operation->owner());
    try {
        MacUnifiedFileChecksumFrame failed(operation->owner(), offer.manifestSha256, false, 0,
                                           std::string(fileReceiveFailedText));
        failed.reasonCode = reason;
        connection->send(failed);
    } catch (const std::exception&) {
        // The local failure stands; the peer learns of it from the ended transfer.
    }
    if (!isCurrentIncomingFile(operation, connection)) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (incomingFile_ == operation) {
            incomingFile_.reset();
        }
    }
    try {
        featureCoordinator_->filePhase(offer.operationID, FilePhase::failed,
                                       FileKind::ended(FileKind::Case::receiveFailed, reason),
                                       featureCoordinator_->snapshot().files.percent, {});
    } catch (const std::exception&) {
        // Another operation took over the snapshot meanwhile.
    }
    emitFeatures();
    std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------
// Cancellation and late frames

bool MacUnifiedWorkspaceService::cancelFileTransfer(
    std::string_view reason, const std::optional<MacUnifiedOperationOwner>& expectedOwner) {
    return endFileTransfer(reason, expectedOwner, FilePhase::cancelled,
                           FileKind::of(FileKind::Case::cancelledLocally));
}

bool MacUnifiedWorkspaceService::refuseOffer(const MacUnifiedFileOfferFrame& offer,
                                             const MacUnifiedOperationOwner& owner,
                                             const ConnectionPointer& connection, std::string_view reason) {
    try {
        connection->send(MacUnifiedFileDecisionFrame(owner, false, std::string(fileOfferDeclinedText),
                                                     std::string(reason)));
        featureCoordinator_->filePhase(offer.operationID, FilePhase::declined,
                                       FileKind::ended(FileKind::Case::declinedLocally, std::string(reason)), 0,
                                       {});
    } catch (const std::exception&) {
        return false;
    }
    recentFileTerminals_.insert(owner);
    recordDiagnostic("files", "decision", "declined", "INFO", offer.operationID,
                     {{"reason_code", std::string(reason)}});
    emitFeatures();
    return true;
}

std::optional<std::string> MacUnifiedWorkspaceService::answerRefusedOffer(const platform::Json& offer,
                                                                         const ConnectionPointer& connection) {
    const auto text = [&](const char* key) -> std::optional<std::string> {
        const auto found = offer.find(key);
        if (found == offer.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    const auto operationID = text("operation_id");
    if (!operationID || !MacUnifiedOperationOwner::validOperationID(*operationID)) {
        return std::nullopt;
    }
    const auto owner = ownerIn(coordinator_->current(), *operationID);
    // Only an offer of this very workspace is answered: anything else stays a stranger's frame.
    if (!owner || text("request_id") != owner->requestID() || text("host_device_id") != owner->hostDeviceID() ||
        text("client_device_id") != owner->clientDeviceID() || text("session_id") != owner->sessionID() ||
        text("connection_instance_id") != owner->connectionInstanceID() ||
        recentFileTerminals_.contains(*owner)) {
        return std::nullopt;
    }
    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection) {
            return std::nullopt;
        }
    }
    try {
        connection->send(MacUnifiedFileDecisionFrame(*owner, false, std::string(fileOfferDeclinedText),
                                                     std::string(MacUnifiedFileEndReason::invalidOffer)));
    } catch (const std::exception&) {
        return std::nullopt; // the connection is going: its end says the rest
    }
    recentFileTerminals_.insert(*owner);
    return operationID;
}

bool MacUnifiedWorkspaceService::endFileTransfer(std::string_view reason,
                                                 const std::optional<MacUnifiedOperationOwner>& expectedOwner,
                                                 MacUnifiedFilePhase phase, MacUnifiedFileMessageKind kind) {
    std::lock_guard lifecycle(fileOfferLifecycleLock_);
    if (!expectedOwner) {
        std::lock_guard guard(lock_);
        if (filePreparationID_ && !outgoingFile_) {
            filePreparationID_.reset();
            return true;
        }
    }
    const auto files = featureCoordinator_->snapshot().files;
    if (!files.operationID || (expectedOwner && expectedOwner->operationID() != *files.operationID) ||
        files.phase == FilePhase::completed || files.phase == FilePhase::cancelled ||
        files.phase == FilePhase::declined) {
        return false;
    }
    const auto owner = ownerIn(coordinator_->current(), *files.operationID);
    if (!owner || (expectedOwner && *expectedOwner != *owner)) {
        return false;
    }
    MacUnifiedFileCancelFrame cancel(*owner, std::string(reason));
    // A send that broke off tells the receiver why, when this side knows.
    if (reason == fileSendFailedReason &&
        (kind.reason == MacUnifiedFileEndReason::sourceChanged ||
         kind.reason == MacUnifiedFileEndReason::sourceUnreadable)) {
        cancel.reasonCode = kind.reason;
    }
    try {
        featureCoordinator_->filePhase(*files.operationID, phase, std::move(kind), files.percent, {});
    } catch (const std::exception&) {
        return false;
    }
    recentFileTerminals_.insert(*owner);
    clearExactFileResources(*owner);
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        try {
            connection->send(cancel);
        } catch (const std::exception& error) {
            recordDiagnostic("files", "cancel_notification_failed", "local_cancel_preserved", "WARN",
                             owner->operationID(), {}, &error);
        }
    }
    emitFeatures();
    return true;
}

void MacUnifiedWorkspaceService::recordTransferCutByTheLoss() {
    const auto files = featureCoordinator_->snapshot().files;
    if (files.operationID && (files.phase == FilePhase::sent || files.phase == FilePhase::accepted ||
                              files.phase == FilePhase::progress || files.phase == FilePhase::checksum)) {
        recordFileInterrupted(*files.operationID, files.receivedOffer ? "receiver" : "sender");
    }
}

void MacUnifiedWorkspaceService::recordFileInterrupted(const std::string& operationID,
                                                       std::string_view side) {
    {
        std::lock_guard guard(lock_);
        if (interruptedFileRecorded_ == operationID) {
            return;
        }
        interruptedFileRecorded_ = operationID;
    }
    recordDiagnostic(
        "files", "transfer", "interrupted", "WARN", operationID,
        {{"reason_code", std::string(MacUnifiedFileEndReason::connectionLost)}, {"side", std::string(side)}});
}

void MacUnifiedWorkspaceService::receiveCheckedFileChunk(const MacUnifiedFileChunkFrame& chunk,
                                                         const MacDesktopWorkspaceSnapshot& validatedIn,
                                                         const ConnectionPointer& connection) {
    // What the dispatch of any feature frame does, without checking its owner again.
    requireActiveConnection(connection, fileChunkOldConnectionText);
    // The owner is built only for a chunk of an operation that ended, not for each chunk.
    const bool retired = recentFileTerminals_.containsIf([&](const MacUnifiedOperationOwner& owner) {
        return owner.operationID() == chunk.operationID && owner.isOwnerIn(validatedIn);
    });
    if (retired && absorbRetiredFileOwner(ownerIn(validatedIn, chunk.operationID))) {
        return;
    }
    receiveFileChunk(chunk);
    emitFeatures();
}

bool MacUnifiedWorkspaceService::failIncomingFileByRefusedChunk(std::string_view operationID,
                                                                std::exception_ptr error,
                                                                const ConnectionPointer& connection) {
    // Only the content rule's refusal (bytes that do not match their digest or
    // length): a chunk of another workspace stays a stranger's frame.
    try {
        std::rethrow_exception(error);
    } catch (const WireError& refusal) {
        if (refusal.kind != WireError::Case::malformed ||
            refusal.text != MacUnifiedFeatureWireValidator::fileChunkText) {
            return false;
        }
    } catch (...) {
        return false;
    }
    std::shared_ptr<MacUnifiedFileReceiveOperation> operation;
    {
        std::lock_guard guard(lock_);
        operation = incomingFile_;
    }
    if (operation && operation->offer().operationID == operationID &&
        isCurrentIncomingFile(operation, connection)) {
        try {
            failIncomingFile(operation, connection, std::move(error));
        } catch (...) {
            // Told to the peer and shown here; the chunk's own row was written.
        }
        return true;
    }
    return absorbRetiredFileOwner(ownerIn(coordinator_->current(), operationID));
}

bool MacUnifiedWorkspaceService::absorbRetiredFileFrame(const MacUnifiedFeatureFrame& frame) {
    const auto workspace = coordinator_->current();
    std::optional<MacUnifiedOperationOwner> owner;
    const auto ownerOf = [&](const auto& fileFrame) {
        try {
            MacUnifiedFeatureWireValidator::validate(fileFrame, workspace);
            owner.emplace(workspace, fileFrame.operationID);
        } catch (const std::exception&) {
            // Not of this workspace: not a late frame of one of its operations.
        }
    };
    std::visit(
        [&](const auto& candidate) {
            using Frame = std::decay_t<decltype(candidate)>;
            if constexpr (std::is_same_v<Frame, MacUnifiedFileDecisionFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileChunkFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileProgressFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileChecksumFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileCompleteFrame> ||
                          std::is_same_v<Frame, MacUnifiedFileCancelFrame>) {
                ownerOf(candidate);
            }
        },
        frame);
    return absorbRetiredFileOwner(owner);
}

bool MacUnifiedWorkspaceService::absorbRetiredFileOwner(
    const std::optional<MacUnifiedOperationOwner>& owner) {
    return owner && absorbRetiredFileOwner(*owner);
}

bool MacUnifiedWorkspaceService::absorbRetiredFileOwner(const MacUnifiedOperationOwner& owner) {
    if (!recentFileTerminals_.contains(owner)) {
        return false;
    }
    if (recentFileTerminals_.shouldLogDrop(owner)) {
        recordDiagnostic("files", "late_frame", "retired_operation_ignored", "INFO", owner.operationID(),
                         {{"reason_code", "retired_file_operation"}, {"result_code", "late_frame_ignored"}});
    }
    return true;
}

void MacUnifiedWorkspaceService::clearExactFileResources(const MacUnifiedOperationOwner& owner) {
    std::shared_ptr<MacUnifiedFileReceiveOperation> incoming;
    {
        std::lock_guard guard(lock_);
        if (incomingFile_ && isOwnedBy(incomingFile_->offer(), owner)) {
            incoming = std::exchange(incomingFile_, nullptr);
        }
        if (outgoingFile_ && isOwnedBy(outgoingFile_->offer, owner)) {
            outgoingFile_.reset();
            analyticsFileSendEvidence_.reset(); // proof of a released send is never reported
        }
    }
    // The operation's lock comes before the service's: clean up only after letting go.
    if (incoming) {
        incoming->cleanup();
    }
}

// ---------------------------------------------------------------------------
// An offer nobody answers

void MacUnifiedWorkspaceService::armFileOfferExpiry(const ConnectionPointer& connection,
                                                    const MacUnifiedOperationOwner& owner) {
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    platform::Timer::schedule(connection->queue(), platform::durationFromSeconds(fileOfferTimeout_),
                              [weak, owner] {
                                  if (const auto service = weak.lock()) {
                                      service->expireFileOffer(owner);
                                  }
                              });
}

void MacUnifiedWorkspaceService::expireFileOffer(const MacUnifiedOperationOwner& owner) {
    {
        std::lock_guard guard(lock_);
        if (!outgoingFile_ || outgoingFile_->owner != owner) {
            return; // answered, ended or replaced meanwhile
        }
    }
    const auto files = featureCoordinator_->snapshot().files;
    if (files.phase != FilePhase::sent || files.operationID != owner.operationID()) {
        return; // the peer answered
    }
    const auto seconds = static_cast<std::int64_t>(fileOfferTimeout_ * 1000.0);
    if (endFileTransfer(MacUnifiedFileEndReason::offerExpired, owner, FilePhase::failed,
                        FileKind::ended(FileKind::Case::sendFailed,
                                        std::string(MacUnifiedFileEndReason::offerExpired)))) {
        recordDiagnostic("files", "offer", "expired", "WARN", owner.operationID(),
                         {{"reason_code", std::string(MacUnifiedFileEndReason::offerExpired)},
                          {"timeout_ms", platform::decimal(seconds)}});
    }
}

} // namespace quandrel

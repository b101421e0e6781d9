// The files room's sending side: the user's selection checked, reserved, hashed and
// offered; the peer's answer; the chunks sent on the global pool a few ahead of their
// delivery reports; and the confirmed send reported once.

#include "Workspace/Connectivity/Rooms/Files/FilesRoom.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Network/NetworkError.hpp"
#include "Platform/Text/ByteCountFormatter.hpp"
#include "Workspace/Connectivity/Rooms/Files/FilesRoomSupport.hpp"
#include "Workspace/Features/FileProgressEncoder.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace quandrel {

namespace {

using files_room::ownerIn;
using files_room::percentOf;
using FileKind = FileMessageKind;

constexpr std::string_view fileDecisionStaleText = "File decision is stale.";
constexpr std::string_view selectionOperationID = "file-selection";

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

// What a send's failure comes to; empty when it is none of the named causes.
std::string sendFailureReason(const std::exception& error) {
    namespace Reason = FileEndReason;
    if (const auto* file = dynamic_cast<const FileTransferFileError*>(&error)) {
        return file->kind == FileTransferFileError::Case::fileReadCorruptFile
                   ? std::string(Reason::sourceChanged)
                   : std::string();
    }
    if (dynamic_cast<const platform::FileError*>(&error) != nullptr) {
        return std::string(Reason::sourceUnreadable);
    }
    if (const auto* wire = dynamic_cast<const WorkspaceWireError*>(&error)) {
        return wire->text == FileSendOperation::payloadSizeChangedText ||
                       wire->text == FileSendOperation::payloadChangedText
                   ? std::string(Reason::sourceChanged)
                   : std::string();
    }
    // The channel's own failure (a link gone: "Network is unreachable") is the lost connection too.
    if (dynamic_cast<const WorkspaceTransportError*>(&error) != nullptr ||
        dynamic_cast<const platform::NetworkError*>(&error) != nullptr) {
        return std::string(Reason::connectionLost);
    }
    return {};
}

// The cause a peer's refusal of an offer names, among those this side knows.
std::string declineReason(const FileDecisionFrame& decision, std::string_view busyMessage) {
    namespace Reason = FileEndReason;
    if (decision.reasonCode) {
        for (const auto known : {Reason::busy, Reason::invalidOffer, Reason::insufficientSpace,
                                 Reason::receiveFolderUnavailable}) {
            if (*decision.reasonCode == known) {
                return std::string(known);
            }
        }
        return {};
    }
    return decision.message == busyMessage ? std::string(Reason::busy) : std::string();
}

} // namespace

bool FilesRoom::send(const std::vector<std::filesystem::path>& urls) {
    const auto result = sendResult(urls, std::nullopt, platform::TaskCancellation::never());
    if (result.kind == FileSendResult::Case::failed) {
        host_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::fileSendFailed));
        return false;
    }
    return result.kind == FileSendResult::Case::sent;
}

FileSendResult
FilesRoom::sendResult(const std::vector<std::filesystem::path>& urls,
                                const std::optional<DesktopWorkspaceSnapshot>& expectedWorkspace,
                                const platform::TaskCancellation& task) {
    using Result = FileSendResult;
    const auto unavailable = Result::of(Result::Case::unavailable);
    auto& features = host_.featureCoordinator();
    if (!features.snapshot().capabilities.canSendFiles) {
        return unavailable;
    }
    const auto phase = features.snapshot().files.phase;
    if (phase != FilePhase::idle && phase != FilePhase::completed && phase != FilePhase::declined &&
        phase != FilePhase::cancelled && phase != FilePhase::failed) {
        return unavailable;
    }
    auto& lock = host_.serviceLock();
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock);
        connection = host_.activeConnectionLocked();
        if (outgoing_ || incoming_ || !connection) {
            return unavailable;
        }
    }
    const auto workspace = host_.coordinator().current();
    const auto selectionOwner = ownerIn(workspace, selectionOperationID);
    if (expectedWorkspace) {
        const auto expectedOwner = ownerIn(*expectedWorkspace, selectionOperationID);
        if (!expectedOwner || !selectionOwner || *expectedOwner != *selectionOwner) {
            return unavailable;
        }
    }

    const auto preparation = platform::Uuid::random();
    {
        std::lock_guard guard(lock);
        if (host_.activeConnectionLocked() != connection || preparationID_ || outgoing_ || incoming_ ||
            ownerIn(host_.coordinator().current(), selectionOperationID) != selectionOwner) {
            return unavailable;
        }
        preparationID_ = preparation;
    }
    // Every exit from here on gives the reservation back, if it is still ours.
    struct Release {
        FilesRoom& room;
        const platform::Uuid& preparation;
        ~Release() {
            std::lock_guard guard(room.host_.serviceLock());
            if (room.preparationID_ == preparation) {
                room.preparationID_.reset();
            }
        }
    } release{*this, preparation};

    std::optional<FileSendOperation> operation;
    std::optional<std::string> published;
    std::exception_ptr error;
    bool preparing = true;
    try {
        operation = FileSendOperation::create(
            workspace, host_.identity().deviceID, urls, connection->maximumFileTransferBytes(), [&] {
                std::lock_guard guard(lock);
                return !task.isCancelled() && preparationID_ == preparation &&
                       host_.activeConnectionLocked() == connection;
            });
        if (task.isCancelled()) {
            throw platform::CancellationError();
        }
        std::lock_guard lifecycle(offerLifecycleLock_);
        {
            std::lock_guard guard(lock);
            const auto current = ownerIn(host_.coordinator().current(), operation->offer.operationID);
            if (task.isCancelled() || host_.activeConnectionLocked() != connection ||
                preparationID_ != preparation || !current || *current != operation->owner) {
                return unavailable;
            }
            outgoing_ = operation;
            published = operation->offer.operationID;
            analyticsSendEvidence_ = std::make_shared<Evidence>(
                operation->owner, operation->offer.manifestSha256,
                static_cast<std::int64_t>(operation->offer.items.size()), operation->offer.totalBytes);
            features.presentFileSent(operation->offer);
        }
        preparing = false;
        connection->send(operation->offer);
        host_.recordDiagnostic("files", "offer", "sent", "INFO", operation->offer.operationID);
        armOfferExpiry(connection, operation->owner);
        host_.emitFeatures();
        return Result::of(Result::Case::sent);
    } catch (...) {
        error = std::current_exception();
    }

    {
        std::lock_guard guard(lock);
        if (host_.activeConnectionLocked() != connection || preparationID_ != preparation) {
            return unavailable;
        }
        if (published) {
            if (!outgoing_ || outgoing_->offer.operationID != *published) {
                return unavailable;
            }
            outgoing_.reset();
            analyticsSendEvidence_.reset();
        }
    }
    if (published) {
        features.failFileRequest(*published);
        host_.emitFeatures();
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

bool FilesRoom::isCurrentOutgoingLocked(const FileSendOperation& operation) const {
    // Operation identifiers are fresh random UUIDs: the same offer is the same operation.
    return outgoing_ && outgoing_->offer == operation.offer;
}

void FilesRoom::receiveDecision(const FileDecisionFrame& frame) {
    host_.recordDiagnostic("files", "decision_received", frame.accepted ? "accepted" : "declined", "INFO",
                           frame.operationID);
    auto& lock = host_.serviceLock();
    auto& features = host_.featureCoordinator();
    std::optional<FileSendOperation> operation;
    {
        std::lock_guard guard(lock);
        operation = outgoing_;
    }
    if (!operation || operation->offer.operationID != frame.operationID) {
        throw WorkspaceWireError::stale(std::string(fileDecisionStaleText));
    }
    const auto& operationID = operation->offer.operationID;
    if (!frame.accepted) {
        recentTerminals_.insert(operation->owner);
        {
            std::lock_guard guard(lock);
            if (isCurrentOutgoingLocked(*operation)) {
                outgoing_.reset();
                analyticsSendEvidence_.reset();
            }
        }
        features.filePhase(operationID, FilePhase::declined,
                           FileKind::ended(FileKind::Case::declinedByPeer, declineReason(frame, Wire::busy)),
                           0, {});
        host_.emitFeatures();
        return;
    }
    {
        std::lock_guard guard(lock);
        if (analyticsSendEvidence_) {
            analyticsSendEvidence_->accept(operation->owner);
        }
    }
    features.filePhase(operationID, FilePhase::accepted, FileKind::of(FileKind::Case::acceptedByPeer), 0, {});
    ConnectionPointer connection;
    std::shared_ptr<Evidence> evidence;
    {
        std::lock_guard guard(lock);
        connection = host_.activeConnectionLocked();
        evidence = analyticsSendEvidence_;
    }
    if (!connection) {
        throw WorkspaceTransportError::closed();
    }
    host_.emitFeatures();
    platform::dispatchGlobal(platform::QualityOfService::userInitiated,
                             [room = weak(), operation = std::move(*operation),
                              evidence = std::move(evidence), connection = std::move(connection)]() mutable {
                                 runChunkTask(std::move(room), std::move(operation), std::move(evidence),
                                              std::move(connection));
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

void FilesRoom::runChunkTask(Weak weakRoom, FileSendOperation sendOperation,
                                       EvidencePointer evidence, ConnectionPointer connection) {
    // Shared with the delivery reports, which may come after this task ended.
    const auto operation = std::make_shared<const FileSendOperation>(std::move(sendOperation));
    const auto& offer = operation->offer;
    const auto itemCount = static_cast<std::int64_t>(offer.items.size());
    using Delivered = ChunksInFlight::Delivered;
    // Shared with the connection's completions, which may come after this task ended.
    const auto inFlight = std::make_shared<ChunksInFlight>();
    // The progress frame's text, written once for the send's delivery reports.
    FileProgressEncoder progress(operation->owner, offer.totalBytes);
    const auto afterDelivery = [&](const Delivered& delivered) {
        afterChunkDelivered(weakRoom, *operation, evidence, connection, progress, delivered.sent,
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
        const auto room = weakRoom.lock();
        if (!room) {
            throw WorkspaceTransportError::closed();
        }
        std::lock_guard guard(room->host_.serviceLock());
        if (!room->isCurrentOutgoingLocked(*operation)) {
            throw WorkspaceTransportError::closed();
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
        const FileSendOperation::PacketRoom room{SecureChannelV1ControlTransport::packetRoomBefore,
                                                           SecureChannelV1ControlTransport::packetRoomAfter};
        operation->enumerateChunks(
            [&](FileChunkFrame& chunk, std::int64_t sent) {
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
        if (const auto room = weakRoom.lock()) {
            room->failSend(*operation, error);
        }
    }
}

void FilesRoom::failSend(const FileSendOperation& operation,
                                   const std::exception& error) {
    bool current = false;
    {
        std::lock_guard guard(host_.serviceLock());
        current = isCurrentOutgoingLocked(operation);
    }
    if (!current) {
        return;
    }
    const auto& operationID = operation.offer.operationID;
    const auto reason = sendFailureReason(error);
    // A channel that failed under the send is the lost connection the
    // workspace learns of too: told as that, not as a failure of the send.
    if (reason == FileEndReason::connectionLost) {
        recordInterrupted(operationID, "sender");
    } else {
        host_.recordDiagnostic("files", "send", "failed", "ERROR", operationID, {}, &error);
    }
    // The peer is told as by a cancel; this side says why it stopped.
    endTransfer(Wire::sendFailedReason, operation.owner, FilePhase::failed,
                FileKind::ended(FileKind::Case::sendFailed, reason));
}

void FilesRoom::afterChunkDelivered(const Weak& weakRoom,
                                              const FileSendOperation& operation,
                                              const EvidencePointer& evidence,
                                              const ConnectionPointer& connection,
                                              FileProgressEncoder& progress, std::int64_t sent,
                                              bool final) {
    const auto& offer = operation.offer;
    if (final && evidence) {
        evidence->payloadFinished(operation.owner, static_cast<std::int64_t>(offer.items.size()), sent);
        if (const auto room = weakRoom.lock()) {
            room->publishConfirmedSend(operation, evidence);
        }
    }
    // No longer current: no progress (the next chunk's check ends the task).
    const auto room = weakRoom.lock();
    if (!room || !connection) {
        return;
    }
    {
        std::lock_guard guard(room->host_.serviceLock());
        if (!room->isCurrentOutgoingLocked(operation)) {
            return;
        }
    }
    progress.encode(sent, [&](ByteView frame) { connection->sendEncoded(frame); });
    room->host_.featureCoordinator().filePhase(offer.operationID, FilePhase::progress,
                                               FileKind::sending(platform::formatFileByteCount(sent)),
                                               percentOf(sent, offer.totalBytes), {});
    room->host_.emitFeatures();
}

void FilesRoom::publishConfirmedSend(const FileSendOperation& send,
                                               const EvidencePointer& evidence) {
    const auto files = host_.featureCoordinator().snapshot().files;
    if (!evidence || files.operationID != send.offer.operationID || files.phase != FilePhase::completed) {
        return;
    }
    const auto owner = ownerIn(host_.coordinator().current(), send.offer.operationID);
    if (!owner || *owner != send.owner || !evidence->takeCompletion(send.owner)) {
        return;
    }
    std::function<void(const std::string&, bool)> handler;
    {
        std::lock_guard guard(host_.serviceLock());
        handler = filesHost_.verifiedTransferHandlerLocked();
    }
    if (handler) {
        handler(send.offer.operationID, false);
    }
}

} // namespace quandrel

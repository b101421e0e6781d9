#pragma once

// File transfer: sending the user's selection, receiving an accepted offer into the
// receive folder, cancelling either, withdrawing an offer nobody answers, and keeping
// the frames of ended transfers quiet. Its state is guarded by the service's lock
// (WorkspaceRoomHost); the offer lifecycle lock is its own and comes before
// that one. Every "is it still current" test is made under the lock and repeated after
// each step that could have waited; frames, rows, coordinator calls and handlers go out
// with the lock released.
//
// Called on user threads (operations), on the connection's queue (frames), on the
// global pool (a send's chunks) and on its own write stage (received chunks).

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/FileTransfer/FileSendCompletionEvidence.hpp"
#include "Core/Protocol/RecentFileOperationOwners.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/Files/FilesRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/ReceiveSteps.hpp"
#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/FileTransfer/FileReceiveOperation.hpp"
#include "Workspace/FileTransfer/FileSendOperation.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

class FileProgressEncoder;

class FilesRoom final : public WorkspaceRoom, public ReceiveSteps {
public:
    using ConnectionPointer = WorkspaceRoomHost::ConnectionPointer;
    using Evidence = FileSendCompletionEvidence<OperationOwner>;
    using EvidencePointer = std::shared_ptr<Evidence>;

    // Words of the exchange, not interface text (that is in Text/): the peer
    // reads them, and `busy` is also how its refusal is recognised. Never change.
    struct Wire {
        static constexpr std::string_view offerAccepted = "File offer accepted.";
        static constexpr std::string_view offerDeclined = "File offer declined.";
        static constexpr std::string_view receiveFailed = "Checksum or durable save failed.";
        static constexpr std::string_view userCancelledReason = "user_cancelled";
        static constexpr std::string_view sendFailedReason = "send_failed";
        static constexpr std::string_view busy = "Another File operation is current.";
    };

    // `offerTimeout`: seconds a sent offer waits for the peer's answer.
    FilesRoom(WorkspaceRoomHost& host, FilesRoomHost& filesHost,
                        FileReceiveEnvironment environment, double offerTimeout);
    FilesRoom(const FilesRoom&) = delete;
    FilesRoom& operator=(const FilesRoom&) = delete;

    // ---- Operations (FilesRoom+Send.cpp, +Receive.cpp, this file) ----

    // sendResult without an expected workspace; true only for `sent`; a `failed`
    // result also gives the notice fileSendFailed.
    bool send(const std::vector<std::filesystem::path>& urls);
    // Checks, reserves, hashes the selection on the caller's thread (blocking) and
    // writes the offer. `task` is the caller's cancellation, looked at between steps.
    FileSendResult sendResult(const std::vector<std::filesystem::path>& urls,
                                        const std::optional<DesktopWorkspaceSnapshot>& expectedWorkspace,
                                        const platform::TaskCancellation& task);
    // 1 GiB when the active connection negotiated large files, else 256 MiB.
    std::int64_t maximumTransferBytes() const;
    // Answers the waiting incoming offer; an accepted one stages below `receiveRoot`.
    // `expectedOffer`: the offer the user saw, which must still be the waiting one.
    bool decide(bool accepted, const std::filesystem::path& receiveRoot,
                const std::optional<FileOfferFrame>& expectedOffer);
    // Ends the current file operation in either direction, or a send still
    // preparing (without `expectedOwner`); true when something was cancelled.
    bool cancel(std::string_view reason, const std::optional<OperationOwner>& expectedOwner);
    // Whether the peer accepted the current send (both absent also matches).
    bool sendWasAccepted(const std::optional<std::string>& operationID) const;
    std::optional<FileMeasurements>
    measurements(const std::optional<std::string>& operationID) const;

    // ---- Frames of the active workspace, as the feature dispatch hands them ----

    // Each answers whether the feature snapshot is published; throws the refusals.
    bool receiveOffer(const FileOfferFrame& offer);
    void receiveDecision(const FileDecisionFrame& decision);
    // On the write stage (the service hands every chunk frame there). Publishes the
    // features itself only for the last chunk, before the files are verified; for the
    // others the caller publishes, as it does after every frame.
    void receiveChunk(const FileChunkFrame& chunk);
    void receiveProgress(const FileProgressFrame& progress);
    void receiveChecksum(const FileChecksumFrame& checksum);
    void receiveComplete(const FileCompleteFrame& complete);
    void receiveCancel(const FileCancelFrame& cancel);
    // True for a file frame of a recently finished operation (logged once per owner).
    bool absorbRetiredFrame(const FeatureFrame& frame);

    // ---- The service's receive path: its steps (Rooms/ReceiveSteps.hpp,
    // FilesRoom+ReceiveSteps.cpp) and what they are made of ----

    // Every chunk, binary or not, goes to the write stage; a sender's progress frame
    // is answered without a parse.
    PayloadTake takePayload(const ReceivedFramePayload& received) override;
    void stage(std::function<void()> receiveAgain) override { enqueueReceiveStep(std::move(receiveAgain)); }
    // A refused offer is answered, a refused chunk fails its transfer.
    bool answerRefused(const platform::Json& frame, std::string_view frameType, const std::exception& error,
                       const ConnectionPointer& connection) override;
    bool absorbRetired(const FeatureFrame& frame) override { return absorbRetiredFrame(frame); }
    void connectionRouted(const ConnectionPointer& connection) override {
        checkBinaryPacketsOnStage(connection);
    }

    // A sender's progress frame of the current receive, read without a parse and
    // handled as the general reader would; false for any other payload, which then
    // goes the general way.
    bool receiveIncomingProgress(ByteView payload, const ConnectionPointer& connection);
    // An offer the content rules refused, from the active connection and owned by
    // this workspace: answered with a decline naming the refusal. The operation
    // answered, or none.
    std::optional<std::string> answerRefusedOffer(const platform::Json& offer,
                                                  const ConnectionPointer& connection);
    // A chunk of operation `operationID` that its content rule refused (`error`): fails
    // the current receive of that operation as its own checks would, or drops it as a
    // late frame of one that ended; false for anything else, which is rejected as usual.
    bool failIncomingByRefusedChunk(std::string_view operationID, std::exception_ptr error,
                                    const ConnectionPointer& connection);
    // Runs `step` on the write stage after the steps handed to it before, while the
    // service lives; the step takes `places` of the stage's capacity (the chunks it holds).
    void enqueueReceiveStep(std::function<void()> step, std::size_t places = 1);
    bool isOnWriteStage() const;
    // Each received binary file packet's digest is checked on the digest workers; the
    // write stage takes the packets in the wire's order, decodes and writes them.
    void checkBinaryPacketsOnStage(const ConnectionPointer& connection);

    // ---- Workspace lifecycle ----

    // Under serviceLock(): forgets every operation, its reservation and the retired owners.
    void clearLocked() override;
    // The "interrupted" row for the transfer under way, if one is, as the connection
    // carrying it is lost.
    void recordTransferCutByTheLoss();

    // ---- The feature dispatch's entry: one overload per registered frame; true when
    // the feature snapshot is to be published. Throws the refusals ----

    bool receive(const FileOfferFrame& offer) { return receiveOffer(offer); }
    bool receive(const FileDecisionFrame& decision) {
        receiveDecision(decision);
        return true;
    }
    bool receive(const FileChunkFrame& chunk) {
        receiveChunk(chunk);
        return true;
    }
    bool receive(const FileProgressFrame& progress) {
        receiveProgress(progress);
        return true;
    }
    bool receive(const FileChecksumFrame& checksum) {
        receiveChecksum(checksum);
        return true;
    }
    bool receive(const FileCompleteFrame& complete) {
        receiveComplete(complete);
        return true;
    }
    bool receive(const FileCancelFrame& cancel) {
        receiveCancel(cancel);
        return true;
    }

    // ---- Its lifecycle steps (WorkspaceRoom) ----

    void workspaceRecovering() override { recordTransferCutByTheLoss(); }

    // No operation, evidence or retired owner is remembered.
    // Takes its offer lifecycle lock, then the service lock.
    void forgetSession() override;

private:
    friend struct WorkspaceServiceTestAccess; // tests set the operations
    friend struct FeatureDispatchTestAccess;

    // The room reached from work that may outlive it: locking it holds the service.
    struct Weak {
        std::weak_ptr<void> lifetime;
        FilesRoom* room = nullptr;
        struct Strong {
            std::shared_ptr<void> hold;
            FilesRoom* room = nullptr;
            explicit operator bool() const { return hold != nullptr; }
            FilesRoom* operator->() const { return room; }
        };
        Strong lock() const {
            auto hold = lifetime.lock();
            return {hold, hold ? room : nullptr};
        }
    };
    Weak weak() { return {host_.weakHost(), this}; }

    // ---- Sending (FilesRoom+Send.cpp) ----

    // Sends every chunk of an accepted send on the global pool, in order, a few
    // ahead of their delivery reports.
    static void runChunkTask(Weak room, FileSendOperation operation, EvidencePointer evidence,
                             ConnectionPointer connection);
    // On the connection's queue, once the channel reported a chunk sent: the
    // evidence for the final one, then the progress to the peer and the interface.
    static void afterChunkDelivered(const Weak& room, const FileSendOperation& operation,
                                    const EvidencePointer& evidence, const ConnectionPointer& connection,
                                    FileProgressEncoder& progress, std::int64_t sent, bool final);
    // The send's failure on the chunk task: the row, and the end told to the peer.
    void failSend(const FileSendOperation& operation, const std::exception& error);
    void publishConfirmedSend(const FileSendOperation& send, const EvidencePointer& evidence);
    // Under the lock: the send is the published one.
    bool isCurrentOutgoingLocked(const FileSendOperation& operation) const;

    // ---- Receiving (FilesRoom+Receive.cpp) ----

    // Under the lock: the receive is the accepted one, on `connection`, not ended, of this workspace.
    bool isCurrentIncomingLocked(const std::shared_ptr<FileReceiveOperation>& operation,
                                 const ConnectionPointer& connection) const;
    bool isCurrentIncoming(const std::shared_ptr<FileReceiveOperation>& operation,
                           const ConnectionPointer& connection) const;
    // The failure path of a chunk: cleans up; when still current tells the peer and
    // rethrows `error`, else returns (the error is dropped).
    void failIncoming(const std::shared_ptr<FileReceiveOperation>& operation,
                      const ConnectionPointer& connection, std::exception_ptr error);
    // A chunk from the write stage, decoded and its owner checked in `validatedIn`:
    // dispatched as any feature frame is, its owner not checked again.
    void receiveCheckedChunk(const FileChunkFrame& chunk,
                             const DesktopWorkspaceSnapshot& validatedIn,
                             const ConnectionPointer& connection);

    // ---- Endings (this file) ----

    // cancel's steps, ending this side's snapshot in `phase` with `kind`.
    bool endTransfer(std::string_view reason, const std::optional<OperationOwner>& expectedOwner,
                     FilePhase phase, FileMessageKind kind);
    // The row of a transfer the lost connection cut, written once for the operation,
    // by whichever of the chunk task and the workspace's recovery learns of it first.
    void recordInterrupted(const std::string& operationID, std::string_view side);
    // Declines an offer this side cannot take, saying why (FileEndReason),
    // so the sender does not wait; true once the answer went out.
    bool refuseOffer(const FileOfferFrame& offer, const OperationOwner& owner,
                     const ConnectionPointer& connection, std::string_view reason);
    bool absorbRetiredOwner(const std::optional<OperationOwner>& owner);
    bool absorbRetiredOwner(const OperationOwner& owner);
    void clearExactResources(const OperationOwner& owner);
    // A sent offer nobody answers is withdrawn after the offer time.
    void armOfferExpiry(const ConnectionPointer& connection, const OperationOwner& owner);
    void expireOffer(const OperationOwner& owner);

    WorkspaceRoomHost& host_;
    FilesRoomHost& filesHost_;
    FileReceiveEnvironment receiveEnvironment_;
    const double offerTimeout_;

    // Taken before host_.serviceLock(), by a send's publication and every ending.
    mutable std::recursive_mutex offerLifecycleLock_;
    // Guarded by host_.serviceLock() (the retired owners keep their own lock).
    std::optional<platform::Uuid> preparationID_;
    std::optional<FileSendOperation> outgoing_;
    std::shared_ptr<Evidence> analyticsSendEvidence_;
    RecentFileOperationOwners<OperationOwner> recentTerminals_;
    std::optional<std::string> interruptedRecorded_; // its row was written
    std::shared_ptr<FileReceiveOperation> incoming_;
    // The progress frames the sender of incoming_ writes after every chunk, as this
    // side's own encoder writes them for that owner (made at the first one).
    std::shared_ptr<FileProgressEncoder> incomingProgress_;
    std::shared_ptr<FileReceiveOperation> incomingProgressOf_;

    // ---- The receiving pipeline (FilesRoom+Stage.cpp) ----
    // Received file chunks are taken apart, written, verified and committed on a
    // stage of their own, a serial queue in arrival order, so that the connection's
    // queue goes on reading and opening the next ones meanwhile; a binary packet's
    // digest is checked ahead of it on the digest workers. The stage holds at most
    // a few MiB of chunks waiting. Declared last: the stage stops before any other
    // member goes (and the service lets the room go before its own members).
    // The stage: its queue and the free places in it. At most `capacity` places are
    // taken by waiting steps, one for each chunk a step may hold (4 MiB in all); past
    // it the queue that hands them over waits too, as the connection's queue did
    // when it wrote every chunk itself.
    struct StageQueue {
        static constexpr std::size_t capacity = 64;
        // A step that waits longer than this is let through: the bound is for
        // memory, and must never turn a slow handler into a stalled connection.
        static constexpr auto patience = std::chrono::seconds(2);

        explicit StageQueue(std::string label) : queue(std::move(label)) {}

        std::shared_ptr<platform::DispatchSemaphore> free =
            std::make_shared<platform::DispatchSemaphore>(static_cast<std::int64_t>(capacity));
        platform::DispatchQueue queue;
    };
    std::unique_ptr<StageQueue> writeStage_;
    // A received chunk's digest is checked on one of these, a few chunks at once,
    // ahead of the write stage, which takes them in the order they came. Held by the
    // connections that send chunks: their threads end with the last such connection
    // (its checks drain first; a check waits for nothing else).
    struct CheckWorkers {
        explicit CheckWorkers(std::size_t count);
        void async(platform::DispatchWork work);

        std::vector<std::unique_ptr<platform::DispatchQueue>> queues;
        std::atomic<std::size_t> next{0};
    };
    std::weak_ptr<CheckWorkers> checkWorkers_;
};

template <> struct RoomFor<FeatureRegistry::Files> { using type = FilesRoom; };

} // namespace quandrel

#pragma once

// File transfer: sending the user's selection, receiving an accepted offer into the
// receive folder, cancelling either, withdrawing an offer nobody answers, and keeping
// the frames of ended transfers quiet. Its state is guarded by the service's lock
// (MacUnifiedWorkspaceRoomHost); the offer lifecycle lock is its own and comes before
// that one. Every "is it still current" test is made under the lock and repeated after
// each step that could have waited; frames, rows, coordinator calls and handlers go out
// with the lock released.
//
// Called on user threads (operations), on the connection's queue (frames), on the
// global pool (a send's chunks) and on its own write stage (received chunks).

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelApple/FileTransfer/FileSendCompletionEvidence.hpp"
#include "QuandrelApple/Protocol/RecentFileOperationOwners.hpp"
#include "QuandrelMacUnified/Connectivity/Basics/MacUnifiedWorkspaceRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/Files/MacUnifiedFilesRoomHost.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedReceiveSteps.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedRoomFor.hpp"
#include "QuandrelMacUnified/Connectivity/Rooms/MacUnifiedWorkspaceRoom.hpp"
#include "QuandrelMacUnified/FileTransfer/MacUnifiedFileReceiveOperation.hpp"
#include "QuandrelMacUnified/FileTransfer/MacUnifiedFileSendOperation.hpp"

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

class MacUnifiedFileProgressEncoder;

class MacUnifiedFilesRoom final : public MacUnifiedWorkspaceRoom, public MacUnifiedReceiveSteps {
public:
    using ConnectionPointer = MacUnifiedWorkspaceRoomHost::ConnectionPointer;
    using Evidence = FileSendCompletionEvidence<MacUnifiedOperationOwner>;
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
    MacUnifiedFilesRoom(MacUnifiedWorkspaceRoomHost& host, MacUnifiedFilesRoomHost& filesHost,
                        MacUnifiedFileReceiveEnvironment environment, double offerTimeout);
    MacUnifiedFilesRoom(const MacUnifiedFilesRoom&) = delete;
    MacUnifiedFilesRoom& operator=(const MacUnifiedFilesRoom&) = delete;

    // ---- Operations (MacUnifiedFilesRoom+Send.cpp, +Receive.cpp, this file) ----

    // sendResult without an expected workspace; true only for `sent`; a `failed`
    // result also gives the notice fileSendFailed.
    bool send(const std::vector<std::filesystem::path>& urls);
    // Checks, reserves, hashes the selection on the caller's thread (blocking) and
    // writes the offer. `task` is the caller's cancellation, looked at between steps.
    MacUnifiedFileSendResult sendResult(const std::vector<std::filesystem::path>& urls,
                                        const std::optional<MacDesktopWorkspaceSnapshot>& expectedWorkspace,
                                        const platform::TaskCancellation& task);
    // 1 GiB when the active connection negotiated large files, else 256 MiB.
    std::int64_t maximumTransferBytes() const;
    // Answers the waiting incoming offer; an accepted one stages below `receiveRoot`.
    // `expectedOffer`: the offer the user saw, which must still be the waiting one.
    bool decide(bool accepted, const std::filesystem::path& receiveRoot,
                const std::optional<MacUnifiedFileOfferFrame>& expectedOffer);
    // Ends the current file operation in either direction, or a send still
    // preparing (without `expectedOwner`); true when something was cancelled.
    bool cancel(std::string_view reason, const std::optional<MacUnifiedOperationOwner>& expectedOwner);
    // Whether the peer accepted the current send (both absent also matches).
    bool sendWasAccepted(const std::optional<std::string>& operationID) const;
    std::optional<MacUnifiedFileMeasurements>
    measurements(const std::optional<std::string>& operationID) const;

    // ---- Frames of the active workspace, as the feature dispatch hands them ----

    // Each answers whether the feature snapshot is published; throws the refusals.
    bool receiveOffer(const MacUnifiedFileOfferFrame& offer);
    void receiveDecision(const MacUnifiedFileDecisionFrame& decision);
    // On the write stage (the service hands every chunk frame there). Publishes the
    // features itself only for the last chunk, before the files are verified; for the
    // others the caller publishes, as it does after every frame.
    void receiveChunk(const MacUnifiedFileChunkFrame& chunk);
    void receiveProgress(const MacUnifiedFileProgressFrame& progress);
    void receiveChecksum(const MacUnifiedFileChecksumFrame& checksum);
    void receiveComplete(const MacUnifiedFileCompleteFrame& complete);
    void receiveCancel(const MacUnifiedFileCancelFrame& cancel);
    // True for a file frame of a recently finished operation (logged once per owner).
    bool absorbRetiredFrame(const MacUnifiedFeatureFrame& frame);

    // ---- The service's receive path: its steps (Rooms/MacUnifiedReceiveSteps.hpp,
    // MacUnifiedFilesRoom+ReceiveSteps.cpp) and what they are made of ----

    // Every chunk, binary or not, goes to the write stage; a sender's progress frame
    // is answered without a parse.
    MacUnifiedPayloadTake takePayload(const MacUnifiedReceivedPayload& received) override;
    void stage(std::function<void()> receiveAgain) override { enqueueReceiveStep(std::move(receiveAgain)); }
    // A refused offer is answered, a refused chunk fails its transfer.
    bool answerRefused(const platform::Json& frame, std::string_view frameType, const std::exception& error,
                       const ConnectionPointer& connection) override;
    bool absorbRetired(const MacUnifiedFeatureFrame& frame) override { return absorbRetiredFrame(frame); }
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

    bool receive(const MacUnifiedFileOfferFrame& offer) { return receiveOffer(offer); }
    bool receive(const MacUnifiedFileDecisionFrame& decision) {
        receiveDecision(decision);
        return true;
    }
    bool receive(const MacUnifiedFileChunkFrame& chunk) {
        receiveChunk(chunk);
        return true;
    }
    bool receive(const MacUnifiedFileProgressFrame& progress) {
        receiveProgress(progress);
        return true;
    }
    bool receive(const MacUnifiedFileChecksumFrame& checksum) {
        receiveChecksum(checksum);
        return true;
    }
    bool receive(const MacUnifiedFileCompleteFrame& complete) {
        receiveComplete(complete);
        return true;
    }
    bool receive(const MacUnifiedFileCancelFrame& cancel) {
        receiveCancel(cancel);
        return true;
    }

    // ---- Its lifecycle steps (MacUnifiedWorkspaceRoom) ----

    void workspaceRecovering() override { recordTransferCutByTheLoss(); }

    // No operation, evidence or retired owner is remembered.
    // Takes its offer lifecycle lock, then the service lock.
    void forgetSession() override;

private:
    friend struct MacUnifiedWorkspaceServiceTestAccess; // tests set the operations
    friend struct MacUnifiedFeatureDispatchTestAccess;

    // The room reached from work that may outlive it: locking it holds the service.
    struct Weak {
        std::weak_ptr<void> lifetime;
        MacUnifiedFilesRoom* room = nullptr;
        struct Strong {
            std::shared_ptr<void> hold;
            MacUnifiedFilesRoom* room = nullptr;
            explicit operator bool() const { return hold != nullptr; }
            MacUnifiedFilesRoom* operator->() const { return room; }
        };
        Strong lock() const {
            auto hold = lifetime.lock();
            return {hold, hold ? room : nullptr};
        }
    };
    Weak weak() { return {host_.weakHost(), this}; }

    // ---- Sending (MacUnifiedFilesRoom+Send.cpp) ----

    // Sends every chunk of an accepted send on the global pool, in order, a few
    // ahead of their delivery reports.
    static void runChunkTask(Weak room, MacUnifiedFileSendOperation operation, EvidencePointer evidence,
                             ConnectionPointer connection);
    // On the connection's queue, once the channel reported a chunk sent: the
    // evidence for the final one, then the progress to the peer and the interface.
    static void afterChunkDelivered(const Weak& room, const MacUnifiedFileSendOperation& operation,
                                    const EvidencePointer& evidence, const ConnectionPointer& connection,
                                    MacUnifiedFileProgressEncoder& progress, std::int64_t sent, bool final);
    // The send's failure on the chunk task: the row, and the end told to the peer.
    void failSend(const MacUnifiedFileSendOperation& operation, const std::exception& error);
    void publishConfirmedSend(const MacUnifiedFileSendOperation& send, const EvidencePointer& evidence);
    // Under the lock: the send is the published one.
    bool isCurrentOutgoingLocked(const MacUnifiedFileSendOperation& operation) const;

    // ---- Receiving (MacUnifiedFilesRoom+Receive.cpp) ----

    // Under the lock: the receive is the accepted one, on `connection`, not ended, of this workspace.
    bool isCurrentIncomingLocked(const std::shared_ptr<MacUnifiedFileReceiveOperation>& operation,
                                 const ConnectionPointer& connection) const;
    bool isCurrentIncoming(const std::shared_ptr<MacUnifiedFileReceiveOperation>& operation,
                           const ConnectionPointer& connection) const;
    // The failure path of a chunk: cleans up; when still current tells the peer and
    // rethrows `error`, else returns (the error is dropped).
    void failIncoming(const std::shared_ptr<MacUnifiedFileReceiveOperation>& operation,
                      const ConnectionPointer& connection, std::exception_ptr error);
    // A chunk from the write stage, decoded and its owner checked in `validatedIn`:
    // dispatched as any feature frame is, its owner not checked again.
    void receiveCheckedChunk(const MacUnifiedFileChunkFrame& chunk,
                             const MacDesktopWorkspaceSnapshot& validatedIn,
                             const ConnectionPointer& connection);

    // ---- Endings (this file) ----

    // cancel's steps, ending this side's snapshot in `phase` with `kind`.
    bool endTransfer(std::string_view reason, const std::optional<MacUnifiedOperationOwner>& expectedOwner,
                     MacUnifiedFilePhase phase, MacUnifiedFileMessageKind kind);
    // The row of a transfer the lost connection cut, written once for the operation,
    // by whichever of the chunk task and the workspace's recovery learns of it first.
    void recordInterrupted(const std::string& operationID, std::string_view side);
    // Declines an offer this side cannot take, saying why (MacUnifiedFileEndReason),
    // so the sender does not wait; true once the answer went out.
    bool refuseOffer(const MacUnifiedFileOfferFrame& offer, const MacUnifiedOperationOwner& owner,
                     const ConnectionPointer& connection, std::string_view reason);
    bool absorbRetiredOwner(const std::optional<MacUnifiedOperationOwner>& owner);
    bool absorbRetiredOwner(const MacUnifiedOperationOwner& owner);
    void clearExactResources(const MacUnifiedOperationOwner& owner);
    // A sent offer nobody answers is withdrawn after the offer time.
    void armOfferExpiry(const ConnectionPointer& connection, const MacUnifiedOperationOwner& owner);
    void expireOffer(const MacUnifiedOperationOwner& owner);

    MacUnifiedWorkspaceRoomHost& host_;
    MacUnifiedFilesRoomHost& filesHost_;
    MacUnifiedFileReceiveEnvironment receiveEnvironment_;
    const double offerTimeout_;

    // Taken before host_.serviceLock(), by a send's publication and every ending.
    mutable std::recursive_mutex offerLifecycleLock_;
    // Guarded by host_.serviceLock() (the retired owners keep their own lock).
    std::optional<platform::Uuid> preparationID_;
    std::optional<MacUnifiedFileSendOperation> outgoing_;
    std::shared_ptr<Evidence> analyticsSendEvidence_;
    RecentFileOperationOwners<MacUnifiedOperationOwner> recentTerminals_;
    std::optional<std::string> interruptedRecorded_; // its row was written
    std::shared_ptr<MacUnifiedFileReceiveOperation> incoming_;
    // The progress frames the sender of incoming_ writes after every chunk, as this
    // side's own encoder writes them for that owner (made at the first one).
    std::shared_ptr<MacUnifiedFileProgressEncoder> incomingProgress_;
    std::shared_ptr<MacUnifiedFileReceiveOperation> incomingProgressOf_;

    // ---- The receiving pipeline (MacUnifiedFilesRoom+Stage.cpp) ----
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

template <> struct MacUnifiedRoomFor<MacUnifiedFeatureRegistry::Files> { using type = MacUnifiedFilesRoom; };

} // namespace quandrel

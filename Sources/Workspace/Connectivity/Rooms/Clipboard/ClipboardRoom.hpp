#pragma once

// The clipboard of a workspace: this machine's text and image offers and its
// answers to the peer's, the cancellation of its own sends, and the pull (asking
// for the peer's clipboard, serving the peer's ask from this machine's). Received
// text never reaches the pasteboard by itself; an accepted image does, once its
// digest matches. Its state is guarded by the service's lock
// (WorkspaceRoomHost).
//
// Called on the connection's queue (frames) and on user threads (operations).
// Locks, in the order taken: its send lifecycle lock (held while a chunk of an
// image send and its progress are handed over, and around the frames that end a
// send), then serviceLock(). It never holds serviceLock() while it sends.

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Core/Clipboard/ClipboardImageTransfer+Operations.hpp"
#include "Core/Clipboard/ClipboardPullTransfer+State.hpp"
#include "Workspace/Clipboard/ClipboardImageCodec.hpp"
#include "Workspace/Connectivity/Basics/WorkspaceRoomHost.hpp"
#include "Workspace/Connectivity/Rooms/RoomFor.hpp"
#include "Workspace/Connectivity/Rooms/WorkspaceRoom.hpp"
#include "Workspace/Features/FeatureWireContracts+Clipboard.hpp"
#include "Workspace/Features/FeatureWireContracts+Validator.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quandrel {

class ClipboardRoom final : public WorkspaceRoom {
public:
    using ConnectionPointer = WorkspaceRoomHost::ConnectionPointer;
    // Called with the built offer after the send is registered and before it is
    // written; a throw fails the send and nothing is written.
    using BeforeOffer = std::function<void(const ClipboardOfferFrame&)>;
    using BeforeImageOffer = std::function<void(const ClipboardImageOfferFrame&)>;

    // Words of the exchange sent to the peer, not interface text (that is in Text/).
    struct Wire {
        static constexpr std::string_view accepted = "Clipboard accepted; explicit copy is still required.";
        static constexpr std::string_view declined = "Clipboard declined.";
        static constexpr std::string_view copied = "Copied by explicit user action.";
    };
    // Seconds a cancellation frame may take to be written before the connection is torn down.
    static constexpr double cancellationWriteDeadline = 2.0;

    explicit ClipboardRoom(WorkspaceRoomHost& host);

    // Held by the dispatch around a frame that can end one of this machine's
    // sends (not locked for any other frame); recursive, so a caller that holds
    // it already may take it again.
    [[nodiscard]] std::unique_lock<std::recursive_mutex>
    holdSendLifecycleFor(const FeatureFrame& frame);

    // ---- Text ----

    // Offers the text under a new "clipboard-" identifier; true when it was written.
    bool send(std::string_view text);
    bool send(std::string_view text, const std::string& operationID, const BeforeOffer& beforeOffer);
    // Answers the pending incoming text offer; writes nothing to the pasteboard.
    bool decide(bool accepted);
    // The full incoming text while the clipboard phase is accepted.
    std::optional<std::string> acceptedClipboardText() const;
    // After the caller wrote the accepted text to the pasteboard: tells the peer
    // "applied" (when connected) and records the copy.
    bool completeCopy();
    // The peer's text frames; each answers whether the feature snapshot is
    // published. Throw the refusals of the dispatch.
    bool receiveOffer(const ClipboardOfferFrame& offer);
    bool receiveDecision(const ClipboardDecisionFrame& decision);
    bool receiveState(const ClipboardStateFrame& state);

    // ---- Images ----

    // The general pasteboard (the X11 CLIPBOARD selection unless one was set).
    std::shared_ptr<platform::Pasteboard> generalPasteboard() const;
    void setGeneralPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard);
    // Offers the pasteboard's image; false with no notice when there is none to read.
    bool sendImage();
    bool sendImage(const ClipboardImage& image);
    bool sendImage(const ClipboardImage& image, const std::string& operationID,
                   const BeforeImageOffer& beforeOffer);
    bool decideImage(bool accepted);
    // The peer's image offer as the dispatch hands it: an awaited pulled image is
    // accepted without a question.
    void receiveImageOffer(const ClipboardImageOfferFrame& offer);
    void handleImage(const ClipboardImageOfferFrame& offer);
    void handleImage(const ClipboardImageDecisionFrame& decision);
    void handleImage(const ClipboardImageChunkFrame& chunk);
    void handleImage(const ClipboardImageStateFrame& state);
    // Takes serviceLock() itself: never call it with the lock held.
    void handleImage(const ClipboardImageCancelFrame& cancel);

    // ---- Cancelling this machine's send ----

    // The owner of this machine's cancellable send, if any.
    std::optional<OperationOwner> cancellableOwner() const;
    // Cancels exactly that send. `done` runs once: false when nothing was claimed
    // (at once), true after the frame was written or its write failed.
    void cancelSend(const OperationOwner& owner, std::string message,
                    std::function<void(bool)> done);

    // ---- Pull ----

    bool canPull() const;
    bool requestPull();
    void handlePull(const ClipboardPullRequestFrame& request);
    void handlePull(const ClipboardPullResponseFrame& response);

    // Under serviceLock(): forgets every offer, send, receive (cancelled) and pull.
    void clearLocked() override;

    // ---- The feature dispatch's entry: one overload per registered frame; true when
    // the feature snapshot is to be published. Throws the refusals ----

    bool receive(const ClipboardOfferFrame& offer) { return receiveOffer(offer); }
    bool receive(const ClipboardDecisionFrame& decision) { return receiveDecision(decision); }
    bool receive(const ClipboardStateFrame& state) { return receiveState(state); }
    bool receive(const ClipboardImageOfferFrame& offer) {
        receiveImageOffer(offer);
        return true;
    }
    bool receive(const ClipboardImageDecisionFrame& decision) {
        handleImage(decision);
        return true;
    }
    bool receive(const ClipboardImageChunkFrame& chunk) {
        handleImage(chunk);
        return true;
    }
    bool receive(const ClipboardImageProgressFrame&) { return true; }
    bool receive(const ClipboardImageStateFrame& state) {
        handleImage(state);
        return true;
    }
    // Its handler takes serviceLock() itself: called with no lock held.
    bool receive(const ClipboardImageCancelFrame& cancel) {
        handleImage(cancel);
        return true;
    }
    bool receive(const ClipboardPullRequestFrame& request) {
        handlePull(request);
        return true;
    }
    bool receive(const ClipboardPullResponseFrame& response) {
        handlePull(response);
        return true;
    }

    // No offer, image transfer, pull or serve is remembered.
    // Takes its send lifecycle lock, then the service lock.
    void forgetSession() override;

private:
    friend struct WorkspaceServiceTestAccess;
    friend struct FeatureDispatchTestAccess;

    void noticeSendFailed(const ConnectionPointer& connection, const DesktopWorkspaceSnapshot& workspace);
    void failOfferWrite(const ConnectionPointer& connection, const OperationOwner& owner,
                        const std::string& operationID);
    void refuseImage(const ClipboardImageOfferFrame& offer, std::string_view reason,
                     std::string_view message);
    void completeImageCopy(const std::string& operationID);
    void failImage(const std::string& operationID, const std::exception& error);
    bool cancellableOwnerMatchesLocked(const OperationOwner& owner) const;
    std::optional<std::pair<ConnectionPointer, bool>>
    claimCancellation(const OperationOwner& owner);
    template <class Frame>
    void sendCancellation(const Frame& frame, const ConnectionPointer& connection,
                          std::function<void(std::exception_ptr)> completion);
    void answerBusy(const std::string& operationID);
    void applyPulledText();
    void schedulePullResponseDeadline();
    void schedulePullPayloadDeadline();

    WorkspaceRoomHost& host_;

    mutable std::recursive_mutex sendLifecycleLock_;
    // Tests: runs after each chunk and its progress frame, the lifecycle lock held.
    std::function<void(std::int64_t chunkIndex)> imageChunkHandedOver_;

    // Guarded by host_.serviceLock().
    mutable std::shared_ptr<platform::Pasteboard> generalPasteboard_;
    std::map<std::string, ClipboardOfferFrame> offers_;
    std::map<std::string, std::shared_ptr<ClipboardImageReceiveOperation>> imageReceives_;
    std::map<std::string, ClipboardImageSendOperation> imageSends_;
    ClipboardPullAwaitState pullAwait_;
    std::set<std::string> pulledImages_; // operations that carry a pulled image
    ClipboardPullServeLimiter pullServeLimiter_{6, 60.0};
};

template <> struct RoomFor<FeatureRegistry::Clipboard> {
    using type = ClipboardRoom;
};

} // namespace quandrel

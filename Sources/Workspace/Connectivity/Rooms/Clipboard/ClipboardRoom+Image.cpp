// Clipboard images and the cancellation of this machine's clipboard sends. For an
// incoming image, accepting is the explicit copy: once the last chunk arrived and
// its digest matches, the image goes to the pasteboard with no further step.

#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoom.hpp"
#include "Workspace/Connectivity/Rooms/Clipboard/ClipboardRoomSupport.hpp"

#include "Platform/Uuid/Uuid.hpp"

namespace quandrel {

namespace {

namespace Contract = ClipboardImageContract;

// Wire constants: the words of the states sent to the peer, not interface text.
constexpr std::string_view directionUnsupportedText =
    "This direction does not support image Clipboard receive.";
constexpr std::string_view pngOnlyText = "This computer decodes image/png only.";
constexpr std::string_view busyText = "Another image Clipboard operation is already waiting.";
constexpr std::string_view tooManyPixelsText = "This image is larger than the Clipboard contract allows.";
constexpr std::string_view imageAcceptedText = "The user chose to copy this image to this computer.";
constexpr std::string_view imageDeclinedText = "The user declined this image.";
constexpr std::string_view nothingWrittenText = "Nothing was written to this computer.";
constexpr std::string_view appliedText = "Copied to this computer by explicit user action.";
constexpr std::string_view notWrittenText = "The image was not written to this computer.";

ClipboardImageOperationOwner imageOwner(const OperationOwner& owner) {
    return ClipboardImageOperationOwner(owner.requestID(), owner.hostDeviceID(), owner.clientDeviceID(),
                                        owner.sessionID(), owner.connectionInstanceID(), owner.operationID());
}

} // namespace

std::shared_ptr<platform::Pasteboard> ClipboardRoom::generalPasteboard() const {
    std::lock_guard guard(host_.serviceLock());
    if (!generalPasteboard_) {
        generalPasteboard_ = platform::makeSystemPasteboard();
    }
    return generalPasteboard_;
}

void ClipboardRoom::setGeneralPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard) {
    std::lock_guard guard(host_.serviceLock());
    generalPasteboard_ = std::move(pasteboard);
}

// ---------------------------------------------------------------------------
// This Mac's image

bool ClipboardRoom::sendImage() {
    std::optional<ClipboardImage> image;
    try {
        image = ClipboardImageCodec::readPasteboardImage(*generalPasteboard());
    } catch (const std::exception&) {
        return false;
    }
    return image && sendImage(*image);
}

bool ClipboardRoom::sendImage(const ClipboardImage& image) {
    return sendImage(image, "clipboard-image-" + platform::Uuid::random().lowercaseString(), {});
}

bool ClipboardRoom::sendImage(const ClipboardImage& image, const std::string& operationID,
                                        const BeforeImageOffer& beforeOffer) {
    const auto workspace = host_.coordinator().current();
    const auto features = host_.featureCoordinator().snapshot();
    if (!features.capabilities.canSendClipboardImage || !clipboard_room::isResting(features.clipboard.phase)) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        return false;
    }

    std::optional<OperationOwner> owner;
    std::optional<ClipboardImageSendOperation> send;
    try {
        owner.emplace(workspace, operationID);
        send.emplace(imageOwner(*owner), host_.identity().deviceID, image.png,
                     std::string(Contract::pngFormat), image.pixelWidth, image.pixelHeight, image.preview);
    } catch (const std::exception&) {
        noticeSendFailed(connection, workspace);
        return false;
    }

    {
        std::lock_guard guard(host_.serviceLock());
        if (host_.activeConnectionLocked() != connection ||
            !clipboard_room::ownerStillCurrent(host_.coordinator().current(), *owner) ||
            !clipboard_room::isResting(host_.featureCoordinator().snapshot().clipboard.phase)) {
            return false;
        }
        imageSends_.insert_or_assign(operationID, *send);
        host_.featureCoordinator().presentClipboardImageSent(send->offer());
    }

    try {
        if (beforeOffer) {
            beforeOffer(send->offer());
        }
        connection->send(send->offer());
    } catch (const std::exception&) {
        failOfferWrite(connection, *owner, operationID);
        return false;
    }
    host_.recordDiagnostic("clipboard", "image_offer", "sent", "INFO", operationID);
    host_.emitFeatures();
    return true;
}

void ClipboardRoom::handleImage(const ClipboardImageDecisionFrame& decision) {
    std::optional<ClipboardImageSendOperation> send;
    {
        std::lock_guard lifecycle(sendLifecycleLock_);
        {
            std::lock_guard guard(host_.serviceLock());
            if (const auto found = imageSends_.find(decision.operationID); found != imageSends_.end()) {
                send = found->second;
            }
        }
        // A decision after the user's cancel, or for a send already answered, changes nothing.
        if (!send || host_.featureCoordinator().snapshot().clipboard.phase != ClipboardPhase::sent) {
            return;
        }
        if (!decision.accepted) {
            {
                std::lock_guard guard(host_.serviceLock());
                imageSends_.erase(decision.operationID);
            }
            host_.featureCoordinator().clipboardDecision(decision.operationID, false, false);
        } else {
            host_.featureCoordinator().clipboardDecision(decision.operationID, true, true);
        }
    }
    if (!decision.accepted) {
        host_.emitFeatures();
        return;
    }

    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (!connection) {
        return;
    }
    // Every frame is built before the first goes out.
    const auto chunks = send->chunks();
    std::int64_t bytesSent = 0;
    for (const auto& chunk : chunks) {
        std::lock_guard lifecycle(sendLifecycleLock_);
        {
            std::lock_guard guard(host_.serviceLock());
            const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
            if (host_.activeConnectionLocked() != connection || !imageSends_.contains(decision.operationID) ||
                clipboard.operationID != decision.operationID ||
                clipboard.phase != ClipboardPhase::accepted) {
                return; // cancelled, or the workspace changed: silently, before the next chunk
            }
        }
        connection->send(chunk);
        bytesSent += chunk.length;
        connection->send(send->progress(bytesSent));
        if (imageChunkHandedOver_) {
            imageChunkHandedOver_(chunk.chunkIndex);
        }
    }
    host_.emitFeatures();
}

void ClipboardRoom::handleImage(const ClipboardImageStateFrame& state) {
    {
        std::lock_guard guard(host_.serviceLock());
        if (imageSends_.erase(state.operationID) == 0) {
            return;
        }
    }
    if (state.state == Contract::appliedState) {
        host_.featureCoordinator().clipboardApplied(state.operationID,
                                                    ClipboardMessageKind::appliedRemote);
    } else {
        host_.featureCoordinator().clipboardDecision(state.operationID, false, false);
    }
    host_.emitFeatures();
}

void ClipboardRoom::handleImage(const ClipboardImageCancelFrame& cancel) {
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    bool sent = false;
    {
        std::lock_guard guard(host_.serviceLock());
        if (const auto entry = imageReceives_.find(cancel.operationID); entry != imageReceives_.end()) {
            receive = entry->second;
            imageReceives_.erase(entry);
        }
        sent = imageSends_.erase(cancel.operationID) > 0;
    }
    if (receive) {
        receive->cancel();
    }
    if (receive || sent) {
        host_.featureCoordinator().cancelClipboard(cancel.operationID);
    }
    host_.emitFeatures();
}

// ---------------------------------------------------------------------------
// The peer's image

void ClipboardRoom::receiveImageOffer(const ClipboardImageOfferFrame& offer) {
    bool awaitedPull = false;
    {
        std::lock_guard guard(host_.serviceLock());
        awaitedPull =
            pullAwait_.isAwaitedPayload(offer.operationID, offer.connectionInstanceID,
                                        ClipboardPullContract::imageContentKind, offer.sha256, host_.now());
    }
    handleImage(offer);
    if (!awaitedPull) {
        return;
    }
    bool registered = false;
    {
        std::lock_guard guard(host_.serviceLock());
        registered = imageReceives_.contains(offer.operationID);
    }
    if (registered) {
        {
            std::lock_guard guard(host_.serviceLock());
            pulledImages_.insert(offer.operationID);
        }
        decideImage(true); // an awaited pulled image needs no question
    }
}

void ClipboardRoom::handleImage(const ClipboardImageOfferFrame& offer) {
    if (!host_.featureCoordinator().snapshot().capabilities.canReceiveClipboardImage) {
        refuseImage(offer, Contract::unsupportedFormatReason, directionUnsupportedText);
        return;
    }
    if (!Contract::canDecode(offer.format)) {
        refuseImage(offer, Contract::unsupportedFormatReason, pngOnlyText);
        return;
    }
    bool busy = false;
    {
        std::lock_guard guard(host_.serviceLock());
        busy = !imageReceives_.empty();
    }
    if (busy) {
        refuseImage(offer, Contract::busyReason, busyText);
        return;
    }
    // However small the file, no image of more pixels is ever decoded here.
    if (offer.pixelWidth <= 0 || offer.pixelHeight <= 0 ||
        static_cast<std::uint64_t>(offer.pixelWidth) * static_cast<std::uint64_t>(offer.pixelHeight) >
            platform::maximumCheckedPixelCount) {
        refuseImage(offer, Contract::tooLargeReason, tooManyPixelsText);
        return;
    }
    auto receive = std::make_shared<ClipboardImageReceiveOperation>(offer);
    {
        std::lock_guard guard(host_.serviceLock());
        imageReceives_.insert_or_assign(offer.operationID, receive);
    }
    host_.featureCoordinator().presentClipboardImageOffer(offer);
    host_.emitFeatures();
}

void ClipboardRoom::refuseImage(const ClipboardImageOfferFrame& offer, std::string_view reason,
                                          std::string_view message) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        connection = host_.activeConnectionLocked();
    }
    if (connection) {
        connection->send(ClipboardImageDecisionFrame(ClipboardImageOperationOwner(offer), false,
                                                     std::string(reason), std::string(message)));
    }
}

bool ClipboardRoom::decideImage(bool accepted) {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::offered || !clipboard.isImage() || !clipboard.operationID) {
        return false;
    }
    const auto operationID = *clipboard.operationID;
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        if (const auto found = imageReceives_.find(operationID); found != imageReceives_.end()) {
            receive = found->second;
        }
        connection = host_.activeConnectionLocked();
    }
    if (!receive || !connection) {
        return false;
    }
    try {
        connection->send(receive->decide(
            accepted, std::string(accepted ? Contract::acceptedReason : Contract::declinedReason),
            std::string(accepted ? imageAcceptedText : imageDeclinedText)));
        if (!accepted) {
            connection->send(receive->state(std::string(Contract::declinedState),
                                            std::string(Contract::declinedReason),
                                            std::string(nothingWrittenText)));
            std::lock_guard guard(host_.serviceLock());
            imageReceives_.erase(operationID);
        }
        host_.featureCoordinator().clipboardDecision(operationID, accepted, false);
    } catch (const std::exception& error) {
        failImage(operationID, error);
        return false;
    }
    host_.recordDiagnostic("clipboard", "image_decision", accepted ? "accepted" : "declined", "INFO",
                           operationID);
    host_.emitFeatures();
    return true;
}

void ClipboardRoom::handleImage(const ClipboardImageChunkFrame& chunk) {
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    {
        std::lock_guard guard(host_.serviceLock());
        if (const auto found = imageReceives_.find(chunk.operationID); found != imageReceives_.end()) {
            receive = found->second;
        }
    }
    if (!receive) {
        return;
    }
    try {
        receive->receive(chunk);
    } catch (const std::exception& error) {
        failImage(chunk.operationID, error);
        return;
    }
    if (receive->isComplete()) {
        completeImageCopy(chunk.operationID);
    }
}

void ClipboardRoom::completeImageCopy(const std::string& operationID) {
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    {
        std::lock_guard guard(host_.serviceLock());
        if (const auto found = imageReceives_.find(operationID); found != imageReceives_.end()) {
            receive = found->second;
        }
    }
    if (!receive) {
        return;
    }
    try {
        const auto image = receive->verify();
        const auto& offer = receive->offer();
        ClipboardImageCodec::writePasteboardImage(image, offer.format, *generalPasteboard(),
                                                     offer.pixelWidth, offer.pixelHeight);
        ConnectionPointer connection;
        {
            std::lock_guard guard(host_.serviceLock());
            connection = host_.activeConnectionLocked();
        }
        if (connection) {
            connection->send(receive->state(std::string(Contract::appliedState),
                                            std::string(Contract::appliedReason), std::string(appliedText)));
        }
        host_.featureCoordinator().clipboardApplied(operationID,
                                                    ClipboardMessageKind::appliedLocal);
    } catch (const std::exception& error) {
        failImage(operationID, error);
        return;
    }
    bool pulled = false;
    {
        std::lock_guard guard(host_.serviceLock());
        imageReceives_.erase(operationID);
        pulled = pulledImages_.erase(operationID) > 0;
    }
    host_.recordDiagnostic("clipboard", "image_copy", "applied", "INFO", operationID);
    host_.emitFeatures();
    if (pulled) {
        host_.emitNotice(
            WorkspaceNoticeKind::of(WorkspaceNoticeKind::Case::clipboardPullReceived));
    }
}

void ClipboardRoom::failImage(const std::string& operationID, const std::exception& error) {
    const auto* imageError = dynamic_cast<const ClipboardImageError*>(&error);
    const std::string reason =
        imageError ? imageError->reason() : std::string(Contract::transferFailedReason);
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    ConnectionPointer connection;
    {
        std::lock_guard guard(host_.serviceLock());
        if (const auto found = imageReceives_.find(operationID); found != imageReceives_.end()) {
            receive = found->second;
            imageReceives_.erase(found);
        }
        pulledImages_.erase(operationID);
        connection = host_.activeConnectionLocked();
    }
    if (receive) {
        receive->cancel();
        if (connection) {
            try {
                connection->send(
                    receive->state(std::string(Contract::failedState), reason, std::string(notWrittenText)));
            } catch (const std::exception&) {
                // The peer also learns of it when the workspace ends.
            }
        }
        // A failed image must not hold the clipboard: as a cancel would, it ends
        // the current operation, so later sends and offers are possible again.
        host_.featureCoordinator().cancelClipboard(operationID);
    }
    host_.recordDiagnostic("clipboard", "image_failed", reason, "INFO", operationID);
    host_.emitFeatures();
}

// ---------------------------------------------------------------------------
// Cancelling this Mac's send

bool ClipboardRoom::cancellableOwnerMatchesLocked(const OperationOwner& owner) const {
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (clipboard.operationID != owner.operationID() ||
        (clipboard.phase != ClipboardPhase::sent && clipboard.phase != ClipboardPhase::accepted)) {
        return false;
    }
    const auto text = offers_.find(owner.operationID());
    const bool own = (text != offers_.end() && text->second.senderDeviceID == host_.identity().deviceID) ||
                     imageSends_.contains(owner.operationID());
    return own && clipboard_room::ownerStillCurrent(host_.coordinator().current(), owner);
}

std::optional<OperationOwner> ClipboardRoom::cancellableOwner() const {
    std::lock_guard guard(host_.serviceLock());
    const auto clipboard = host_.featureCoordinator().snapshot().clipboard;
    if (!clipboard.operationID) {
        return std::nullopt;
    }
    try {
        OperationOwner owner(host_.coordinator().current(), *clipboard.operationID);
        if (cancellableOwnerMatchesLocked(owner)) {
            return owner;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::pair<ClipboardRoom::ConnectionPointer, bool>>
ClipboardRoom::claimCancellation(const OperationOwner& owner) {
    // Waits for a chunk of this send that is being handed over, and its progress.
    std::lock_guard lifecycle(sendLifecycleLock_);
    std::lock_guard guard(host_.serviceLock());
    const auto connection = host_.activeConnectionLocked();
    if (!connection || !cancellableOwnerMatchesLocked(owner)) {
        return std::nullopt;
    }
    const bool image = imageSends_.erase(owner.operationID()) > 0;
    offers_.erase(owner.operationID());
    return std::make_pair(connection, image);
}

template <class Frame>
void ClipboardRoom::sendCancellation(const Frame& frame, const ConnectionPointer& connection,
                                               std::function<void(std::exception_ptr)> completion) {
    // A peer that stops reading must not hold the cancel forever: after the
    // deadline the connection goes, and the pending write then fails.
    std::weak_ptr<WorkspaceConnection> weakConnection = connection;
    const auto watchdog = host_.scheduleAfter(cancellationWriteDeadline, [weakConnection] {
        if (const auto stuck = weakConnection.lock()) {
            stuck->cancel();
        }
    });
    try {
        connection->sendAndWait(frame, [watchdog, completion](std::exception_ptr error) {
            watchdog.cancel();
            completion(error);
        });
    } catch (...) {
        watchdog.cancel();
        completion(std::current_exception());
    }
}

void ClipboardRoom::cancelSend(const OperationOwner& owner, std::string message,
                                         std::function<void(bool)> done) {
    const auto claim = claimCancellation(owner);
    if (!claim) {
        if (done) {
            done(false);
        }
        return;
    }
    host_.emitFeatures();
    const ConnectionPointer connection = claim->first;
    const bool image = claim->second;
    // Runs on the connection's queue, possibly after the service is gone.
    std::weak_ptr<WorkspaceRoomHost> weak = host_.weakHost();
    auto finish = [weak, owner, connection, done](std::exception_ptr error) {
        if (const auto host = weak.lock()) {
            host->recordDiagnostic("clipboard", "send_cancel", error ? "write_failed" : "sent", "INFO",
                                   owner.operationID());
            {
                std::lock_guard guard(host->serviceLock());
                if (host->activeConnectionLocked() == connection &&
                    clipboard_room::ownerStillCurrent(host->coordinator().current(), owner)) {
                    host->featureCoordinator().cancelClipboard(owner.operationID());
                }
            }
            host->emitFeatures();
        }
        if (done) {
            done(true);
        }
    };
    if (image) {
        sendCancellation(ClipboardImageCancelFrame(imageOwner(owner), std::string(Contract::cancelledReason)),
                         connection, std::move(finish));
    } else {
        sendCancellation(ClipboardStateFrame(owner, "failed", std::move(message), std::nullopt),
                         connection, std::move(finish));
    }
}

} // namespace quandrel

// Clipboard images and the cancellation of this Mac's clipboard sends. For an
// incoming image, accepting is the explicit copy: once the last chunk arrived and
// its digest matches, the image goes to the pasteboard with no further step.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Uuid/Uuid.hpp"

namespace quandrel {

namespace {

using ClipboardPhase = MacUnifiedClipboardPhase;
namespace Contract = ClipboardImageContract;

constexpr std::string_view directionUnsupportedText =
    "This direction does not support image Clipboard receive.";
constexpr std::string_view pngOnlyText = "This computer decodes image/png only.";
constexpr std::string_view busyText = "Another image Clipboard operation is already waiting.";
constexpr std::string_view tooManyPixelsText = "This image is larger than the Clipboard contract allows.";
constexpr std::string_view acceptedText = "The user chose to copy this image to this computer.";
constexpr std::string_view declinedText = "The user declined this image.";
constexpr std::string_view nothingWrittenText = "Nothing was written to this computer.";
constexpr std::string_view appliedText = "Copied to this computer by explicit user action.";
constexpr std::string_view notWrittenText = "The image was not written to this computer.";

bool isResting(ClipboardPhase phase) {
    return phase == ClipboardPhase::idle || phase == ClipboardPhase::applied ||
           phase == ClipboardPhase::declined || phase == ClipboardPhase::failed;
}

bool ownerStillCurrent(const MacDesktopWorkspaceSnapshot& workspace, const MacUnifiedOperationOwner& owner) {
    try {
        return MacUnifiedOperationOwner(workspace, owner.operationID()) == owner;
    } catch (const std::exception&) {
        return false;
    }
}

ClipboardImageOperationOwner imageOwner(const MacUnifiedOperationOwner& owner) {
    return ClipboardImageOperationOwner(owner.requestID(), owner.hostDeviceID(), owner.clientDeviceID(),
                                        owner.sessionID(), owner.connectionInstanceID(), owner.operationID());
}

} // namespace

std::shared_ptr<platform::Pasteboard> MacUnifiedWorkspaceService::generalPasteboard() const {
    std::lock_guard guard(lock_);
    if (!generalPasteboard_) {
        generalPasteboard_ = platform::makeSystemPasteboard();
    }
    return generalPasteboard_;
}

void MacUnifiedWorkspaceService::setGeneralPasteboard(std::shared_ptr<platform::Pasteboard> pasteboard) {
    std::lock_guard guard(lock_);
    generalPasteboard_ = std::move(pasteboard);
}

// ---------------------------------------------------------------------------
// This Mac's image

bool MacUnifiedWorkspaceService::sendClipboardImage() {
    std::optional<MacClipboardImage> image;
    try {
        image = MacClipboardImageCodec::readPasteboardImage(*generalPasteboard());
    } catch (const std::exception&) {
        return false;
    }
    return image && sendClipboardImage(*image);
}

bool MacUnifiedWorkspaceService::sendClipboardImage(const MacClipboardImage& image) {
    return sendClipboardImage(image, "clipboard-image-" + platform::Uuid::random().lowercaseString(), {});
}

bool MacUnifiedWorkspaceService::sendClipboardImage(const MacClipboardImage& image,
                                                    const std::string& operationID,
                                                    const ClipboardImageBeforeOffer& beforeOffer) {
    const auto workspace = coordinator_->current();
    const auto features = featureCoordinator_->snapshot();
    if (!features.capabilities.canSendClipboardImage || !isResting(features.clipboard.phase)) {
        return false;
    }
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return false;
    }

    std::optional<MacUnifiedOperationOwner> owner;
    std::optional<ClipboardImageSendOperation> send;
    try {
        owner.emplace(workspace, operationID);
        send.emplace(imageOwner(*owner), identity_.deviceID, image.png, std::string(Contract::pngFormat),
                     image.pixelWidth, image.pixelHeight, image.preview);
    } catch (const std::exception&) {
        noticeClipboardSendFailed(connection, workspace);
        return false;
    }

    {
        std::lock_guard guard(lock_);
        if (activeConnection_ != connection || !ownerStillCurrent(coordinator_->current(), *owner) ||
            !isResting(featureCoordinator_->snapshot().clipboard.phase)) {
            return false;
        }
        clipboardImageSends_.insert_or_assign(operationID, *send);
        featureCoordinator_->presentClipboardImageSent(send->offer());
    }

    try {
        if (beforeOffer) {
            beforeOffer(send->offer());
        }
        connection->send(send->offer());
    } catch (const std::exception&) {
        failClipboardOfferWrite(connection, *owner, operationID);
        return false;
    }
    recordDiagnostic("clipboard", "image_offer", "sent", "INFO", operationID);
    emitFeatures();
    return true;
}

void MacUnifiedWorkspaceService::handleClipboardImage(const ClipboardImageDecisionFrame& decision) {
    std::optional<ClipboardImageSendOperation> send;
    {
        std::lock_guard lifecycle(clipboardSendLifecycleLock_);
        {
            std::lock_guard guard(lock_);
            if (const auto found = clipboardImageSends_.find(decision.operationID);
                found != clipboardImageSends_.end()) {
                send = found->second;
            }
        }
        // A decision after the user's cancel, or for a send already answered, changes nothing.
        if (!send || featureCoordinator_->snapshot().clipboard.phase != ClipboardPhase::sent) {
            return;
        }
        if (!decision.accepted) {
            {
                std::lock_guard guard(lock_);
                clipboardImageSends_.erase(decision.operationID);
            }
            featureCoordinator_->clipboardDecision(decision.operationID, false, false);
        } else {
            featureCoordinator_->clipboardDecision(decision.operationID, true, true);
        }
    }
    if (!decision.accepted) {
        emitFeatures();
        return;
    }

    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (!connection) {
        return;
    }
    // Every frame is built before the first goes out.
    const auto chunks = send->chunks();
    std::int64_t bytesSent = 0;
    for (const auto& chunk : chunks) {
        std::lock_guard lifecycle(clipboardSendLifecycleLock_);
        {
            std::lock_guard guard(lock_);
            const auto clipboard = featureCoordinator_->snapshot().clipboard;
            if (activeConnection_ != connection || !clipboardImageSends_.contains(decision.operationID) ||
                clipboard.operationID != decision.operationID ||
                clipboard.phase != ClipboardPhase::accepted) {
                return; // cancelled, or the workspace changed: silently, before the next chunk
            }
        }
        connection->send(chunk);
        bytesSent += chunk.length;
        connection->send(send->progress(bytesSent));
        if (clipboardImageChunkHandedOver_) {
            clipboardImageChunkHandedOver_(chunk.chunkIndex);
        }
    }
    emitFeatures();
}

void MacUnifiedWorkspaceService::handleClipboardImage(const ClipboardImageStateFrame& state) {
    {
        std::lock_guard guard(lock_);
        if (clipboardImageSends_.erase(state.operationID) == 0) {
            return;
        }
    }
    if (state.state == Contract::appliedState) {
        featureCoordinator_->clipboardApplied(state.operationID,
                                              MacUnifiedClipboardMessageKind::appliedRemote);
    } else {
        featureCoordinator_->clipboardDecision(state.operationID, false, false);
    }
    emitFeatures();
}

void MacUnifiedWorkspaceService::handleClipboardImage(const ClipboardImageCancelFrame& cancel) {
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    bool sent = false;
    {
        std::lock_guard guard(lock_);
        if (const auto entry = clipboardImageReceives_.find(cancel.operationID);
            entry != clipboardImageReceives_.end()) {
            receive = entry->second;
            clipboardImageReceives_.erase(entry);
        }
        sent = clipboardImageSends_.erase(cancel.operationID) > 0;
    }
    if (receive) {
        receive->cancel();
    }
    if (receive || sent) {
        featureCoordinator_->cancelClipboard(cancel.operationID);
    }
    emitFeatures();
}

// ---------------------------------------------------------------------------
// The peer's image

void MacUnifiedWorkspaceService::handleClipboardImage(const ClipboardImageOfferFrame& offer) {
    if (!featureCoordinator_->snapshot().capabilities.canReceiveClipboardImage) {
        refuseClipboardImage(offer, Contract::unsupportedFormatReason, directionUnsupportedText);
        return;
    }
    if (!Contract::canDecode(offer.format)) {
        refuseClipboardImage(offer, Contract::unsupportedFormatReason, pngOnlyText);
        return;
    }
    bool busy = false;
    {
        std::lock_guard guard(lock_);
        busy = !clipboardImageReceives_.empty();
    }
    if (busy) {
        refuseClipboardImage(offer, Contract::busyReason, busyText);
        return;
    }
    // However small the file, no image of more pixels is ever decoded here.
    if (offer.pixelWidth <= 0 || offer.pixelHeight <= 0 ||
        static_cast<std::uint64_t>(offer.pixelWidth) * static_cast<std::uint64_t>(offer.pixelHeight) >
            platform::maximumCheckedPixelCount) {
        refuseClipboardImage(offer, Contract::tooLargeReason, tooManyPixelsText);
        return;
    }
    auto receive = std::make_shared<ClipboardImageReceiveOperation>(offer);
    {
        std::lock_guard guard(lock_);
        clipboardImageReceives_.insert_or_assign(offer.operationID, receive);
    }
    featureCoordinator_->presentClipboardImageOffer(offer);
    emitFeatures();
}

void MacUnifiedWorkspaceService::refuseClipboardImage(const ClipboardImageOfferFrame& offer,
                                                      std::string_view reason, std::string_view message) {
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        connection = activeConnection_;
    }
    if (connection) {
        connection->send(ClipboardImageDecisionFrame(ClipboardImageOperationOwner(offer), false,
                                                     std::string(reason), std::string(message)));
    }
}

bool MacUnifiedWorkspaceService::decideClipboardImage(bool accepted) {
    const auto clipboard = featureCoordinator_->snapshot().clipboard;
    if (clipboard.phase != ClipboardPhase::offered || !clipboard.isImage() || !clipboard.operationID) {
        return false;
    }
    const auto operationID = *clipboard.operationID;
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        if (const auto found = clipboardImageReceives_.find(operationID);
            found != clipboardImageReceives_.end()) {
            receive = found->second;
        }
        connection = activeConnection_;
    }
    if (!receive || !connection) {
        return false;
    }
    try {
        connection->send(receive->decide(
            accepted, std::string(accepted ? Contract::acceptedReason : Contract::declinedReason),
            std::string(accepted ? acceptedText : declinedText)));
        if (!accepted) {
            connection->send(receive->state(std::string(Contract::declinedState),
                                            std::string(Contract::declinedReason),
                                            std::string(nothingWrittenText)));
            std::lock_guard guard(lock_);
            clipboardImageReceives_.erase(operationID);
        }
        featureCoordinator_->clipboardDecision(operationID, accepted, false);
    } catch (const std::exception& error) {
        failClipboardImage(operationID, error);
        return false;
    }
    recordDiagnostic("clipboard", "image_decision", accepted ? "accepted" : "declined", "INFO", operationID);
    emitFeatures();
    return true;
}

void MacUnifiedWorkspaceService::handleClipboardImage(const ClipboardImageChunkFrame& chunk) {
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    {
        std::lock_guard guard(lock_);
        if (const auto found = clipboardImageReceives_.find(chunk.operationID);
            found != clipboardImageReceives_.end()) {
            receive = found->second;
        }
    }
    if (!receive) {
        return;
    }
    try {
        receive->receive(chunk);
    } catch (const std::exception& error) {
        failClipboardImage(chunk.operationID, error);
        return;
    }
    if (receive->isComplete()) {
        completeClipboardImageCopy(chunk.operationID);
    }
}

void MacUnifiedWorkspaceService::completeClipboardImageCopy(const std::string& operationID) {
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    {
        std::lock_guard guard(lock_);
        if (const auto found = clipboardImageReceives_.find(operationID);
            found != clipboardImageReceives_.end()) {
            receive = found->second;
        }
    }
    if (!receive) {
        return;
    }
    try {
        const auto image = receive->verify();
        const auto& offer = receive->offer();
        MacClipboardImageCodec::writePasteboardImage(image, offer.format, *generalPasteboard(),
                                                     offer.pixelWidth, offer.pixelHeight);
        ConnectionPointer connection;
        {
            std::lock_guard guard(lock_);
            connection = activeConnection_;
        }
        if (connection) {
            connection->send(receive->state(std::string(Contract::appliedState),
                                            std::string(Contract::appliedReason), std::string(appliedText)));
        }
        featureCoordinator_->clipboardApplied(operationID, MacUnifiedClipboardMessageKind::appliedLocal);
    } catch (const std::exception& error) {
        failClipboardImage(operationID, error);
        return;
    }
    bool pulled = false;
    {
        std::lock_guard guard(lock_);
        clipboardImageReceives_.erase(operationID);
        pulled = pulledClipboardImages_.erase(operationID) > 0;
    }
    recordDiagnostic("clipboard", "image_copy", "applied", "INFO", operationID);
    emitFeatures();
    if (pulled) {
        emitNotice(MacUnifiedWorkspaceNoticeKind::of(MacUnifiedWorkspaceNoticeKind::Case::clipboardPullReceived));
    }
}

void MacUnifiedWorkspaceService::failClipboardImage(const std::string& operationID,
                                                    const std::exception& error) {
    const auto* imageError = dynamic_cast<const ClipboardImageError*>(&error);
    const std::string reason =
        imageError ? imageError->reason() : std::string(Contract::transferFailedReason);
    std::shared_ptr<ClipboardImageReceiveOperation> receive;
    ConnectionPointer connection;
    {
        std::lock_guard guard(lock_);
        if (const auto found = clipboardImageReceives_.find(operationID);
            found != clipboardImageReceives_.end()) {
            receive = found->second;
            clipboardImageReceives_.erase(found);
        }
        pulledClipboardImages_.erase(operationID);
        connection = activeConnection_;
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
        featureCoordinator_->cancelClipboard(operationID);
    }
    recordDiagnostic("clipboard", "image_failed", reason, "INFO", operationID);
    emitFeatures();
}

// ---------------------------------------------------------------------------
// Cancelling this Mac's send

bool MacUnifiedWorkspaceService::cancellableOwnerMatches(const MacUnifiedOperationOwner& owner) const {
    const auto clipboard = featureCoordinator_->snapshot().clipboard;
    if (clipboard.operationID != owner.operationID() ||
        (clipboard.phase != ClipboardPhase::sent && clipboard.phase != ClipboardPhase::accepted)) {
        return false;
    }
    const auto text = clipboardOffers_.find(owner.operationID());
    const bool own = (text != clipboardOffers_.end() && text->second.senderDeviceID == identity_.deviceID) ||
                     clipboardImageSends_.contains(owner.operationID());
    return own && ownerStillCurrent(coordinator_->current(), owner);
}

std::optional<MacUnifiedOperationOwner> MacUnifiedWorkspaceService::cancellableClipboardOwner() const {
    std::lock_guard guard(lock_);
    const auto clipboard = featureCoordinator_->snapshot().clipboard;
    if (!clipboard.operationID) {
        return std::nullopt;
    }
    try {
        MacUnifiedOperationOwner owner(coordinator_->current(), *clipboard.operationID);
        if (cancellableOwnerMatches(owner)) {
            return owner;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::pair<MacUnifiedWorkspaceService::ConnectionPointer, bool>>
MacUnifiedWorkspaceService::claimClipboardCancellation(const MacUnifiedOperationOwner& owner) {
    // Waits for a chunk of this send that is being handed over, and its progress.
    std::lock_guard lifecycle(clipboardSendLifecycleLock_);
    std::lock_guard guard(lock_);
    const auto connection = activeConnection_;
    if (!connection || !cancellableOwnerMatches(owner)) {
        return std::nullopt;
    }
    const bool image = clipboardImageSends_.erase(owner.operationID()) > 0;
    clipboardOffers_.erase(owner.operationID());
    return std::make_pair(connection, image);
}

template <class Frame>
void MacUnifiedWorkspaceService::sendClipboardCancellation(
    const Frame& frame, const ConnectionPointer& connection,
    std::function<void(std::exception_ptr)> completion) {
    // A peer that stops reading must not hold the cancel forever: after the
    // deadline the connection goes, and the pending write then fails.
    std::weak_ptr<MacUnifiedWorkspaceConnection> weakConnection = connection;
    const auto watchdog = scheduleAfter(clipboardCancellationWriteDeadline, [weakConnection] {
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

void MacUnifiedWorkspaceService::cancelClipboardSend(const MacUnifiedOperationOwner& owner,
                                                     std::string message, std::function<void(bool)> done) {
    const auto claim = claimClipboardCancellation(owner);
    if (!claim) {
        if (done) {
            done(false);
        }
        return;
    }
    emitFeatures();
    const ConnectionPointer connection = claim->first;
    const bool image = claim->second;
    std::weak_ptr<MacUnifiedWorkspaceService> weak = weak_from_this();
    auto finish = [weak, owner, connection, done](std::exception_ptr error) {
        if (const auto strong = weak.lock()) {
            strong->recordDiagnostic("clipboard", "send_cancel", error ? "write_failed" : "sent", "INFO",
                                     owner.operationID());
            {
                std::lock_guard guard(strong->lock_);
                if (strong->activeConnection_ == connection &&
                    ownerStillCurrent(strong->coordinator_->current(), owner)) {
                    strong->featureCoordinator_->cancelClipboard(owner.operationID());
                }
            }
            strong->emitFeatures();
        }
        if (done) {
            done(true);
        }
    };
    if (image) {
        sendClipboardCancellation(
            ClipboardImageCancelFrame(imageOwner(owner), std::string(Contract::cancelledReason)), connection,
            std::move(finish));
    } else {
        sendClipboardCancellation(
            MacUnifiedClipboardStateFrame(owner, "failed", std::move(message), std::nullopt), connection,
            std::move(finish));
    }
}

} // namespace quandrel

#include "Core/Clipboard/ClipboardImageTransfer+Operations.hpp"

#include "Platform/Dispatch/TaskCancellation.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <utility>

namespace quandrel {

namespace {

namespace C = ClipboardImageContract;

[[noreturn]] void transferFailed(std::string message) {
    throw ClipboardImageError::refused(std::string(C::transferFailedReason), std::move(message));
}

std::int64_t chunkCount(std::int64_t byteCount) {
    return (byteCount + C::maxChunkBytes - 1) / C::maxChunkBytes;
}

} // namespace

// ---- Send ----

ClipboardImageSendOperation::ClipboardImageSendOperation(ClipboardImageOperationOwner owner,
                                                         std::string senderDeviceID, Bytes image,
                                                         std::string format, std::int64_t pixelWidth,
                                                         std::int64_t pixelHeight, ClipboardImagePreview preview)
    : owner_(std::move(owner)), image_(std::move(image)) {
    if (!C::isSupportedFormat(format)) {
        throw ClipboardImageError::refused(std::string(C::unsupportedFormatReason),
                                           "Image Clipboard does not carry '" + format + "'.");
    }
    const auto byteCount = static_cast<std::int64_t>(image_.size());
    if (byteCount < 1 || byteCount > C::maxImageBytes) {
        throw ClipboardImageError::refused(std::string(C::tooLargeReason),
                                           "This image is " + platform::decimal(byteCount) +
                                               " bytes; the Clipboard limit is 32 MB. Use Files instead.");
    }
    offer_ = ClipboardImageOfferFrame(owner_, std::move(senderDeviceID), std::move(format), image_, pixelWidth,
                                      pixelHeight, std::move(preview));
    ClipboardImageValidator::validate(offer_);
}

std::int64_t ClipboardImageSendOperation::totalChunks() const {
    return chunkCount(static_cast<std::int64_t>(image_.size()));
}

ClipboardImageChunkFrame ClipboardImageSendOperation::chunk(std::int64_t index) const {
    const std::int64_t offset = index * C::maxChunkBytes;
    const auto size = static_cast<std::int64_t>(image_.size());
    const std::int64_t length = std::min(C::maxChunkBytes, size - offset);
    const ByteView bytes(image_.data() + offset, static_cast<std::size_t>(length));
    return ClipboardImageChunkFrame(owner_, index, offset, totalChunks(), bytes);
}

std::vector<ClipboardImageChunkFrame> ClipboardImageSendOperation::chunks() const {
    std::vector<ClipboardImageChunkFrame> frames;
    const std::int64_t count = totalChunks();
    frames.reserve(static_cast<std::size_t>(count));
    for (std::int64_t index = 0; index < count; ++index) {
        frames.push_back(chunk(index));
    }
    return frames;
}

ClipboardImageProgressFrame ClipboardImageSendOperation::progress(std::int64_t bytesSent) const {
    return ClipboardImageProgressFrame(owner_, bytesSent, offer_.byteLength);
}

ClipboardImageCancelFrame ClipboardImageSendOperation::cancel(std::string reason) const {
    return ClipboardImageCancelFrame(owner_, std::move(reason));
}

// ---- Receive ----

namespace {

const ClipboardImageOfferFrame& checked(const ClipboardImageOfferFrame& offer) {
    ClipboardImageValidator::validate(offer);
    return offer;
}

} // namespace

ClipboardImageReceiveOperation::ClipboardImageReceiveOperation(ClipboardImageOfferFrame offer)
    : offer_(checked(offer)) {
    // Sized from the checked offer (at most 32 MiB), never from what a chunk claims.
    buffer_.reserve(static_cast<std::size_t>(offer_.byteLength));
}

std::int64_t ClipboardImageReceiveOperation::receivedBytes() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(buffer_.size());
}

std::int64_t ClipboardImageReceiveOperation::nextChunkIndex() const {
    std::lock_guard guard(lock_);
    return nextChunkIndex_;
}

bool ClipboardImageReceiveOperation::isComplete() const {
    std::lock_guard guard(lock_);
    return static_cast<std::int64_t>(buffer_.size()) == offer_.byteLength;
}

bool ClipboardImageReceiveOperation::isAccepted() const {
    std::lock_guard guard(lock_);
    return accepted_;
}

bool ClipboardImageReceiveOperation::isTerminated() const {
    std::lock_guard guard(lock_);
    return terminated_;
}

ClipboardImageDecisionFrame ClipboardImageReceiveOperation::decide(bool accepted, std::string reason,
                                                                   std::string message,
                                                                   std::optional<std::string> reasonCode) {
    ClipboardImageDecisionFrame frame(ClipboardImageOperationOwner(offer_), accepted, std::move(reason),
                                      std::move(message), std::move(reasonCode));
    ClipboardImageValidator::validate(frame);
    std::lock_guard guard(lock_);
    accepted_ = accepted;
    if (!accepted) {
        terminated_ = true;
    }
    return frame;
}

void ClipboardImageReceiveOperation::receive(const ClipboardImageChunkFrame& chunk) {
    {
        std::lock_guard guard(lock_);
        if (terminated_) {
            transferFailed("This image Clipboard operation already ended.");
        }
        if (!accepted_) {
            transferFailed("Image Clipboard chunks arrived before the user accepted the offer.");
        }
    }
    if (chunk.operationID != offer_.operationID || chunk.connectionInstanceID != offer_.connectionInstanceID ||
        chunk.sessionID != offer_.sessionID) {
        transferFailed("Image Clipboard chunk belongs to another operation.");
    }
    // Decoded and hashed outside the lock: the offer is immutable.
    Bytes bytes = ClipboardImageValidator::validate(chunk);
    std::lock_guard guard(lock_);
    if (terminated_) { // cancelled while the chunk was being checked
        transferFailed("This image Clipboard operation already ended.");
    }
    const auto received = static_cast<std::int64_t>(buffer_.size());
    if (chunk.chunkIndex != nextChunkIndex_ || chunk.offset != received ||
        chunk.totalChunks != chunkCount(offer_.byteLength)) {
        transferFailed("Image Clipboard chunks arrived out of order.");
    }
    if (static_cast<std::int64_t>(bytes.size()) > offer_.byteLength - received) {
        transferFailed("Image Clipboard chunks exceed the offered image length.");
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    ++nextChunkIndex_;
}

Bytes ClipboardImageReceiveOperation::verify() {
    std::lock_guard guard(lock_);
    if (static_cast<std::int64_t>(buffer_.size()) != offer_.byteLength) {
        transferFailed("The image Clipboard transfer is incomplete.");
    }
    if (!FileTransferChunkValidator::sha256HexMatches(buffer_, offer_.sha256)) {
        terminated_ = true;
        nextChunkIndex_ = 0;
        Bytes().swap(buffer_);
        throw ClipboardImageError::refused(std::string(C::checksumMismatchReason),
                                           "The reassembled image did not match the offered checksum.");
    }
    return buffer_;
}

void ClipboardImageReceiveOperation::cancel() {
    std::lock_guard guard(lock_);
    terminated_ = true;
    nextChunkIndex_ = 0;
    Bytes().swap(buffer_);
}

ClipboardImageStateFrame ClipboardImageReceiveOperation::state(std::string state, std::string reason,
                                                               std::string message,
                                                               std::optional<std::string> reasonCode) {
    {
        std::lock_guard guard(lock_);
        terminated_ = true;
    }
    ClipboardImageStateFrame frame(ClipboardImageOperationOwner(offer_), std::move(state), std::move(reason),
                                   std::move(message), std::move(reasonCode));
    ClipboardImageValidator::validate(frame);
    return frame;
}

// ---- Write awaiter ----

bool ClipboardImageWriteAwaiter::registerWaiter(Waiter waiter) {
    std::exception_ptr immediate;
    {
        std::unique_lock guard(lock_);
        if (terminal_) {
            immediate = *terminal_;
        } else if (continuation_) {
            // Replacing the stored waiter would leave it never resumed.
            immediate = std::make_exception_ptr(ClipboardImageError::refused(
                std::string(C::busyReason), "An image Clipboard write already has a waiter."));
        } else {
            continuation_ = std::move(waiter);
            return true;
        }
    }
    if (waiter) {
        waiter(immediate);
    }
    return false;
}

void ClipboardImageWriteAwaiter::complete(std::exception_ptr error) {
    resolve(std::move(error));
}

void ClipboardImageWriteAwaiter::cancel() {
    resolve(std::make_exception_ptr(platform::CancellationError()));
}

void ClipboardImageWriteAwaiter::resolve(std::exception_ptr outcome) {
    Waiter waiter;
    {
        std::lock_guard guard(lock_);
        if (terminal_) {
            return;
        }
        terminal_ = outcome;
        waiter = std::exchange(continuation_, nullptr);
    }
    if (waiter) {
        waiter(std::move(outcome));
    }
}

} // namespace quandrel

#pragma once

// The image clipboard operations: the sending end's record of one outgoing image,
// the receiving end's record of one incoming image, and a one-shot waiter for the
// end of a pasteboard write.

#include "Core/Clipboard/ClipboardImageTransfer.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quandrel {

// An outgoing image: the checked offer and the bytes it describes. A value;
// nothing changes after creation.
class ClipboardImageSendOperation {
public:
    // Throws ClipboardImageError: refused "unsupported_format" or "too_large", or
    // the offer check's malformed error.
    ClipboardImageSendOperation(ClipboardImageOperationOwner owner, std::string senderDeviceID, Bytes image,
                                std::string format, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                ClipboardImagePreview preview);

    const ClipboardImageOperationOwner& owner() const { return owner_; }
    const ClipboardImageOfferFrame& offer() const { return offer_; }
    const Bytes& image() const { return image_; }

    // The image byte count divided by 64 KiB, rounded up.
    std::int64_t totalChunks() const;
    // Every chunk frame, index 0 first.
    std::vector<ClipboardImageChunkFrame> chunks() const;
    // The chunk frame of one index, 0 <= index < totalChunks() (the caller's guarantee).
    ClipboardImageChunkFrame chunk(std::int64_t index) const;
    ClipboardImageProgressFrame progress(std::int64_t bytesSent) const;
    ClipboardImageCancelFrame cancel(std::string reason) const;

private:
    ClipboardImageOperationOwner owner_;
    ClipboardImageOfferFrame offer_;
    Bytes image_;
};

// An incoming image: the peer's checked offer, the user's decision and the bytes
// received so far, strictly in order. Its own lock makes each call atomic, so a
// stop of the workspace's features may cancel it from another thread while a
// chunk is being taken; the caller still drives one operation in order.
class ClipboardImageReceiveOperation {
public:
    // Throws the offer check's ClipboardImageError. Reserves the offered length
    // (at most 32 MiB) for the buffer.
    explicit ClipboardImageReceiveOperation(ClipboardImageOfferFrame offer);
    ClipboardImageReceiveOperation(const ClipboardImageReceiveOperation&) = delete;
    ClipboardImageReceiveOperation& operator=(const ClipboardImageReceiveOperation&) = delete;

    const ClipboardImageOfferFrame& offer() const { return offer_; }
    std::int64_t receivedBytes() const;
    std::int64_t nextChunkIndex() const;
    bool isComplete() const;
    bool isAccepted() const;
    bool isTerminated() const;

    // Builds and checks the decision frame; a refusal also ends the operation.
    ClipboardImageDecisionFrame decide(bool accepted, std::string reason, std::string message,
                                       std::optional<std::string> reasonCode = std::nullopt);
    // Takes the next chunk; a refused chunk changes nothing.
    void receive(const ClipboardImageChunkFrame& chunk);
    // The whole image once its digest matches the offer's; a mismatch ends the
    // operation and drops the bytes.
    Bytes verify();
    // Ends the operation and drops its bytes; any thread, any number of times.
    void cancel();
    // Ends the operation (even when the frame is then refused) and builds the
    // state frame that reports it.
    ClipboardImageStateFrame state(std::string state, std::string reason, std::string message,
                                   std::optional<std::string> reasonCode = std::nullopt);

private:
    const ClipboardImageOfferFrame offer_;
    mutable std::mutex lock_;
    Bytes buffer_;
    std::int64_t nextChunkIndex_ = 0;
    bool accepted_ = false;
    bool terminated_ = false;
};

// Lets one caller wait for the end of an image write: the first outcome wins and
// the one waiter is resumed exactly once, outside the lock.
class ClipboardImageWriteAwaiter {
public:
    // Resumed with no error for success, else with the failure.
    using Waiter = std::function<void(std::exception_ptr)>;

    ClipboardImageWriteAwaiter() = default;
    ClipboardImageWriteAwaiter(const ClipboardImageWriteAwaiter&) = delete;
    ClipboardImageWriteAwaiter& operator=(const ClipboardImageWriteAwaiter&) = delete;

    // True when the waiter was stored for later; false when it was resumed at once:
    // with the known outcome, or, when another waiter is already stored, with a
    // ClipboardImageError (the stored one stays and is still resumed later).
    bool registerWaiter(Waiter waiter);
    // No error: success.
    void complete(std::exception_ptr error = nullptr);
    // Failure with platform::CancellationError.
    void cancel();

private:
    void resolve(std::exception_ptr outcome);

    std::mutex lock_;
    Waiter continuation_;
    std::optional<std::exception_ptr> terminal_; // a null pointer inside is success
};

} // namespace quandrel

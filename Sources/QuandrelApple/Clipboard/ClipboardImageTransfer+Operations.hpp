#pragma once

// The image clipboard operations one workspace keeps: an incoming image being
// received and an outgoing image being sent. Until image transfers are built
// neither is ever started: they exist so that a stop of the workspace's features
// has something exact to cancel and forget.

#include "QuandrelApple/Clipboard/ClipboardImageTransfer.hpp"

#include <mutex>
#include <utility>

namespace quandrel {

// An incoming image: the peer's offer and, once accepted, the bytes so far.
class ClipboardImageReceiveOperation {
public:
    explicit ClipboardImageReceiveOperation(ClipboardImageOfferFrame offer) : offer_(std::move(offer)) {}
    ClipboardImageReceiveOperation(const ClipboardImageReceiveOperation&) = delete;
    ClipboardImageReceiveOperation& operator=(const ClipboardImageReceiveOperation&) = delete;

    const ClipboardImageOfferFrame& offer() const { return offer_; }

    // Marks the operation terminated and drops its buffer; any thread.
    void cancel() {
        std::lock_guard guard(lock_);
        terminated_ = true;
        Bytes().swap(buffer_);
    }
    bool isTerminated() const {
        std::lock_guard guard(lock_);
        return terminated_;
    }

private:
    const ClipboardImageOfferFrame offer_;
    mutable std::mutex lock_;
    Bytes buffer_;
    bool terminated_ = false;
};

// An outgoing image: the offer that went to the peer.
struct ClipboardImageSendOperation {
    ClipboardImageOfferFrame offer;
};

} // namespace quandrel

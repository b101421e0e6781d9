#pragma once

// What has been proved about one outgoing file transfer. So far: whether the peer
// accepted the offer of its owner.

#include <mutex>
#include <utility>

namespace quandrel {

template <class Owner> class FileSendCompletionEvidence {
public:
    explicit FileSendCompletionEvidence(Owner owner) : owner_(std::move(owner)) {}
    FileSendCompletionEvidence(const FileSendCompletionEvidence&) = delete;
    FileSendCompletionEvidence& operator=(const FileSendCompletionEvidence&) = delete;

    bool accepted() const {
        std::lock_guard lock(lock_);
        return didAccept_;
    }
    // Ignored for another owner.
    void accept(const Owner& owner) {
        std::lock_guard lock(lock_);
        if (owner == owner_) {
            didAccept_ = true;
        }
    }

private:
    mutable std::mutex lock_;
    const Owner owner_;
    bool didAccept_ = false;
};

} // namespace quandrel

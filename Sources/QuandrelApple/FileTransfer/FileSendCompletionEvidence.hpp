#pragma once

// What has been proved about one outgoing file transfer: whether the peer accepted
// the offer of its owner, verified the checksum of exactly what was sent, and
// confirmed that it saved all of it. Made without the send's manifest it can never
// be verified, so nothing unproved is ever reported as confirmed.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quandrel {

template <class Owner> class FileSendCompletionEvidence {
public:
    explicit FileSendCompletionEvidence(Owner owner) : owner_(std::move(owner)) {}
    // The send as offered: its manifest hash, number of files and total bytes.
    FileSendCompletionEvidence(Owner owner, std::string manifestSha256, std::int64_t fileCount,
                               std::int64_t bytes)
        : owner_(std::move(owner)), send_(Send{std::move(manifestSha256), fileCount, bytes}) {}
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

    // The peer's checksum result; verified only for this owner, manifest and byte count.
    void checksum(const Owner& owner, const std::string& manifestSha256, bool verified, std::int64_t bytes) {
        std::lock_guard lock(lock_);
        if (owner == owner_ && send_ && send_->manifestSha256 == manifestSha256 && send_->bytes == bytes) {
            checksumVerified_ = verified;
        }
    }
    // The peer's completion; counts only after a verified checksum of the same send.
    void acknowledgeCompletion(const Owner& owner, const std::string& manifestSha256, std::int64_t fileCount,
                               std::int64_t bytes) {
        std::lock_guard lock(lock_);
        if (checksumVerified_ && owner == owner_ && send_ && send_->manifestSha256 == manifestSha256 &&
            send_->fileCount == fileCount && send_->bytes == bytes) {
            completionAcknowledged_ = true;
        }
    }
    // Checksum verified and completion acknowledged.
    bool confirmed() const {
        std::lock_guard lock(lock_);
        return checksumVerified_ && completionAcknowledged_;
    }
    // True once, and only for a confirmed send: the one report of the transfer.
    bool takeConfirmedReport() {
        std::lock_guard lock(lock_);
        if (!checksumVerified_ || !completionAcknowledged_ || reported_) {
            return false;
        }
        reported_ = true;
        return true;
    }

private:
    struct Send {
        std::string manifestSha256;
        std::int64_t fileCount = 0;
        std::int64_t bytes = 0;
    };

    mutable std::mutex lock_;
    const Owner owner_;
    const std::optional<Send> send_;
    bool didAccept_ = false;
    bool checksumVerified_ = false;
    bool completionAcknowledged_ = false;
    bool reported_ = false;
};

} // namespace quandrel

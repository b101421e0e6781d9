#pragma once

// What has been proved about one outgoing file transfer, so that a send is reported
// as completed exactly once, and only after the peer accepted it, the final chunk
// was handed over and delivered, and the peer confirmed both the checksum and the
// completion of exactly what was offered (manifest, file count and bytes). The
// owner is the transfer's exact owner, stricter than its operation identifier.
//
// Beside it: why a selection of files is not sent.

#include "Platform/Core/Error.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace quandrel {

template <class Owner> class FileSendCompletionEvidence {
public:
    FileSendCompletionEvidence(Owner owner, std::string manifest, std::int64_t fileCount,
                               std::int64_t totalBytes)
        : owner_(std::move(owner)), manifest_(std::move(manifest)), fileCount_(fileCount),
          totalBytes_(totalBytes) {}
    FileSendCompletionEvidence(const FileSendCompletionEvidence&) = delete;
    FileSendCompletionEvidence& operator=(const FileSendCompletionEvidence&) = delete;

    bool accepted() const {
        std::lock_guard lock(lock_);
        return didAccept_;
    }

    // Each records one fact and ignores a call whose owner, counts or earlier facts
    // do not fit.
    void accept(const Owner& owner) {
        std::lock_guard lock(lock_);
        if (owner == owner_) {
            didAccept_ = true;
        }
    }
    // Just before the last chunk of the last item is handed to the connection.
    void submittingFinalPayload(const Owner& owner, std::int64_t fileCount, std::int64_t bytes) {
        std::lock_guard lock(lock_);
        if (owner == owner_ && didAccept_ && !failed_ && countsMatch(fileCount, bytes)) {
            finalPayloadSubmitted_ = true;
        }
    }
    // That last chunk was delivered.
    void payloadFinished(const Owner& owner, std::int64_t fileCount, std::int64_t bytes) {
        std::lock_guard lock(lock_);
        if (owner == owner_ && didAccept_ && finalPayloadSubmitted_ && !failed_ &&
            countsMatch(fileCount, bytes)) {
            payloadCompleted_ = true;
        }
    }
    // Sending chunks failed; nothing is proved any more.
    void payloadFailed(const Owner& owner) {
        std::lock_guard lock(lock_);
        if (owner == owner_) {
            failed_ = true;
        }
    }
    // The peer's checksum report; each accepted one replaces the last. It may come
    // before the final chunk's delivery is confirmed, never before its submission.
    void checksum(const Owner& owner, const std::string& manifest, bool verified, std::int64_t bytes) {
        std::lock_guard lock(lock_);
        if (owner == owner_ && didAccept_ && finalPayloadSubmitted_ && !failed_) {
            checksumVerified_ = verified && manifest == manifest_ && bytes == totalBytes_;
        }
    }
    // The peer's completion report; counts only after a verified checksum.
    void acknowledgeCompletion(const Owner& owner, const std::string& manifest, std::int64_t fileCount,
                               std::int64_t bytes) {
        std::lock_guard lock(lock_);
        if (owner == owner_ && didAccept_ && finalPayloadSubmitted_ && checksumVerified_ && !failed_ &&
            manifest == manifest_ && countsMatch(fileCount, bytes)) {
            terminalAcknowledged_ = true;
        }
    }

    // Whether the completion is proved now, without taking it.
    bool permitsCompletion(const Owner& owner, const std::string& manifest, std::int64_t fileCount,
                           std::int64_t bytes) const {
        std::lock_guard lock(lock_);
        return provedLocked(owner) && manifest == manifest_ && countsMatch(fileCount, bytes);
    }
    // True exactly once, at the first call at which the completion is proved: the
    // one report of the transfer, whichever of delivery and confirmation came last.
    bool takeCompletion(const Owner& owner) {
        std::lock_guard lock(lock_);
        if (!provedLocked(owner)) {
            return false;
        }
        emitted_ = true;
        return true;
    }

private:
    bool countsMatch(std::int64_t fileCount, std::int64_t bytes) const {
        return fileCount == fileCount_ && bytes == totalBytes_;
    }
    bool provedLocked(const Owner& owner) const {
        return owner == owner_ && didAccept_ && payloadCompleted_ && checksumVerified_ &&
               terminalAcknowledged_ && !failed_ && !emitted_;
    }

    mutable std::mutex lock_;
    const Owner owner_;
    const std::string manifest_;
    const std::int64_t fileCount_;
    const std::int64_t totalBytes_;
    bool didAccept_ = false;
    bool finalPayloadSubmitted_ = false;
    bool payloadCompleted_ = false;
    bool checksumVerified_ = false;
    bool terminalAcknowledged_ = false;
    bool failed_ = false;
    bool emitted_ = false;
};

// Why a selection of files is not sent; the interface words each case itself.
class FileSelectionFailure : public Error {
public:
    enum class Case {
        count,         // no file or more than allowed: selected, maximum
        size,          // one file or all together over the byte limit: maximumBytes
        unreadable,    // reading or hashing a file failed
        requestFailed, // the offer was not delivered
        name,          // a name the other side would refuse (blank, too long)
    };
    static constexpr std::int64_t maximumFiles = 16;

    Case kind = Case::unreadable;
    std::int64_t selected = 0;
    std::int64_t maximum = 0;
    std::int64_t maximumBytes = 0;

    static FileSelectionFailure count(std::int64_t selected, std::int64_t maximum) {
        FileSelectionFailure failure(Case::count);
        failure.selected = selected;
        failure.maximum = maximum;
        return failure;
    }
    static FileSelectionFailure size(std::int64_t maximumBytes) {
        FileSelectionFailure failure(Case::size);
        failure.maximumBytes = maximumBytes;
        return failure;
    }
    static FileSelectionFailure unreadable() { return FileSelectionFailure(Case::unreadable); }
    static FileSelectionFailure requestFailed() { return FileSelectionFailure(Case::requestFailed); }
    static FileSelectionFailure unsendableName() { return FileSelectionFailure(Case::name); }

    bool operator==(const FileSelectionFailure& other) const {
        return kind == other.kind && selected == other.selected && maximum == other.maximum &&
               maximumBytes == other.maximumBytes;
    }

private:
    // The description is only the case's name: the failure has no text of its own.
    explicit FileSelectionFailure(Case kind_) : Error(caseName(kind_)), kind(kind_) {}
    static const char* caseName(Case kind) {
        switch (kind) {
        case Case::count:
            return "count";
        case Case::size:
            return "size";
        case Case::unreadable:
            return "unreadable";
        case Case::requestFailed:
            return "requestFailed";
        case Case::name:
            return "name";
        }
        return "";
    }
};

} // namespace quandrel

#include "Workspace/FileTransfer/FileReceiveOperation.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace quandrel {

namespace {

using WireError = WorkspaceWireError;
using platform::FileError;
using platform::UniqueFd;

int retryOpenAt(int folder, const std::string& name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// A folder in `parent`, made when missing; a link or a file in its place is refused.
UniqueFd openOrMakeFolderAt(int parent, const std::string& name, const std::filesystem::path& path) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        throw FileError::posix("mkdirat", path, errno);
    }
    const int fd = retryOpenAt(parent, name, O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        throw FileError::posix("openat", path, errno);
    }
    return UniqueFd(fd);
}

// The folder `name` in `parent` ("." for `parent` itself), opened without following
// a link, and the names it holds but "." and ".."; none when it is no folder.
struct FolderEntries {
    UniqueFd folder;
    std::vector<std::string> names;
};
std::optional<FolderEntries> entriesOf(int parent, const std::string& name) noexcept {
    UniqueFd fd(retryOpenAt(parent, name, O_RDONLY | O_DIRECTORY));
    if (fd.get() < 0) {
        return std::nullopt;
    }
    // The listing closes its own descriptor: the folder's stays open for the caller.
    const int listing = ::dup(fd.get());
    DIR* folder = listing < 0 ? nullptr : ::fdopendir(listing);
    if (folder == nullptr) {
        if (listing >= 0) {
            ::close(listing);
        }
        return std::nullopt;
    }
    FolderEntries result{std::move(fd), {}};
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..") {
            result.names.emplace_back(entryName);
        }
    }
    ::closedir(folder);
    return result;
}

// Removes `name` in `parent` and, for a folder, all it holds; never follows a link
// (a link is removed as itself). Failures are left for the next attempt.
void removeTreeAt(int parent, const std::string& name) noexcept {
    if (::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) {
        return;
    }
    const auto entries = entriesOf(parent, name);
    if (!entries) {
        return;
    }
    for (const auto& entry : entries->names) {
        removeTreeAt(entries->folder.get(), entry);
    }
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// Every entry of the staging folder `staging` but `keep`.
void sweepStagingAt(int staging, std::string_view keep) noexcept {
    const auto entries = entriesOf(staging, ".");
    if (!entries) {
        return;
    }
    for (const auto& entry : entries->names) {
        if (entry != keep) {
            removeTreeAt(staging, entry);
        }
    }
}

// `path` names the file in an error only: it is not made for every chunk.
template <typename PathOf> void writeAllAt(int fd, ByteView bytes, std::int64_t offset, const PathOf& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                                   static_cast<off_t>(offset) + static_cast<off_t>(written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            throw FileError::posix("pwrite", path(), error);
        }
        written += static_cast<std::size_t>(n);
    }
}

// Moves `from` in `fromFolder` to `to` in `toFolder` only when nothing is at `to`.
void renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                     const std::filesystem::path& target) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        throw FileError::posix("renameat2", target, errno);
    }
    // A file system without the flag: a hard link never replaces either.
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) != 0) {
        throw FileError::posix("linkat", target, errno);
    }
    ::unlinkat(fromFolder, from.c_str(), 0);
}

// The UTF-8 text cut to at most `bytes` bytes without splitting a character.
std::string truncateUtf8(const std::string& text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

std::string partName(std::int64_t index) {
    return std::to_string(index) + ".part";
}

} // namespace

// Hashes each partial file as it is written. A chunk's bytes are hashed from the
// buffer they were written from, held (up to a bound) until the thread takes them;
// bytes it was not given, or could not hold, it reads back from the file, only below
// the prefix that receive() reported written. It owns its descriptors, so it never
// needs the staging folder, and closes them as soon as it ends.
class FileReceiveOperation::ReadBack {
public:
    // Bytes written to a file at `offset`, and what keeps them alive.
    struct Piece {
        std::shared_ptr<const void> owner;
        ByteView bytes;
        std::int64_t offset = 0;
    };

    explicit ReadBack(std::size_t heldLimit) : heldLimit_(heldLimit) {}
    ~ReadBack() {
        stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    // Starts hashing; `files[i]` reads item i, of `sizes[i]` bytes. Does nothing
    // once stopped or started.
    void start(std::vector<UniqueFd> files, const std::vector<std::int64_t>& sizes) {
        std::lock_guard guard(mutex_);
        if (stopped_ || thread_.joinable() || files.empty()) {
            return;
        }
        items_.resize(files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            items_[i].fd = std::move(files[i]);
            items_[i].size = sizes[i];
        }
        thread_ = std::thread([this] { run(); });
    }

    // The first `prefix` bytes of item `item` are on its file; `piece`, when it has
    // an owner, holds the last of them as they were written.
    void written(std::size_t item, std::int64_t prefix, Piece piece) {
        std::lock_guard guard(mutex_);
        if (item >= items_.size() || prefix <= items_[item].written) {
            return;
        }
        auto& entry = items_[item];
        if (piece.owner && held_ < heldLimit_ && !entry.ended && piece.offset == entry.written &&
            piece.offset + static_cast<std::int64_t>(piece.bytes.size()) == prefix) {
            entry.pieces.push_back(std::move(piece));
            ++held_;
        }
        entry.written = prefix;
        // A thread that is busy finds the new bytes when it looks: no wake-up.
        if (waiting_) {
            changed_.notify_all();
        }
    }

    // From any thread; never waits. The thread ends within one block.
    void stop() noexcept {
        std::lock_guard guard(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // Waits at most `slice` for every item to end (hashed, failed or stopped).
    bool waitEnded(std::chrono::milliseconds slice) {
        std::unique_lock guard(mutex_);
        return changed_.wait_for(guard, slice, [&] { return endedLocked(); });
    }

    // The digest of exactly the item's size as written to its file; none when the
    // reading failed or was stopped.
    std::optional<std::string> digest(std::size_t item) const {
        std::lock_guard guard(mutex_);
        return item < items_.size() ? items_[item].digest : std::nullopt;
    }

private:
    static constexpr std::size_t blockBytes = 1 << 20;

    struct Item {
        // Only the thread touches these once it runs.
        UniqueFd fd;
        std::int64_t read = 0; // hashed so far
        platform::Sha256Hasher hasher;
        // Under the lock.
        std::int64_t size = 0;
        std::int64_t written = 0;
        std::deque<Piece> pieces; // in file order, each past `read`
        bool ended = false;
        std::optional<std::string> digest;
    };

    bool endedLocked() const {
        if (stopped_ || !thread_.joinable()) {
            return true;
        }
        for (const auto& item : items_) {
            if (!item.ended) {
                return false;
            }
        }
        return true;
    }

    void run() noexcept {
        try {
            Bytes block; // only for bytes read back
            for (;;) {
                // The next piece of work: held bytes, bytes to read back, or a digest.
                std::size_t index = 0;
                Piece piece;
                std::int64_t readTo = 0;
                {
                    std::unique_lock guard(mutex_);
                    std::optional<std::size_t> next;
                    waiting_ = true;
                    changed_.wait(guard, [&] {
                        bool allEnded = true;
                        for (std::size_t i = 0; i < items_.size() && !stopped_; ++i) {
                            const auto& item = items_[i];
                            if (!item.ended && (item.written > item.read || item.read == item.size)) {
                                next = i;
                                return true;
                            }
                            allEnded = allEnded && item.ended;
                        }
                        return stopped_ || allEnded;
                    });
                    waiting_ = false;
                    if (stopped_ || !next) {
                        break; // stopped, or every item ended
                    }
                    index = *next;
                    auto& item = items_[index];
                    if (!item.pieces.empty() && item.pieces.front().offset == item.read) {
                        piece = std::move(item.pieces.front());
                        item.pieces.pop_front();
                        --held_;
                    } else {
                        readTo = item.pieces.empty() ? item.written : item.pieces.front().offset;
                    }
                }
                auto& item = items_[index];
                if (piece.owner) {
                    item.hasher.update(piece.bytes);
                    item.read += static_cast<std::int64_t>(piece.bytes.size());
                    continue;
                }
                if (readTo <= item.read) { // everything hashed: the file's digest
                    auto hex = hexEncodeLower(item.hasher.finalize());
                    end(item, std::move(hex));
                    continue;
                }
                if (block.empty()) {
                    block = Bytes(blockBytes);
                }
                const auto want =
                    static_cast<std::size_t>(std::min<std::int64_t>(readTo - item.read, blockBytes));
                const ssize_t n = ::pread(item.fd.get(), block.data(), want, static_cast<off_t>(item.read));
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) { // shorter than written, or unreadable: verified from the start later
                    end(item, std::nullopt);
                    continue;
                }
                item.hasher.update(ByteView(block.data(), static_cast<std::size_t>(n)));
                item.read += n;
            }
        } catch (...) {
            // Out of memory or a failing hasher: every unfinished item is read again later.
        }
        std::deque<Piece> released; // let go of outside the lock
        std::lock_guard guard(mutex_);
        for (auto& item : items_) {
            item.fd.reset();
            item.ended = true;
            for (auto& piece : item.pieces) {
                released.push_back(std::move(piece));
            }
            item.pieces.clear();
        }
        held_ = 0;
        stopped_ = true;
        changed_.notify_all();
    }

    void end(Item& item, std::optional<std::string> digest) {
        item.fd.reset();
        std::deque<Piece> released;
        std::lock_guard guard(mutex_);
        item.ended = true;
        item.digest = std::move(digest);
        held_ -= item.pieces.size();
        released.swap(item.pieces);
        changed_.notify_all();
    }

    const std::size_t heldLimit_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Item> items_;
    std::size_t held_ = 0; // pieces held over all items
    bool waiting_ = false;
    bool stopped_ = false;
    std::thread thread_;
};

std::int64_t FileReceiveOperation::expectedChunkCount(std::int64_t fileSize) noexcept {
    if (fileSize <= 0) {
        return 1;
    }
    return fileSize / chunkBytes + (fileSize % chunkBytes != 0 ? 1 : 0);
}

std::string FileReceiveOperation::candidateName(const std::string& name, int n,
                                                          const std::string& uuid) {
    if (n <= 0) {
        const std::string prefix = uuid + "-";
        const std::string extension = platform::pathExtension(name);
        std::string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
        std::string tail = extension.empty() ? std::string() : "." + extension;
        if (prefix.size() + tail.size() >= maximumNameBytes) {
            base = name; // an extension too long to keep apart
            tail.clear();
        }
        return prefix + truncateUtf8(base, maximumNameBytes - prefix.size() - tail.size()) + tail;
    }
    const std::string extension = platform::pathExtension(name);
    std::string base = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    std::string tail = extension.empty() ? std::string() : "." + extension;
    const std::string suffix = " (" + std::to_string(n) + ")";
    if (suffix.size() + tail.size() >= maximumNameBytes) {
        base = name;
        tail.clear();
    }
    return truncateUtf8(base, maximumNameBytes - suffix.size() - tail.size()) + suffix + tail;
}

FileReceiveOperation::FileReceiveOperation(FileOfferFrame offer,
                                                               const DesktopWorkspaceSnapshot& workspace,
                                                               const std::filesystem::path& receiveRoot,
                                                               FileReceiveEnvironment environment)
    : offer_(std::move(offer)), owner_(workspace, offer_.operationID),
      receiveRoot_(receiveRoot.lexically_normal()),
      stagingRoot_(receiveRoot_ / stagingFolderName / offer_.operationID),
      environment_(std::move(environment)),
      readBack_(std::make_unique<ReadBack>(environment_.heldChunks.value_or(defaultHeldChunks))) {}

FileReceiveOperation::~FileReceiveOperation() {
    readBack_->stop();
    cleanupLocked();
}

void FileReceiveOperation::accept() {
    std::lock_guard guard(lock_);
    validity_.check();
    if (accepted_) {
        throw WireError::malformed(std::string(alreadyAcceptedText));
    }
    // The caller passes only validated offers; a name that could leave the folder is
    // refused here too, before anything is made.
    for (const auto& item : offer_.items) {
        if (!FeatureWireValidator::safeFileName(item.fileName)) {
            throw WireError::malformed(std::string(FeatureWireValidator::fileOfferText));
        }
    }
    if (!rootFd_.valid()) {
        platform::createDirectories(receiveRoot_);
        const int fd = retryOpenAt(AT_FDCWD, receiveRoot_.string(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            throw FileError::posix("open", receiveRoot_, errno);
        }
        rootFd_ = UniqueFd(fd);
    }
    if (!stagingParentFd_.valid()) {
        stagingParentFd_ = openOrMakeFolderAt(rootFd_.get(), std::string(stagingFolderName),
                                              receiveRoot_ / stagingFolderName);
    }
    // One receive at a time: anything else staged here is a leftover.
    sweepStagingAt(stagingParentFd_.get(), offer_.operationID);
    if (!stagingFd_.valid()) {
        stagingFd_ = openOrMakeFolderAt(stagingParentFd_.get(), offer_.operationID, stagingRoot_);
    }
    FileTransferStreamingHash::requireSpace(stagingRoot_, offer_.totalBytes,
                                            environment_.volumes ? *environment_.volumes
                                                                 : platform::systemVolumeSpace());
    std::vector<UniqueFd> readers;
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < offer_.items.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const std::string name = partName(index);
        const int fd = retryOpenAt(stagingFd_.get(), name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            throw FileError::posix("openat", stagingRoot_ / name, errno);
        }
        UniqueFd writer(fd);
        // The verifier's own descriptor, on the very file just made.
        const int reader = retryOpenAt(stagingFd_.get(), name, O_RDONLY);
        if (reader < 0) {
            throw FileError::posix("openat", stagingRoot_ / name, errno);
        }
        readers.emplace_back(reader);
        struct stat writing {};
        struct stat reading {};
        if (::fstat(writer.get(), &writing) != 0 || ::fstat(reader, &reading) != 0) {
            throw FileError::posix("fstat", stagingRoot_ / name, errno);
        }
        if (writing.st_dev != reading.st_dev || writing.st_ino != reading.st_ino) {
            throw FileError::posix("openat", stagingRoot_ / name, EEXIST);
        }
        sizes.push_back(offer_.items[i].fileSize);
        handles_.insert_or_assign(index, std::move(writer));
        offsets_[index] = 0;
        nextChunks_[index] = 0;
        writtenFiles_.erase(index);
    }
    readBack_->start(std::move(readers), sizes);
    accepted_ = true;
}

std::int64_t FileReceiveOperation::receive(const FileChunkFrame& chunk) {
    std::lock_guard guard(lock_);
    validity_.check();
    const auto stale = [] { throw WireError::stale(std::string(staleChunkText)); };
    const std::int64_t i = chunk.itemIndex;
    if (!accepted_ || committed_ || chunk.operationID != offer_.operationID || i < 0 ||
        i >= static_cast<std::int64_t>(offer_.items.size())) {
        stale();
    }
    const auto& item = offer_.items[static_cast<std::size_t>(i)];
    const std::int64_t expectedChunks = expectedChunkCount(item.fileSize);
    const auto offset = offsets_.find(i);
    const auto next = nextChunks_.find(i);
    if (chunk.totalChunks != expectedChunks || offset == offsets_.end() || offset->second != chunk.offset ||
        next == nextChunks_.end() || next->second != chunk.chunkIndex) {
        stale();
    }
    // The bytes that are written are the bytes whose digest is compared: a packet's
    // digest was taken of its own bytes, which nothing can change since.
    std::shared_ptr<const Bytes> decoded;
    auto raw = chunk.rawView();
    if (!raw) {
        auto bytes = platform::base64Decode(chunk.payloadBase64);
        if (!bytes) {
            stale();
        }
        decoded = std::make_shared<const Bytes>(std::move(*bytes));
        raw = ByteView(*decoded);
    }
    const ByteView payload = *raw;
    const auto digestMatches = [&] {
        return decoded ? FileTransferChunkValidator::sha256HexMatches(payload, chunk.sha256)
                       : chunk.rawMatchesSha256();
    };
    const auto size = static_cast<std::int64_t>(payload.size());
    if (size != chunk.length || size > chunkBytes || chunk.offset < 0 || chunk.chunkIndex < 0 ||
        chunk.chunkIndex >= expectedChunks || size != std::min(chunkBytes, item.fileSize - chunk.offset) ||
        !digestMatches() || chunk.requestID != offer_.requestID ||
        chunk.hostDeviceID != offer_.hostDeviceID || chunk.clientDeviceID != offer_.clientDeviceID ||
        chunk.sessionID != offer_.sessionID || chunk.connectionInstanceID != offer_.connectionInstanceID) {
        stale();
    }
    const auto handle = handles_.find(i);
    if (handle == handles_.end()) {
        stale();
    }
    // Written at its offset, so a failed write that is tried again overwrites itself.
    writeAllAt(handle->second.get(), payload, chunk.offset, [&] { return stagingRoot_ / partName(i); });
    offset->second += size;
    next->second = chunk.chunkIndex + 1;
    if (offset->second == item.fileSize) {
        // What the file looks like after its last chunk; a later change makes the
        // commit read it again.
        struct stat status {};
        if (::fstat(handle->second.get(), &status) == 0) {
            writtenFiles_[i] = WrittenFile::of(status);
        }
    }
    // The bytes just written are hashed where they lie, when something keeps them;
    // raw bytes of the caller's are read back.
    ReadBack::Piece piece;
    if (chunk.packet) {
        piece.owner = chunk.packet;
    } else if (decoded) {
        piece.owner = decoded;
    }
    if (piece.owner) {
        piece.bytes = payload;
        piece.offset = chunk.offset;
    }
    readBack_->written(static_cast<std::size_t>(i), offset->second, std::move(piece));
    std::int64_t total = 0;
    for (const auto& [index, bytes] : offsets_) {
        total += bytes;
    }
    return total;
}

bool FileReceiveOperation::isComplete() const {
    std::lock_guard guard(lock_);
    if (!validity_.isValid()) {
        return false;
    }
    for (std::size_t i = 0; i < offer_.items.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        const auto offset = offsets_.find(index);
        const auto next = nextChunks_.find(index);
        if (offset == offsets_.end() || offset->second != offer_.items[i].fileSize ||
            next == nextChunks_.end() || next->second != expectedChunkCount(offer_.items[i].fileSize)) {
            return false;
        }
    }
    return true;
}

std::vector<std::string>
FileReceiveOperation::verifyAndCommit(const ShouldContinue& shouldContinue) {
    std::lock_guard guard(lock_);
    validity_.check();
    const auto proceed = [&] { return !shouldContinue || shouldContinue(); };
    if (!proceed()) {
        throw FileTransferFileError::cancelled();
    }
    if (!accepted_ || committed_) {
        throw WireError::malformed(std::string(incompleteText));
    }
    for (std::size_t i = 0; i < offer_.items.size(); ++i) {
        const auto offset = offsets_.find(static_cast<std::int64_t>(i));
        if (offset == offsets_.end() || offset->second != offer_.items[i].fileSize) {
            throw WireError::malformed(std::string(incompleteText));
        }
    }

    // On stable storage before it is verified; the handles go whatever happens.
    auto handles = std::exchange(handles_, {});
    for (auto& [index, fd] : handles) {
        if (::fsync(fd.get()) != 0) {
            throw FileError::posix("fsync", stagingRoot_ / partName(index), errno);
        }
        const int raw = fd.release();
        if (::close(raw) != 0 && errno != EINTR) {
            throw FileError::posix("close", stagingRoot_ / partName(index), errno);
        }
    }

    // The verifier reads what is left; the caller is asked all the while.
    for (;;) {
        const bool ended = readBack_->waitEnded(std::chrono::milliseconds(10));
        if (!proceed()) {
            throw FileTransferFileError::cancelled();
        }
        validity_.check();
        if (ended) {
            break;
        }
    }

    const ShouldContinue stillWanted = [&] { return validity_.isValid() && proceed(); };
    std::vector<std::string> digests;
    for (std::size_t i = 0; i < offer_.items.size(); ++i) {
        const auto& item = offer_.items[i];
        auto digest = readBackDigest(i, stillWanted);
        bool same = digest.size() == item.sha256.size();
        for (std::size_t c = 0; same && c < digest.size(); ++c) {
            char theirs = item.sha256[c];
            if (theirs >= 'A' && theirs <= 'Z') {
                theirs = static_cast<char>(theirs - 'A' + 'a');
            }
            same = theirs == digest[c];
        }
        if (!same) {
            throw WireError::malformed(std::string(checksumFailedText));
        }
        digests.push_back(std::move(digest));
    }

    std::vector<std::string> saved;
    std::vector<FileVerification> verified;
    std::vector<ReceivedFile> received;
    for (std::size_t i = 0; i < offer_.items.size(); ++i) {
        if (!proceed()) {
            throw FileTransferFileError::cancelled();
        }
        validity_.check(); // a cleanup while the caller was asked
        const auto& item = offer_.items[i];
        const std::string name = partName(static_cast<std::int64_t>(i));
        // The sender's time, set before the file gets its name: the rename keeps it.
        if (const auto instant = FileModifiedTime::date(item.modifiedAtUTC)) {
            using namespace std::chrono;
            const auto since = duration_cast<nanoseconds>(instant->time_since_epoch()).count();
            timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1].tv_sec = static_cast<time_t>(since / 1'000'000'000);
            times[1].tv_nsec = static_cast<long>(since % 1'000'000'000);
            ::utimensat(stagingFd_.get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        const std::string target = availableTarget(FeatureWireValidator::diskFileName(item.fileName));
        renameNoReplace(stagingFd_.get(), name, rootFd_.get(), target, receiveRoot_ / target);
        saved.push_back(target);
        received.emplace_back(receiveRoot_ / target, item.fileSize);
        verified.push_back(FileVerification{item.fileName, target, item.fileSize, digests[i]});
    }
    // The new names on stable storage before any is reported saved.
    if (!offer_.items.empty() && ::fsync(rootFd_.get()) != 0) {
        throw FileError::posix("fsync", receiveRoot_, errno);
    }
    validity_.check();
    if (!proceed()) {
        throw FileTransferFileError::cancelled();
    }
    committed_ = true;
    verifiedFiles_ = std::move(verified);
    receivedFiles_ = std::move(received);
    stagingFd_.reset();
    removeTreeAt(stagingParentFd_.get(), offer_.operationID);
    return saved;
}

FileReceiveOperation::WrittenFile
FileReceiveOperation::WrittenFile::of(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_ctim.tv_sec),
            static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

std::string FileReceiveOperation::readBackDigest(std::size_t index,
                                                           const ShouldContinue& stillWanted) {
    const auto& item = offer_.items[index];
    const std::string name = partName(static_cast<std::int64_t>(index));
    if (auto digest = readBack_->digest(index)) {
        // Still the file the chunks went to, whole, and untouched since the last one
        // (its change time moves with any later write, unless within the file
        // system's clock tick of that chunk).
        const auto written = writtenFiles_.find(static_cast<std::int64_t>(index));
        struct stat status {};
        if (written != writtenFiles_.end() && written->second.size == item.fileSize &&
            ::fstatat(stagingFd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            written->second == WrittenFile::of(status)) {
            return std::move(*digest);
        }
    }
    const int raw = retryOpenAt(stagingFd_.get(), name, O_RDONLY);
    if (raw < 0) {
        throw FileError::posix("openat", stagingRoot_ / name, errno);
    }
    const UniqueFd fd(raw);
    return FileTransferStreamingHash::sha256Hex(fd.get(), stagingRoot_ / name, item.fileSize, stillWanted);
}

void FileReceiveOperation::cleanup() {
    validity_.invalidate();
    readBack_->stop();
    std::unique_lock guard(lock_, std::try_to_lock);
    if (guard.owns_lock()) {
        cleanupLocked();
        return;
    }
    if (auto self = weak_from_this().lock()) {
        platform::dispatchGlobal(platform::QualityOfService::utility, [self = std::move(self)] {
            std::lock_guard later(self->lock_);
            self->cleanupLocked();
        });
        return;
    }
    // Not shared: nothing can keep it alive for a later job, so wait for the running step.
    guard.lock();
    cleanupLocked();
}

void FileReceiveOperation::cleanupLocked() noexcept {
    accepted_ = false;
    handles_.clear();
    if (!committed_ && stagingParentFd_.valid()) {
        stagingFd_.reset();
        removeTreeAt(stagingParentFd_.get(), offer_.operationID);
    }
}

bool FileReceiveOperation::nameTaken(const std::string& name) const {
    if (environment_.nameTaken) {
        return environment_.nameTaken(rootFd_.get(), name);
    }
    struct stat status {};
    if (::fstatat(rootFd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return true;
    }
    return errno != ENOENT;
}

void FileReceiveOperation::sweepStaging(const std::filesystem::path& receiveRoot,
                                                  std::string_view keep) noexcept {
    const int root = retryOpenAt(AT_FDCWD, receiveRoot.lexically_normal().string(), O_RDONLY | O_DIRECTORY);
    if (root < 0) {
        return;
    }
    const UniqueFd rootFd(root);
    const int staging = retryOpenAt(rootFd.get(), std::string(stagingFolderName), O_RDONLY | O_DIRECTORY);
    if (staging < 0) {
        return; // none, or a link or a file in its place: not ours to empty
    }
    const UniqueFd stagingFd(staging);
    sweepStagingAt(stagingFd.get(), keep);
}

std::string FileReceiveOperation::availableTarget(const std::string& name) const {
    if (!nameTaken(name)) {
        return name;
    }
    for (int n = 2; n <= 9999; ++n) {
        std::string candidate = candidateName(name, n);
        if (!nameTaken(candidate)) {
            return candidate;
        }
    }
    return candidateName(name, 0, platform::Uuid::random().uppercaseString());
}

} // namespace quandrel

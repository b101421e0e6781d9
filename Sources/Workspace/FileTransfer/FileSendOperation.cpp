#include "Workspace/FileTransfer/FileSendOperation.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "Core/FileTransfer/FileSendCompletionEvidence.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace quandrel {

namespace {

[[noreturn]] void refuseNonRegular() {
    throw WorkspaceWireError::malformed(
        std::string(FileSendOperation::regularFilesOnlyText));
}

// The entry itself, links not followed.
struct stat lstatEntry(const std::filesystem::path& url) {
    struct stat status {};
    if (::lstat(url.c_str(), &status) != 0) {
        throw platform::FileError::posix("lstat", url, errno);
    }
    return status;
}

// Opens a regular file for reading without following a link and without blocking on
// a pipe put in its place; what is read afterwards is the file that was checked.
platform::UniqueFd openRegular(const std::filesystem::path& url, struct stat& status) {
    int raw = -1;
    do {
        raw = ::open(url.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ELOOP) {
            refuseNonRegular();
        }
        throw platform::FileError::posix("open", url, errno);
    }
    platform::UniqueFd fd(raw);
    if (::fstat(fd.get(), &status) != 0) {
        throw platform::FileError::posix("fstat", url, errno);
    }
    if (!S_ISREG(status.st_mode)) {
        refuseNonRegular();
    }
    return fd;
}

// Up to `capacity` bytes from `offset`; fewer only at the end of the file.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t capacity, std::int64_t offset,
                     const std::filesystem::path& url) {
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::pread(fd, data + filled, capacity - filled,
                                  static_cast<off_t>(offset) + static_cast<off_t>(filled));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw platform::FileError::posix("read", url, errno);
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

using HashedSource = FileSendOperation::HashedSource;

HashedSource hashedSourceOf(const struct stat& status) {
    HashedSource source;
    source.device = static_cast<std::uint64_t>(status.st_dev);
    source.inode = static_cast<std::uint64_t>(status.st_ino);
    source.size = static_cast<std::int64_t>(status.st_size);
    source.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    source.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
    source.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
    source.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
    return source;
}

// The same file, in the same state, as when it was hashed.
bool unchangedSince(const struct stat& status, const HashedSource& hashed) {
    const auto now = hashedSourceOf(status);
    return std::tie(now.device, now.inode, now.size, now.modifiedSeconds, now.modifiedNanoseconds,
                    now.changedSeconds, now.changedNanoseconds) ==
           std::tie(hashed.device, hashed.inode, hashed.size, hashed.modifiedSeconds,
                    hashed.modifiedNanoseconds, hashed.changedSeconds, hashed.changedNanoseconds);
}

constexpr std::size_t digestHexLength = 64;

// Whether `bytes` hash to the lower-case hexadecimal `digest`.
bool sameDigest(ByteView bytes, std::string_view digest) {
    return hexEncodeLower(platform::sha256(bytes)) == digest;
}

// One pass over a file before the offer: the caller reads it, a block of 16 chunks
// at a time, into a ring that two helpers take from, one for the whole digest and
// one for each 64 KiB chunk's, so the pass takes the time of one hash (not of a
// read and a hash) where two more cores are free. The caller waits for the whole
// digest's helper, and for the chunks' only while it keeps up with the other (4
// blocks, or an eighth of the way): further behind (a busy machine) it stops after
// its block, and only the chunks hashed so far keep their digests (the rest are
// hashed when they are sent). Reads 64 KiB at a time
// and asks `proceed` after each read, like the streaming hash, and fails like it
// (fileReadCorruptFile for another size, cancelled). A file of one block is hashed
// on the caller's thread alone.
class OfferHashPass {
public:
    static constexpr std::size_t chunkBytes =
        static_cast<std::size_t>(FileSendOperation::chunkBytes);
    static constexpr std::size_t blockBytes = 16 * chunkBytes;

    // The whole digest; `chunkDigests` gets the digests of the first chunks, of all
    // of them when the helper kept up.
    static std::string run(int fd, const std::filesystem::path& url, std::int64_t expectedBytes,
                           const std::function<bool()>& proceed, std::string& chunkDigests) {
        // A file of one block needs no more room than itself and a byte that shows it grew.
        const auto capacity = static_cast<std::size_t>(
            std::clamp<std::int64_t>(expectedBytes + 1, 1, static_cast<std::int64_t>(blockBytes)));
        chunkDigests.clear();
        chunkDigests.reserve(
            static_cast<std::size_t>(FileSendOperation::expectedChunkCount(expectedBytes)) *
            digestHexLength);
        OfferHashPass pass(expectedBytes > static_cast<std::int64_t>(blockBytes), capacity, chunkDigests);
        std::uint64_t total = 0;
        for (std::uint64_t block = 0;; ++block) {
            Bytes& buffer = pass.free(block);
            std::size_t filled = 0;
            while (filled < capacity) {
                const ssize_t n = ::read(fd, buffer.data() + filled, std::min(chunkBytes, capacity - filled));
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    throw platform::FileError::posix("read", url, errno);
                }
                if (n == 0) {
                    break;
                }
                if (!proceed()) {
                    throw FileTransferFileError::cancelled();
                }
                filled += static_cast<std::size_t>(n);
                total += static_cast<std::uint64_t>(n);
                if (total > static_cast<std::uint64_t>(expectedBytes)) {
                    throw FileTransferFileError::fileReadCorruptFile();
                }
            }
            // An empty file has one chunk, of no bytes.
            if (filled > 0 || block == 0) {
                pass.post(block, filled);
            }
            if (filled < capacity) {
                break;
            }
        }
        auto digest = pass.finish();
        if (!proceed()) {
            throw FileTransferFileError::cancelled();
        }
        if (total != static_cast<std::uint64_t>(expectedBytes)) {
            throw FileTransferFileError::fileReadCorruptFile();
        }
        return digest;
    }

private:
    static constexpr std::size_t ring = 8;
    static constexpr std::size_t lag = 4;

    OfferHashPass(bool helped, std::size_t capacity, std::string& digests)
        : capacity_(capacity), digests_(digests) {
        if (helped) {
            wholeHelper_ = std::thread([this] { hashWhole(); });
            try {
                chunkHelper_ = std::thread([this] { hashChunks(); });
            } catch (...) {
                stop();
                wholeHelper_.join();
                throw;
            }
        }
    }
    ~OfferHashPass() {
        stop();
        for (auto* helper : {&wholeHelper_, &chunkHelper_}) {
            if (helper->joinable()) {
                helper->join();
            }
        }
    }
    OfferHashPass(const OfferHashPass&) = delete;
    OfferHashPass& operator=(const OfferHashPass&) = delete;

    bool helped() const { return wholeHelper_.joinable(); }
    void stop() {
        {
            std::lock_guard guard(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    // The ring's place for `block`, once neither helper needs what it held.
    Bytes& free(std::uint64_t block) {
        Bytes& buffer = buffers_[block % ring];
        if (buffer.empty()) {
            buffer = Bytes(capacity_);
        }
        if (!helped() || block < ring) {
            return buffer;
        }
        std::unique_lock guard(mutex_);
        changed_.wait(guard, [&] {
            if (wholeFailure_) {
                return true;
            }
            if (wholeDone_ + ring <= block) {
                return false;
            }
            return leftBehindLocked() ? !chunksBusy_ : chunksDone_ + ring > block;
        });
        if (wholeFailure_) {
            std::rethrow_exception(wholeFailure_);
        }
        return buffer;
    }
    void post(std::uint64_t block, std::size_t length) {
        lengths_[block % ring] = length;
        if (!helped()) {
            const Bytes& buffer = buffers_[block % ring];
            addChunkDigests(buffer, length);
            whole_.update(ByteView(buffer.data(), length));
            return;
        }
        {
            std::lock_guard guard(mutex_);
            ++posted_;
        }
        changed_.notify_all();
    }
    // The whole digest, once every block posted is hashed (or the chunk helper
    // stopped).
    std::string finish() {
        if (helped()) {
            std::unique_lock guard(mutex_);
            changed_.wait(guard, [&] {
                return wholeFailure_ || (wholeDone_ == posted_ &&
                                         (leftBehindLocked() ? !chunksBusy_ : chunksDone_ == posted_));
            });
            if (wholeFailure_) {
                std::rethrow_exception(wholeFailure_);
            }
        }
        return hexEncodeLower(whole_.finalize());
    }

    // Whether the chunk helper is left behind: it failed, or fell behind the whole
    // digest's by `lag` blocks and an eighth of the way (a helper a little slower
    // than the other is waited for; one starved of a core is not). It then takes no
    // further block.
    bool leftBehindLocked() {
        if (!alone_ &&
            (chunksFailed_ || wholeDone_ >= chunksDone_ + std::max<std::uint64_t>(lag, wholeDone_ / 8))) {
            alone_ = true;
        }
        return alone_;
    }

    void addChunkDigests(const Bytes& buffer, std::size_t length) {
        std::size_t at = 0;
        do {
            const std::size_t n = std::min(chunkBytes, length - at);
            digests_ += hexEncodeLower(platform::sha256(ByteView(buffer.data() + at, n)));
            at += n;
        } while (at < length);
    }
    void hashWhole() noexcept {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] { return stopped_ || posted_ > wholeDone_; });
            if (stopped_) {
                return;
            }
            const auto slot = wholeDone_ % ring;
            guard.unlock();
            std::exception_ptr failure;
            try {
                whole_.update(ByteView(buffers_[slot].data(), lengths_[slot]));
            } catch (...) {
                failure = std::current_exception();
            }
            guard.lock();
            if (failure) {
                wholeFailure_ = std::move(failure);
                changed_.notify_all();
                return;
            }
            ++wholeDone_;
            changed_.notify_all();
        }
    }
    void hashChunks() noexcept {
        std::unique_lock guard(mutex_);
        for (;;) {
            changed_.wait(guard, [&] { return stopped_ || (!alone_ && posted_ > chunksDone_); });
            if (stopped_) {
                return;
            }
            const auto slot = chunksDone_ % ring;
            chunksBusy_ = true;
            guard.unlock();
            bool hashed = true;
            try {
                addChunkDigests(buffers_[slot], lengths_[slot]);
            } catch (...) {
                hashed = false; // the digests so far stay: each was added whole
            }
            guard.lock();
            chunksBusy_ = false;
            if (!hashed) {
                chunksFailed_ = true;
                changed_.notify_all();
                return;
            }
            ++chunksDone_;
            changed_.notify_all();
        }
    }

    const std::size_t capacity_;
    std::string& digests_;         // the chunk helper's alone until finish()
    platform::Sha256Hasher whole_; // the whole helper's alone until finish()
    std::array<Bytes, ring> buffers_;
    std::array<std::size_t, ring> lengths_{};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t posted_ = 0;
    std::uint64_t wholeDone_ = 0;
    std::uint64_t chunksDone_ = 0;
    bool chunksBusy_ = false;
    bool alone_ = false; // the chunk helper was left behind
    bool chunksFailed_ = false;
    std::exception_ptr wholeFailure_;
    bool stopped_ = false;
    std::thread wholeHelper_;
    std::thread chunkHelper_;
};

// File times are stamped from a clock that moves in ticks: a file changed within
// the tick its state was taken in may keep the same times. Its digests are kept only
// when it last changed before the tick the pass began in.
std::int64_t coarseNowNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(now.tv_nsec);
}

std::optional<std::string> modifiedAtUTC(const struct stat& status) {
    using namespace std::chrono;
    const auto instant = system_clock::time_point(duration_cast<system_clock::duration>(
        seconds(status.st_mtim.tv_sec) + nanoseconds(status.st_mtim.tv_nsec)));
    return FileModifiedTime::string(instant);
}

// The chunks of a send in wire order, each read and hashed ahead of the body by a
// few workers, and handed out one at a time as one reader going through the files
// would have read them, with its errors where it would have met them: a file that
// cannot be opened before its first chunk, a read error at its chunk, a changed size
// after the last chunk of its file, each only after every chunk before it.
//
// A worker reads chunk k of a file at k * 64 KiB, which is where a reader is when
// every chunk before it was whole; when one came short (the file shrank), the rest
// of that file is read again from where the short one ended. The window bounds the
// chunks held at once. The destructor stops the workers (each ends after the chunk
// in its hands) and joins them, however the enumeration ends.
class ChunkReadAhead {
public:
    ChunkReadAhead(const FileSendOperation& operation,
                   std::optional<FileSendOperation::PacketRoom> packetRoom)
        : operation_(operation), packetRoom_(packetRoom) {
        const auto items = std::min(operation.offer.items.size(), operation.urls.size());
        files_ = std::vector<File>(items);
        // With every digest kept, a chunk costs a read into its packet: a worker would
        // only add hand-offs.
        inline_ = packetRoom.has_value() && operation.hashedSources.size() >= items;
        for (std::size_t i = 0; i < items && inline_; ++i) {
            const auto chunks =
                FileSendOperation::expectedChunkCount(operation.offer.items[i].fileSize);
            inline_ = operation.hashedSources[i].chunkDigests.size() ==
                      static_cast<std::size_t>(chunks) * digestHexLength;
        }
        for (std::size_t i = 0; i < items; ++i) {
            firstSequences_.push_back(sequences_);
            sequences_ += static_cast<std::uint64_t>(
                FileSendOperation::expectedChunkCount(operation.offer.items[i].fileSize));
        }
        const auto workers = inline_ ? 0 : std::min<std::uint64_t>(workerCount(), sequences_);
        workers_.reserve(workers);
        try {
            for (std::uint64_t i = 0; i < workers; ++i) {
                workers_.emplace_back([this] { work(); });
            }
        } catch (...) {
            stopAndJoin();
            throw;
        }
    }
    ~ChunkReadAhead() { stopAndJoin(); }
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

    // The next chunk in wire order, none after the last; throws the error met there.
    std::optional<FileChunkFrame> next() {
        for (;;) {
            if (item_ >= files_.size()) {
                return std::nullopt;
            }
            const auto& item = operation_.offer.items[item_];
            const auto count = FileSendOperation::expectedChunkCount(item.fileSize);
            if (chunk_ == count) {
                files_[item_].close();
                const bool changed = sent_ != item.fileSize;
                ++item_;
                chunk_ = 0;
                sent_ = 0;
                if (changed) {
                    throw WorkspaceWireError::malformed(
                        std::string(FileSendOperation::payloadSizeChangedText));
                }
                continue;
            }
            if (inline_) {
                auto frame = chunkAt(item_, chunk_++, sent_, count);
                sent_ += frame.length;
                return frame;
            }
            Slot taken = take();
            const auto chunk = chunk_++;
            if (chunk * FileSendOperation::chunkBytes != sent_) {
                // An earlier chunk came short: go on from where it ended, as one reader would.
                auto frame = chunkAt(item_, chunk, sent_, count);
                sent_ += frame.length;
                return frame;
            }
            if (taken.error) {
                std::rethrow_exception(taken.error);
            }
            auto frame = std::move(*taken.frame);
            sent_ += frame.length;
            return frame;
        }
    }

private:
    static constexpr std::uint64_t window = 8;

    // Enough to keep up with sealing and sending on the caller's thread, and no more
    // than the machine has beside it: two read and hash faster than the receiver
    // writes, and a third only added hand-offs.
    static std::uint64_t workerCount() {
        const auto cores = platform::usableProcessorCount();
        return std::clamp<std::uint64_t>(cores / 2, 1, 2);
    }

    // One item's file, opened by the first worker that needs it; the error of
    // opening it is kept, so each of its chunks meets the same one.
    class File {
    public:
        // `hashed`, when given, is what create() kept of the file: its digests hold
        // for every read after which the file is still in the state they were taken in.
        int descriptor(const std::filesystem::path& url, const HashedSource* hashed) {
            std::lock_guard guard(mutex_);
            if (!opened_) {
                opened_ = true;
                try {
                    struct stat status {};
                    fd_ = openRegular(url, status);
                    hashed_ = hashed;
                } catch (...) {
                    error_ = std::current_exception();
                }
            }
            if (error_) {
                std::rethrow_exception(error_);
            }
            return fd_.get();
        }
        // After descriptor(): the kept digest of chunk `chunk`, empty when the chunk is to be hashed.
        std::string_view keptDigest(std::int64_t chunk) {
            std::lock_guard guard(mutex_);
            return hashed_ != nullptr ? hashed_->chunkDigest(chunk) : std::string_view{};
        }
        // After a read of `bytes` whose kept digest is `kept` (empty: none): whether
        // the file is still the one offered. A write moves the change time before it
        // touches the bytes, so a file in its hashed state after the read gave the
        // hashed bytes. Another file at the name, or the same size written since,
        // throws payloadChangedText at once; a changed size is told after the file's
        // last chunk; a file whose change time alone moved (its mode, a link) is
        // judged by these bytes against their kept digest.
        void checkRead(int fd, ByteView bytes, std::string_view kept,
                       const std::filesystem::path& url) const {
            if (hashed_ == nullptr) {
                return; // nothing to compare with: every chunk is hashed as read
            }
            struct stat status {};
            if (::fstat(fd, &status) != 0) {
                throw platform::FileError::posix("fstat", url, errno);
            }
            if (unchangedSince(status, *hashed_)) {
                return;
            }
            const auto now = hashedSourceOf(status);
            const bool written =
                now.size == hashed_->size && (now.modifiedSeconds != hashed_->modifiedSeconds ||
                                              now.modifiedNanoseconds != hashed_->modifiedNanoseconds);
            if (now.device != hashed_->device || now.inode != hashed_->inode || written ||
                (!kept.empty() && !sameDigest(bytes, kept))) {
                throw WorkspaceWireError::malformed(
                    std::string(FileSendOperation::payloadChangedText));
            }
        }
        // Once every chunk of the item was handed out: no worker reads it any more.
        void close() {
            std::lock_guard guard(mutex_);
            fd_.reset();
        }

    private:
        std::mutex mutex_;
        bool opened_ = false;
        platform::UniqueFd fd_;
        std::exception_ptr error_;
        const HashedSource* hashed_ = nullptr; // set once, under the mutex, before any read
    };

    struct Slot {
        bool ready = false;
        std::optional<FileChunkFrame> frame;
        std::exception_ptr error;
    };

    // Chunk `chunk` of item `item`, read from `offset`.
    FileChunkFrame chunkAt(std::size_t item, std::int64_t chunk, std::int64_t offset,
                                     std::int64_t count) {
        const auto& url = operation_.urls[item];
        const int fd = files_[item].descriptor(
            url, item < operation_.hashedSources.size() ? &operation_.hashedSources[item] : nullptr);
        if (packetRoom_) {
            // Read into the packet where it is sealed; hashed there unless its digest
            // was kept, and only where a chunk of the offered file lies.
            const auto size = operation_.offer.items[item].fileSize;
            const auto expected = static_cast<std::size_t>(
                std::clamp<std::int64_t>(size - offset, 0, FileSendOperation::chunkBytes));
            const bool inPlace = offset == chunk * FileSendOperation::chunkBytes;
            const auto kept = inPlace ? files_[item].keptDigest(chunk) : std::string_view{};
            return FileChunkFrame::readIntoPacket(
                operation_.owner, static_cast<std::int64_t>(item), chunk, offset, count, expected,
                packetRoom_->before, packetRoom_->after,
                [&](std::span<std::uint8_t> into) {
                    const auto n = readUpTo(fd, into.data(), into.size(), offset, url);
                    // The kept digest stands for the bytes only when they are whole.
                    files_[item].checkRead(fd, ByteView(into.data(), n),
                                           n == expected ? kept : std::string_view{}, url);
                    return n;
                },
                kept);
        }
        // Read straight into the bytes the frame keeps: no chunk is copied.
        Bytes bytes(static_cast<std::size_t>(FileSendOperation::chunkBytes));
        bytes.resize(readUpTo(fd, bytes.data(), bytes.size(), offset, url));
        const bool whole = offset == chunk * FileSendOperation::chunkBytes &&
                           static_cast<std::int64_t>(bytes.size()) ==
                               std::clamp<std::int64_t>(operation_.offer.items[item].fileSize - offset, 0,
                                                        FileSendOperation::chunkBytes);
        files_[item].checkRead(fd, bytes, whole ? files_[item].keptDigest(chunk) : std::string_view{}, url);
        return FileChunkFrame(operation_.owner, static_cast<std::int64_t>(item), chunk, offset,
                                        count, std::move(bytes));
    }

    Slot take() {
        std::unique_lock guard(mutex_);
        auto& slot = slots_[consumed_ % window];
        if (!slot.ready) {
            consumerWaiting_ = true;
            ready_.wait(guard, [&] { return slot.ready; });
            consumerWaiting_ = false;
        }
        Slot taken = std::exchange(slot, Slot{});
        ++consumed_;
        if (workersWaiting_ > 0 && claimed_ < sequences_) {
            space_.notify_one();
        }
        return taken;
    }

    void work() noexcept {
        std::unique_lock guard(mutex_);
        for (;;) {
            const auto canClaim = [&] {
                return stopped_ || claimed_ >= sequences_ || claimed_ < consumed_ + window;
            };
            if (!canClaim()) {
                ++workersWaiting_;
                space_.wait(guard, canClaim);
                --workersWaiting_;
            }
            if (stopped_ || claimed_ >= sequences_) {
                return;
            }
            const std::uint64_t sequence = claimed_++;
            guard.unlock();

            const auto after = std::upper_bound(firstSequences_.begin(), firstSequences_.end(), sequence);
            const auto item = static_cast<std::size_t>(after - firstSequences_.begin() - 1);
            const auto chunk = static_cast<std::int64_t>(sequence - firstSequences_[item]);
            const auto count =
                FileSendOperation::expectedChunkCount(operation_.offer.items[item].fileSize);
            Slot filled;
            filled.ready = true;
            try {
                filled.frame.emplace(
                    chunkAt(item, chunk, chunk * FileSendOperation::chunkBytes, count));
            } catch (...) {
                filled.error = std::current_exception();
            }

            guard.lock();
            slots_[sequence % window] = std::move(filled);
            if (consumerWaiting_ && sequence == consumed_) {
                ready_.notify_one();
            }
        }
    }

    void stopAndJoin() noexcept {
        {
            std::lock_guard guard(mutex_);
            stopped_ = true;
            space_.notify_all();
        }
        for (auto& worker : workers_) {
            if (worker.joinable()) {
                worker.join();
            }
        }
    }

    const FileSendOperation& operation_;
    const std::optional<FileSendOperation::PacketRoom> packetRoom_;
    bool inline_ = false; // chunks read by next() itself
    std::vector<File> files_;
    std::vector<std::uint64_t> firstSequences_; // of each item's first chunk
    std::uint64_t sequences_ = 0;               // chunks of all items

    std::mutex mutex_;
    std::condition_variable space_; // a worker may claim the next chunk
    std::condition_variable ready_; // the chunk next() waits for is there
    std::array<Slot, window> slots_;
    std::uint64_t claimed_ = 0;  // chunks given to workers
    std::uint64_t consumed_ = 0; // chunks taken by next()
    std::size_t workersWaiting_ = 0;
    bool consumerWaiting_ = false;
    bool stopped_ = false;
    std::vector<std::thread> workers_;

    // The caller's place: the item, its next chunk, the bytes handed out of it.
    std::size_t item_ = 0;
    std::int64_t chunk_ = 0;
    std::int64_t sent_ = 0;
};
} // namespace

std::int64_t FileSendOperation::expectedChunkCount(std::int64_t fileSize) noexcept {
    if (fileSize <= 0) {
        return 1;
    }
    return fileSize / chunkBytes + (fileSize % chunkBytes != 0 ? 1 : 0);
}

FileSendOperation
FileSendOperation::create(const DesktopWorkspaceSnapshot& workspace,
                                    const std::string& senderDeviceID,
                                    const std::vector<std::filesystem::path>& urls, std::int64_t maximumBytes,
                                    const ShouldContinue& shouldContinue) {
    const auto selected = static_cast<std::int64_t>(urls.size());
    if (selected == 0 || selected > maximumFiles) {
        throw FileSelectionFailure::count(selected, maximumFiles);
    }
    std::vector<std::int64_t> sizes;
    sizes.reserve(urls.size());
    std::vector<std::string> names;
    names.reserve(urls.size());
    for (const auto& url : urls) {
        const struct stat status = lstatEntry(url);
        if (!S_ISREG(status.st_mode) || status.st_size < 0) {
            refuseNonRegular();
        }
        sizes.push_back(static_cast<std::int64_t>(status.st_size));
        // A Linux name may hold any bytes; the offer carries text, and never a name
        // the other side's rules would refuse after the whole file was hashed.
        auto name = platform::repairedUtf8(url.filename().string());
        if (!FeatureWireValidator::safeFileName(name)) {
            throw FileSelectionFailure::unsendableName();
        }
        names.push_back(std::move(name));
    }
    std::int64_t sum = 0;
    for (const auto size : sizes) {
        // Compared one by one, so the sum never passes the limit and cannot wrap.
        if (size > maximumBytes || size > maximumBytes - sum) {
            throw FileSelectionFailure::size(maximumBytes);
        }
        sum += size;
    }

    const auto proceed = [&] { return !shouldContinue || shouldContinue(); };
    std::vector<FileTransferItem> items;
    items.reserve(urls.size());
    std::vector<HashedSource> hashedSources;
    hashedSources.reserve(urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        struct stat status {};
        const auto begun = coarseNowNanoseconds();
        const auto fd = openRegular(urls[i], status);
        FileTransferItem item;
        std::string chunkDigests;
        item.sha256 = OfferHashPass::run(fd.get(), urls[i], sizes[i], proceed, chunkDigests);
        item.fileName = std::move(names[i]);
        item.fileSize = sizes[i];
        item.modifiedAtUTC = modifiedAtUTC(status);
        items.push_back(std::move(item));
        // The digests describe the file only if nothing changed it while it was read,
        // nor within the tick before.
        struct stat after {};
        auto hashed = hashedSourceOf(status);
        const auto changedAt = hashed.changedSeconds * 1'000'000'000 + hashed.changedNanoseconds;
        if (::fstat(fd.get(), &after) == 0 && hashedSourceOf(after) == hashed && hashed.size == sizes[i] &&
            changedAt < begun &&
            hashed.modifiedSeconds * 1'000'000'000 + hashed.modifiedNanoseconds < begun) {
            hashed.chunkDigests = std::move(chunkDigests);
        }
        hashedSources.push_back(std::move(hashed));
    }
    if (!proceed()) {
        throw FileTransferFileError::cancelled();
    }
    OperationOwner owner(workspace, "file-" + platform::Uuid::random().lowercaseString());
    FileOfferFrame offer(owner, senderDeviceID, std::move(items));
    return FileSendOperation{std::move(owner), std::move(offer), urls, std::move(hashedSources)};
}

std::string_view FileSendOperation::HashedSource::chunkDigest(std::int64_t chunk) const {
    const auto at = static_cast<std::size_t>(chunk) * digestHexLength;
    if (chunk < 0 || at + digestHexLength > chunkDigests.size()) {
        return {};
    }
    return std::string_view(chunkDigests).substr(at, digestHexLength);
}

std::int64_t FileSendOperation::enumerateChunks(const ChunkBody& body,
                                                          std::optional<PacketRoom> packetRoom) const {
    ChunkReadAhead ahead(*this, packetRoom);
    std::int64_t total = 0;
    while (auto chunk = ahead.next()) {
        total += chunk->length;
        body(*chunk, total);
    }
    return total;
}

} // namespace quandrel

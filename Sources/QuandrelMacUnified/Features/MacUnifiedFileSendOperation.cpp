#include "QuandrelMacUnified/Features/MacUnifiedFileSendOperation.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelApple/FileTransfer/FileSendCompletionEvidence.hpp"
#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelMacUnified/Features/MacUnifiedFeatureWireContracts+ContentRules.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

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
#include <unistd.h>
#include <utility>

namespace quandrel {

namespace {

[[noreturn]] void refuseNonRegular() {
    throw MacUnifiedWorkspaceWireError::malformed(
        std::string(MacUnifiedFileSendOperation::regularFilesOnlyText));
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
    ChunkReadAhead(const MacUnifiedFileSendOperation& operation,
                   std::optional<MacUnifiedFileSendOperation::PacketRoom> packetRoom)
        : operation_(operation), packetRoom_(packetRoom) {
        const auto items = std::min(operation.offer.items.size(), operation.urls.size());
        files_ = std::vector<File>(items);
        for (std::size_t i = 0; i < items; ++i) {
            firstSequences_.push_back(sequences_);
            sequences_ += static_cast<std::uint64_t>(
                MacUnifiedFileSendOperation::expectedChunkCount(operation.offer.items[i].fileSize));
        }
        const auto workers = std::min<std::uint64_t>(workerCount(), sequences_);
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
    std::optional<MacUnifiedFileChunkFrame> next() {
        for (;;) {
            if (item_ >= files_.size()) {
                return std::nullopt;
            }
            const auto& item = operation_.offer.items[item_];
            const auto count = MacUnifiedFileSendOperation::expectedChunkCount(item.fileSize);
            if (chunk_ == count) {
                files_[item_].close();
                const bool changed = sent_ != item.fileSize;
                ++item_;
                chunk_ = 0;
                sent_ = 0;
                if (changed) {
                    throw MacUnifiedWorkspaceWireError::malformed(
                        std::string(MacUnifiedFileSendOperation::payloadSizeChangedText));
                }
                continue;
            }
            Slot taken = take();
            const auto chunk = chunk_++;
            if (chunk * MacUnifiedFileSendOperation::chunkBytes != sent_) {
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
        const auto cores = std::thread::hardware_concurrency();
        return std::clamp<std::uint64_t>(cores / 2, 1, 2);
    }

    // One item's file, opened by the first worker that needs it; the error of
    // opening it is kept, so each of its chunks meets the same one.
    class File {
    public:
        int descriptor(const std::filesystem::path& url) {
            std::lock_guard guard(mutex_);
            if (!opened_) {
                opened_ = true;
                try {
                    struct stat status {};
                    fd_ = openRegular(url, status);
                } catch (...) {
                    error_ = std::current_exception();
                }
            }
            if (error_) {
                std::rethrow_exception(error_);
            }
            return fd_.get();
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
    };

    struct Slot {
        bool ready = false;
        std::optional<MacUnifiedFileChunkFrame> frame;
        std::exception_ptr error;
    };

    // Chunk `chunk` of item `item`, read from `offset`.
    MacUnifiedFileChunkFrame chunkAt(std::size_t item, std::int64_t chunk, std::int64_t offset,
                                     std::int64_t count) {
        const auto& url = operation_.urls[item];
        const int fd = files_[item].descriptor(url);
        if (packetRoom_) {
            // Read into the packet where it is sealed, and hashed there.
            const auto size = operation_.offer.items[item].fileSize;
            const auto expected = static_cast<std::size_t>(
                std::clamp<std::int64_t>(size - offset, 0, MacUnifiedFileSendOperation::chunkBytes));
            return MacUnifiedFileChunkFrame::readIntoPacket(
                operation_.owner, static_cast<std::int64_t>(item), chunk, offset, count, expected,
                packetRoom_->before, packetRoom_->after, [&](std::span<std::uint8_t> into) {
                    return readUpTo(fd, into.data(), into.size(), offset, url);
                });
        }
        // Read straight into the bytes the frame keeps: no chunk is copied.
        Bytes bytes(static_cast<std::size_t>(MacUnifiedFileSendOperation::chunkBytes));
        bytes.resize(readUpTo(fd, bytes.data(), bytes.size(), offset, url));
        return MacUnifiedFileChunkFrame(operation_.owner, static_cast<std::int64_t>(item), chunk, offset,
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
                MacUnifiedFileSendOperation::expectedChunkCount(operation_.offer.items[item].fileSize);
            Slot filled;
            filled.ready = true;
            try {
                filled.frame.emplace(
                    chunkAt(item, chunk, chunk * MacUnifiedFileSendOperation::chunkBytes, count));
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

    const MacUnifiedFileSendOperation& operation_;
    const std::optional<MacUnifiedFileSendOperation::PacketRoom> packetRoom_;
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

std::int64_t MacUnifiedFileSendOperation::expectedChunkCount(std::int64_t fileSize) noexcept {
    if (fileSize <= 0) {
        return 1;
    }
    return fileSize / chunkBytes + (fileSize % chunkBytes != 0 ? 1 : 0);
}

MacUnifiedFileSendOperation
MacUnifiedFileSendOperation::create(const MacDesktopWorkspaceSnapshot& workspace,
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
        if (!MacUnifiedFeatureWireValidator::safeFileName(name)) {
            throw MacUnifiedWorkspaceWireError::malformed(std::string(unsendableNameText));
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
    for (std::size_t i = 0; i < urls.size(); ++i) {
        struct stat status {};
        const auto fd = openRegular(urls[i], status);
        FileTransferItem item;
        item.sha256 = FileTransferStreamingHash::sha256Hex(fd.get(), urls[i], sizes[i], proceed);
        item.fileName = std::move(names[i]);
        item.fileSize = sizes[i];
        item.modifiedAtUTC = modifiedAtUTC(status);
        items.push_back(std::move(item));
    }
    if (!proceed()) {
        throw FileTransferFileError::cancelled();
    }
    MacUnifiedOperationOwner owner(workspace, "file-" + platform::Uuid::random().lowercaseString());
    MacUnifiedFileOfferFrame offer(owner, senderDeviceID, std::move(items));
    return MacUnifiedFileSendOperation{std::move(owner), std::move(offer), urls};
}

std::int64_t MacUnifiedFileSendOperation::enumerateChunks(const ChunkBody& body,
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

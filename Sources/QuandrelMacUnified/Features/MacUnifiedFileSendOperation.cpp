#include "QuandrelMacUnified/Features/MacUnifiedFileSendOperation.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelApple/FileTransfer/FileSendCompletionEvidence.hpp"
#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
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

// Up to `capacity` bytes; fewer only at the end of the file.
std::size_t readUpTo(int fd, std::uint8_t* data, std::size_t capacity, const std::filesystem::path& url) {
    std::size_t filled = 0;
    while (filled < capacity) {
        const ssize_t n = ::read(fd, data + filled, capacity - filled);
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

// The chunks of a send in wire order, as one reader going through the files would
// see them, and its errors at the point it would meet them: a file that cannot be
// opened before its first chunk, a changed size after its last.
class ChunkSource {
public:
    struct Piece {
        std::int64_t item = 0;
        std::int64_t chunk = 0;
        std::int64_t offset = 0;
        std::int64_t count = 0;
        Bytes bytes;
    };

    explicit ChunkSource(const MacUnifiedFileSendOperation& operation) : operation_(operation) {}

    // None after the last chunk of the last item.
    std::optional<Piece> next() {
        const auto items = std::min(operation_.offer.items.size(), operation_.urls.size());
        while (item_ < items) {
            const auto& url = operation_.urls[item_];
            const std::int64_t size = operation_.offer.items[item_].fileSize;
            const std::int64_t count = MacUnifiedFileSendOperation::expectedChunkCount(size);
            if (!fd_.valid()) {
                struct stat status {};
                fd_ = openRegular(url, status);
                chunk_ = 0;
                sent_ = 0;
            }
            if (chunk_ < count) {
                // Read straight into the bytes the frame keeps: no chunk is copied.
                Bytes bytes(static_cast<std::size_t>(MacUnifiedFileSendOperation::chunkBytes));
                const std::size_t read = readUpTo(fd_.get(), bytes.data(), bytes.size(), url);
                bytes.resize(read);
                Piece piece{static_cast<std::int64_t>(item_), chunk_, sent_, count, std::move(bytes)};
                sent_ += static_cast<std::int64_t>(read);
                ++chunk_;
                return piece;
            }
            fd_.reset();
            ++item_;
            if (sent_ != size) {
                throw MacUnifiedWorkspaceWireError::malformed(
                    std::string(MacUnifiedFileSendOperation::payloadSizeChangedText));
            }
        }
        return std::nullopt;
    }

private:
    const MacUnifiedFileSendOperation& operation_;
    std::size_t item_ = 0;
    platform::UniqueFd fd_; // the current item's file
    std::int64_t chunk_ = 0;
    std::int64_t sent_ = 0;
};

// Reads and hashes a few chunks ahead of the body on two workers, so hashing the
// next chunks overlaps sending this one; next() still hands them out one at a time
// in wire order, and an error only after every chunk before it. One worker reads at
// a time (the files are read in order, a couple of chunks per turn, which keeps the
// hand-overs between threads few); each hashes what it read on its own. The
// destructor stops the workers (each ends after the chunks in its hands) and joins
// them, however the enumeration ends.
class ChunkReadAhead {
public:
    explicit ChunkReadAhead(const MacUnifiedFileSendOperation& operation)
        : operation_(operation), source_(operation) {
        workers_.reserve(workerCount);
        try {
            for (std::size_t i = 0; i < workerCount; ++i) {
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
        Slot taken;
        {
            std::unique_lock guard(mutex_);
            auto& slot = slots_[consumed_ % window];
            if (!slot.ready) {
                consumerWaiting_ = true;
                ready_.wait(guard, [&] { return slot.ready; });
                consumerWaiting_ = false;
            }
            taken = std::exchange(slot, Slot{});
            ++consumed_;
            if (readerWaiting_ && canClaimLocked()) {
                work_.notify_one();
            }
        }
        if (taken.error) {
            std::rethrow_exception(taken.error);
        }
        return std::move(taken.frame);
    }

private:
    static constexpr std::size_t window = 8;
    static constexpr std::size_t perTurn = 2;
    static constexpr std::size_t workerCount = 2;

    struct Slot {
        bool ready = false;
        std::optional<MacUnifiedFileChunkFrame> frame; // none and no error: the end
        std::exception_ptr error;
    };
    // What one turn read: pieces, then possibly the end or the error met.
    struct Turn {
        std::array<std::optional<ChunkSource::Piece>, perTurn> pieces;
        std::size_t count = 0;
        bool ended = false;
        std::exception_ptr error;
    };

    // Room for a whole turn, or the window's last free slots.
    bool canClaimLocked() const { return !reading_ && claimed_ - consumed_ < window; }

    void work() noexcept {
        std::unique_lock guard(mutex_);
        for (;;) {
            if (!(stopped_ || ended_ || canClaimLocked())) {
                ++readerWaiting_;
                work_.wait(guard, [&] { return stopped_ || ended_ || canClaimLocked(); });
                --readerWaiting_;
            }
            if (stopped_ || ended_) {
                return;
            }
            reading_ = true;
            const std::uint64_t first = claimed_;
            const std::size_t room = std::min<std::size_t>(perTurn, window - (claimed_ - consumed_));
            guard.unlock();

            Turn turn;
            try {
                while (turn.count < room && !turn.ended) {
                    auto piece = source_.next();
                    if (!piece) {
                        turn.ended = true;
                        break;
                    }
                    turn.pieces[turn.count++] = std::move(piece);
                }
            } catch (...) {
                turn.error = std::current_exception();
                turn.ended = true;
            }

            guard.lock();
            const std::size_t used = turn.count + (turn.ended ? 1 : 0);
            claimed_ = first + used;
            reading_ = false;
            ended_ = ended_ || turn.ended;
            if (ended_ || stopped_) {
                work_.notify_all();
            } else if (readerWaiting_ > 0 && canClaimLocked()) {
                work_.notify_one();
            }
            guard.unlock();

            std::array<Slot, perTurn + 1> filled;
            for (std::size_t i = 0; i < used; ++i) {
                filled[i].ready = true;
            }
            for (std::size_t i = 0; i < turn.count; ++i) {
                auto& piece = *turn.pieces[i];
                try {
                    filled[i].frame.emplace(operation_.owner, piece.item, piece.chunk, piece.offset,
                                            piece.count, std::move(piece.bytes));
                } catch (...) {
                    filled[i].error = std::current_exception();
                }
            }
            if (turn.ended) {
                filled[turn.count].error = turn.error;
            }

            guard.lock();
            for (std::size_t i = 0; i < used; ++i) {
                slots_[(first + i) % window] = std::move(filled[i]);
            }
            if (consumerWaiting_ && consumed_ >= first && consumed_ < first + used) {
                ready_.notify_one();
            }
        }
    }

    void stopAndJoin() noexcept {
        {
            std::lock_guard guard(mutex_);
            stopped_ = true;
            work_.notify_all();
        }
        for (auto& worker : workers_) {
            if (worker.joinable()) {
                worker.join();
            }
        }
    }

    const MacUnifiedFileSendOperation& operation_;
    ChunkSource source_; // used by the one worker that is reading
    std::mutex mutex_;
    std::condition_variable work_;  // a worker may read
    std::condition_variable ready_; // the chunk next() waits for is there
    std::array<Slot, window> slots_;
    std::uint64_t claimed_ = 0;  // sequence numbers given to workers
    std::uint64_t consumed_ = 0; // chunks taken by next()
    std::size_t readerWaiting_ = 0;
    bool consumerWaiting_ = false;
    bool reading_ = false;
    bool ended_ = false;
    bool stopped_ = false;
    std::vector<std::thread> workers_;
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
    for (const auto& url : urls) {
        const struct stat status = lstatEntry(url);
        if (!S_ISREG(status.st_mode) || status.st_size < 0) {
            refuseNonRegular();
        }
        sizes.push_back(static_cast<std::int64_t>(status.st_size));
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
        item.fileName = urls[i].filename().string();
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

std::int64_t MacUnifiedFileSendOperation::enumerateChunks(const ChunkBody& body) const {
    ChunkReadAhead ahead(*this);
    std::int64_t total = 0;
    while (auto chunk = ahead.next()) {
        total += chunk->length;
        body(*chunk, total);
    }
    return total;
}

} // namespace quandrel

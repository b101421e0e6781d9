#include "QuandrelMacUnified/Features/MacUnifiedFileSendOperation.hpp"

#include "Platform/Files/Files.hpp"
#include "Platform/Uuid/Uuid.hpp"
#include "QuandrelApple/FileTransfer/FileSendCompletionEvidence.hpp"
#include "QuandrelApple/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "QuandrelApple/Protocol/ProtocolModels.hpp"
#include "QuandrelMacUnified/Workspace/MacUnifiedWorkspaceWireContracts.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::int64_t total = 0;
    for (std::size_t i = 0; i < offer.items.size() && i < urls.size(); ++i) {
        const auto& url = urls[i];
        const std::int64_t size = offer.items[i].fileSize;
        const std::int64_t count = expectedChunkCount(size);
        struct stat status {};
        const auto fd = openRegular(url, status); // closed when this item ends, however it ends
        std::int64_t sent = 0;
        for (std::int64_t k = 0; k < count; ++k) {
            // Read straight into the bytes the frame keeps: no chunk is copied.
            Bytes bytes(static_cast<std::size_t>(chunkBytes));
            const std::size_t read = readUpTo(fd.get(), bytes.data(), bytes.size(), url);
            bytes.resize(read);
            MacUnifiedFileChunkFrame chunk(owner, static_cast<std::int64_t>(i), k, sent, count,
                                           std::move(bytes));
            sent += static_cast<std::int64_t>(read);
            total += static_cast<std::int64_t>(read);
            body(chunk, total);
        }
        if (sent != size) {
            throw MacUnifiedWorkspaceWireError::malformed(std::string(payloadSizeChangedText));
        }
    }
    return total;
}

} // namespace quandrel

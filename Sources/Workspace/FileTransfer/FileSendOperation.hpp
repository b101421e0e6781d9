#pragma once

// One outgoing file transfer: the user's selection, checked and hashed once,
// described by the offer that goes to the peer, and read again chunk by chunk when
// the peer accepts. Never touches a connection: the caller's body sends each chunk.

#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct FileSendOperation {
    static constexpr std::int64_t maximumFiles = 16;
    static constexpr std::int64_t chunkBytes = 65'536;
    static constexpr std::string_view regularFilesOnlyText = "Only regular files can be sent.";
    static constexpr std::string_view payloadSizeChangedText = "File payload size changed.";
    static constexpr std::string_view payloadChangedText = "File payload changed since it was offered.";

    using ShouldContinue = std::function<bool()>;
    // Sends one chunk; gets the bytes enumerated so far, this chunk included. The
    // chunk is the body's: it may take its bytes.
    using ChunkBody = std::function<void(FileChunkFrame& chunk, std::int64_t total)>;
    // Room around each chunk's binary packet, for the record it is sealed in.
    struct PacketRoom {
        std::size_t before = 0;
        std::size_t after = 0;
    };

    // What the hash before the offer read of one source: the file as it was then, and
    // the digests of its first 64 KiB chunks (of all of them unless the machine was
    // too busy to hash them beside the file's own digest). A send finds the file unchanged when
    // its device, inode, size, modification and change times are all the same (a
    // change time cannot be set back, so a rewrite with its modification time
    // restored still shows), and then reads it without hashing it again.
    struct HashedSource {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        std::string chunkDigests; // 64 lower-case hexadecimal characters a chunk, from chunk 0

        // Chunk `chunk`'s digest; empty when there is none.
        std::string_view chunkDigest(std::int64_t chunk) const;
        bool operator==(const HashedSource&) const = default;
    };

    OperationOwner owner;
    FileOfferFrame offer;          // items in selection order
    std::vector<std::filesystem::path> urls; // entry i is the source of item i
    // Entry i for item i; none: every chunk is hashed when it is read.
    std::vector<HashedSource> hashedSources = {};

    // 1 for an empty item, else the 64 KiB pieces that cover it.
    static std::int64_t expectedChunkCount(std::int64_t fileSize) noexcept;

    // Checks and hashes the selection, blocking the caller, each file read once on
    // the caller's thread for its digest and its chunks' (hashed on two more threads,
    // the chunks' as far as theirs keeps up). Throws
    // FileSelectionFailure::count for 0 or more than 16 files (touching none), the
    // file system's FileError when an entry cannot be read, malformed
    // regularFilesOnlyText for anything but a regular file (a link included, checked
    // for all before any is hashed), FileSelectionFailure::size when a file or the sum
    // passes `maximumBytes`, FileTransferFileError when a file changed size
    // (fileReadCorruptFile) or `shouldContinue` answered false (cancelled), and the
    // owner's stale error when the workspace is not exactly active.
    static FileSendOperation create(const DesktopWorkspaceSnapshot& workspace,
                                              const std::string& senderDeviceID,
                                              const std::vector<std::filesystem::path>& urls,
                                              std::int64_t maximumBytes,
                                              const ShouldContinue& shouldContinue);

    // Reads every item anew and hands its chunks to `body` in wire order, one after
    // another, on the caller's thread; returns the bytes enumerated. Up to two
    // workers read and hash up to 8 chunks ahead of the body; each error still comes
    // after every chunk before it, and the workers are stopped and joined before
    // this returns or throws. Throws what the body throws, the file system's errors,
    // regularFilesOnlyText when an entry is no longer a regular file, and malformed
    // payloadSizeChangedText after the last chunk of a file whose size changed since
    // it was hashed, and malformed payloadChangedText at the first chunk read once the
    // file is no longer the one offered (another file at its name, the same size
    // written since, or bytes that do not match their kept digest).
    // With `packetRoom`, each chunk is read straight into its binary packet with that
    // room around it (`packed`, no rawPayload), so its bytes are read once into the
    // buffer they leave from. A chunk read from a file in the state create() hashed
    // it in (its state taken again after each read) carries its kept digest; any
    // other is hashed there, so a chunk's digest always names the bytes it carries. When every chunk has a kept
    // digest, the chunks are read on the caller's thread, with no worker.
    std::int64_t enumerateChunks(const ChunkBody& body,
                                 std::optional<PacketRoom> packetRoom = std::nullopt) const;

    bool operator==(const FileSendOperation&) const = default;
};

} // namespace quandrel

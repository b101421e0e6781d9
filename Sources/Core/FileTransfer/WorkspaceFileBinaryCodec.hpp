#pragma once

// The binary file-chunk frame: "KXF1", a 4-byte big-endian metadata length, the
// metadata as one JSON object, then the raw chunk. Between ends that did not both
// announce the binary form the same chunk travels as JSON with "payload_base64".
// Every frame this codec refuses fails with SecureChannelV1TransportFailure::invalidFrame
// (SecureChannelV1ControlTransport.hpp); metadata that is not JSON fails with the
// JSON reader's error.
//
// Beside it: the free-space check and the streaming SHA-256 of received files, and
// the one-way cancellation token of a file operation.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Files/VolumeSpace.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"
#include "Core/SecureChannelV1/SecureChannelV1OutgoingPacket.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

namespace quandrel {

struct WorkspaceFileBinaryChunk {
    platform::Json metadata; // an object
    Bytes raw;
};

struct WorkspaceFileChunkMetadataView;

// The 14 metadata keys of a chunk as its own sender writes them, held as fields.
struct WorkspaceFileChunkMetadata : WorkspaceOperationHead, FileChunkPlace {
    bool operator==(const WorkspaceFileChunkMetadata&) const = default;

    WorkspaceFileChunkMetadataView view() const;
    platform::Json toJson() const;
    // Exactly what writeJson makes of toJson() in the codec's style (compact, sorted
    // keys, "/" escaped), written without building the object. Throws
    // platform::JsonWriteError for text that is not UTF-8.
    std::string text() const;
    // The fields of a text in exactly that form, with strings of printable ASCII that
    // need no escape and integers of at most 18 digits; none for any other text,
    // however valid, which the general reader then reads.
    static std::optional<WorkspaceFileChunkMetadata> read(std::string_view text);
};

// The same fields over text held elsewhere, so a chunk's metadata is written from
// its frame's fields and read where it lies in a received frame, without copies.
struct WorkspaceFileChunkMetadataView : BasicWorkspaceOperationHead<std::string_view>,
                                        BasicFileChunkPlace<std::string_view> {
    // Over the head and place of a chunk held elsewhere, which must outlast it.
    static WorkspaceFileChunkMetadataView of(const WorkspaceOperationHead& head, const FileChunkPlace& place);

    bool operator==(const WorkspaceFileChunkMetadataView&) const = default;

    WorkspaceFileChunkMetadata owned() const;
    platform::Json toJson() const;
    std::string text() const;
    // As WorkspaceFileChunkMetadata::read; the strings point into `text`.
    static std::optional<WorkspaceFileChunkMetadataView> read(std::string_view text);
};

// A binary frame that passed every check of the codec but the digest's, taken apart
// once: its metadata parsed, its raw bytes hashed where they lie. Held as const once
// made, so the digest stays the digest of the bytes it travels with; later checks of
// the same chunk compare the metadata's "sha256" with it instead of hashing or
// copying again (they may differ: that fails the chunk's transfer, not the frame).
struct WorkspaceFileCheckedPacket {
    Bytes frame;
    // Metadata in its sender's own form is read into `fields` and never built as an
    // object; any other is parsed into `metadata`.
    platform::Json metadata; // an object, or null when `fields` holds the metadata
    std::optional<WorkspaceFileChunkMetadataView> fields; // into `frame`
    std::size_t rawOffset = 0;
    std::string sha256; // lower-case hex of raw()

    ByteView raw() const { return ByteView(frame).subspan(rawOffset); }
};

// The binary file packet as the channel sends it; only this codec makes one.
using WorkspaceFileOutgoingPacket = SecureChannelV1OutgoingPacket;

namespace WorkspaceFileBinaryCodec {

inline constexpr std::string_view capability = "file.chunk.binary.v1";
inline constexpr std::string_view largeFilesCapability = "file.transfer.1gib.v1";
inline constexpr std::size_t maxMetadataBytes = 8'192;
inline constexpr std::size_t maxChunkBytes = 65'536;
inline constexpr std::string_view chunkType = "workspace.file.chunk";

// Starts with "KXF1"; nothing else is checked.
bool isBinary(ByteView bytes);

// A frame of the metadata (written compact with sorted keys) and the raw bytes.
Bytes pack(const platform::Json& metadata, ByteView raw);

// The frame pack() would make, built around raw bytes that `fill` reads straight
// into their place (at most `capacity`; it returns how many it wrote), in a buffer
// from the network layer's pool with the room asked for around the frame. The
// metadata comes from `metadataFor(length, sha256)`, called once before `fill` with
// `expectedLength` (what `fill` will most likely write) and a digest of 64 "0"s,
// and written once: the bytes' own digest takes the zeros' place in its text. Only
// when `fill` writes another length is it called again, with the length and digest
// of what was read. `metadataFor` must make the same object from the same length
// and digest. Throws what `fill` and `metadataFor` throw and what pack() refuses.
WorkspaceFileOutgoingPacket
packInPlace(std::size_t capacity, std::size_t expectedLength, std::size_t roomBefore, std::size_t roomAfter,
            const std::function<std::size_t(std::span<std::uint8_t> into)>& fill,
            const std::function<platform::Json(std::int64_t length, const std::string& sha256)>& metadataFor);
// The same with the chunk's own metadata fields, written without an object; what
// the view points at must last until `metadataFor` is called again or this returns.
// `keptSha256`, when given, is the digest the caller took earlier of the bytes
// `fill` reads: it stands for them, unhashed, when `fill` writes `expectedLength`
// bytes (the peer checks every chunk's digest against its bytes); any other length
// is hashed.
WorkspaceFileOutgoingPacket packInPlace(
    std::size_t capacity, std::size_t expectedLength, std::size_t roomBefore, std::size_t roomAfter,
    const std::function<std::size_t(std::span<std::uint8_t> into)>& fill,
    const std::function<WorkspaceFileChunkMetadataView(std::int64_t length, const std::string& sha256)>&
        metadataFor,
    std::string_view keptSha256 = {});

// Takes a frame apart and checks it: head, metadata length 1 to 8,192, raw part of
// at most 64 KiB, metadata an object without "payload_base64" whose "type",
// "length", "sha256" and owner identifiers match the raw bytes.
WorkspaceFileBinaryChunk unpack(ByteView frame);
// The same checks without copying the raw bytes out; returns the metadata.
platform::Json check(ByteView frame);
// The same checks, keeping the frame with what they found, except that a
// well-formed "sha256" naming other bytes passes: the packet keeps its bytes' own
// digest beside it for the file layer to judge. The raw bytes are hashed once and
// neither copied nor remembered. When the last holder lets go, the frame's
// storage goes back to the network layer's buffer pool.
std::shared_ptr<const WorkspaceFileCheckedPacket> checkPacket(Bytes frame);

// One outgoing payload: anything but a binary frame unchanged; a binary frame
// checked, then unchanged when the binary form is enabled, else rewritten as the
// JSON chunk with "payload_base64" (compact, sorted keys).
Bytes encode(ByteView payload, bool enabled);

// One incoming payload, returned unchanged when acceptable: a binary frame needs
// the binary form enabled and must unpack.
Bytes decode(ByteView payload, bool enabled);

// The metadata of a binary frame, or the object of a JSON payload.
platform::Json metadata(ByteView payload);

} // namespace WorkspaceFileBinaryCodec

// The file errors of a transfer's disk work; callers tell the three apart by `kind`.
class FileTransferFileError : public Error {
public:
    enum class Case {
        fileWriteOutOfSpace, // the volume lacks room for the file plus headroom
        fileReadCorruptFile, // the file is not the announced size
        cancelled,           // the operation was told to stop
    };

    Case kind;

    static FileTransferFileError fileWriteOutOfSpace() {
        return FileTransferFileError(Case::fileWriteOutOfSpace);
    }
    static FileTransferFileError fileReadCorruptFile() {
        return FileTransferFileError(Case::fileReadCorruptFile);
    }
    static FileTransferFileError cancelled() { return FileTransferFileError(Case::cancelled); }

    bool operator==(const FileTransferFileError& other) const { return kind == other.kind; }

private:
    explicit FileTransferFileError(Case kind);
};

namespace FileTransferStreamingHash {

// Room kept free beside every incoming file.
inline constexpr std::uint64_t headroomBytes = 67'108'864;
// One read of the streaming hash.
inline constexpr std::size_t blockBytes = 65'536;

// Returns when the volume holding `location` has at least `bytes` + 64 MiB free;
// fails with fileWriteOutOfSpace for less, for a negative request and for a volume
// that does not report its free space. Errors of asking the volume pass on.
void requireSpace(const std::filesystem::path& location, std::int64_t bytes,
                  const platform::VolumeSpaceProvider& volumes = platform::systemVolumeSpace());

// Lower-case hexadecimal SHA-256 of the file, read 64 KiB at a time. Fails with
// fileReadCorruptFile when the file is not `expectedBytes` long (or that is
// negative), and with `cancelled` when `shouldContinue` answers false or `stop` is
// requested. Open and read errors (platform::FileError) pass on.
std::string sha256Hex(const std::filesystem::path& file, std::int64_t expectedBytes,
                      const std::function<bool()>& shouldContinue, std::stop_token stop = {});
// The same over an open descriptor, read from its current position; `file` only
// names it in errors. The descriptor stays open.
std::string sha256Hex(int fd, const std::filesystem::path& file, std::int64_t expectedBytes,
                      const std::function<bool()>& shouldContinue, std::stop_token stop = {});

} // namespace FileTransferStreamingHash

// A one-way cancellation token shared by a file operation and its background work.
class FileTransferInvalidation {
public:
    FileTransferInvalidation() = default;
    FileTransferInvalidation(const FileTransferInvalidation&) = delete;
    FileTransferInvalidation& operator=(const FileTransferInvalidation&) = delete;

    bool isValid() const;
    void invalidate();
    // Throws FileTransferFileError::cancelled once invalidated.
    void check() const;

private:
    mutable std::mutex mutex_;
    bool invalidated_ = false;
};

} // namespace quandrel

#pragma once

// The file transfer frames, in the order of a transfer: offer, decision, chunks
// with progress, checksum, completion, and the cancel either end may send. Built
// from an owner; read back from JSON with presence and JSON types checked only
// (the feature validator judges the values).

#include "Platform/Core/Bytes.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Core/Protocol/WorkspaceOperationHead.hpp"
#include "Workspace/Features/FeatureWireContracts.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct FileOfferFrame : WorkspaceOperationHead {
    static constexpr std::string_view overflowText = "File sizes overflow the transfer contract.";
    static constexpr std::string_view safetyLimitText = "File offer exceeds the transfer safety limit.";

    std::string senderDeviceID;
    std::vector<FileTransferItem> items; // in transfer order; a chunk's item index points here
    std::int64_t totalBytes = 0;
    std::string manifestSha256;

    FileOfferFrame() = default;
    // Keeps the items in the given order and computes the total and the manifest
    // hash. Throws WorkspaceWireError::malformed: overflowText for a
    // negative size or a sum past 64 bits (checked first), safetyLimitText for no
    // items, more than 16, or a total above 1 GiB.
    FileOfferFrame(const OperationOwner& owner, std::string senderDeviceID,
                             std::vector<FileTransferItem> items);

    bool operator==(const FileOfferFrame&) const = default;
    platform::Json toJson() const;
    static FileOfferFrame fromJson(const platform::Json& json); // throws JsonReadError
};

struct FileDecisionFrame : WorkspaceOperationHead {
    bool accepted = false;
    std::string message;
    std::optional<std::string> reasonCode;

    FileDecisionFrame() = default;
    FileDecisionFrame(const OperationOwner& owner, bool accepted, std::string message,
                                std::optional<std::string> reasonCode);

    bool operator==(const FileDecisionFrame&) const = default;
    platform::Json toJson() const;
    static FileDecisionFrame fromJson(const platform::Json& json);
};

// One piece of one file. The bytes travel either as base64 text in
// "payload_base64" or, inside this process, as `rawPayload` (a chunk built for
// sending, or one that arrived as a binary packet); equality includes the raw bytes.
struct FileChunkFrame : WorkspaceOperationHead, FileChunkPlace {
    static constexpr std::string_view invalidPayloadText = "File payload is invalid.";

    std::string payloadBase64;       // empty when the bytes are held in rawPayload or packet
    std::optional<Bytes> rawPayload; // never a JSON key
    // A chunk received as a checked binary packet keeps the packet in place of
    // rawPayload: its bytes are never copied, and their digest was taken from them
    // once (the packet cannot change). Never a JSON key.
    std::shared_ptr<const WorkspaceFileCheckedPacket> packet;
    // A chunk read straight into the binary packet it is sent as keeps that packet
    // in place of rawPayload: its bytes lie in the buffer they are sealed in. Never
    // a JSON key.
    std::optional<WorkspaceFileOutgoingPacket> packed;

    FileChunkFrame() = default;
    // Keeps the payload as raw bytes (no base64 is made) with its length and
    // digest; applies no limit.
    FileChunkFrame(const OperationOwner& owner, std::int64_t itemIndex,
                             std::int64_t chunkIndex, std::int64_t offset, std::int64_t totalChunks,
                             Bytes payload);

    // The raw bytes, else the decoded "payload_base64"; absent when that is not valid base64.
    std::optional<Bytes> payload() const;
    // The packet's bytes, else the raw bytes, without a copy; absent for a base64 payload.
    std::optional<ByteView> rawView() const;
    // Whether the bytes (packet or raw) have exactly this "sha256" text's digest, letter
    // case aside; a packet answers from the digest taken of its bytes. False without
    // packet or raw bytes.
    bool rawMatchesSha256() const;

    // The chunk as a "KXF1" binary packet: its 14 metadata keys (never
    // "payload_base64") in sorted-key JSON, then the raw bytes. Throws
    // WorkspaceWireError::malformed(invalidPayloadText) when there are no raw
    // bytes and "payload_base64" is not valid base64, and the codec's
    // SecureChannelV1TransportFailure::invalidFrame when the packet breaks its rules
    // (more than 64 KiB, length or digest not matching, a blank identifier).
    Bytes binaryPacket() const;
    // A chunk received as a binary packet: the packet's metadata with an empty
    // "payload_base64", and its bytes as the raw payload. Throws the codec's errors
    // and JsonReadError.
    static FileChunkFrame fromBinaryPacket(ByteView packet);
    // The same from a packet the codec checked, kept as `packet`: nothing parsed,
    // hashed or copied again. Throws JsonReadError.
    static FileChunkFrame
    fromCheckedPacket(std::shared_ptr<const WorkspaceFileCheckedPacket> packet);
    // A chunk read by `read` (at most 64 KiB into the span it is given; it returns
    // how many bytes it wrote) straight into its binary packet, with the room asked
    // for around the packet: the same fields and packet as the raw-bytes
    // constructor and binaryPacket() give, held in `packed`. `expectedLength` is what
    // `read` will most likely give. `keptSha256`, when given, is the digest taken
    // earlier of the `expectedLength` bytes at this place: the chunk carries it
    // unhashed when `read` gives that length.
    static FileChunkFrame
    readIntoPacket(const OperationOwner& owner, std::int64_t itemIndex, std::int64_t chunkIndex,
                   std::int64_t offset, std::int64_t totalChunks, std::size_t expectedLength,
                   std::size_t roomBefore, std::size_t roomAfter,
                   const std::function<std::size_t(std::span<std::uint8_t> into)>& read,
                   std::string_view keptSha256 = {});

    bool operator==(const FileChunkFrame&) const = default;
    // "payload_base64" holds the base64 of the raw bytes when there are any.
    platform::Json toJson() const;
    // A decoded chunk has no raw bytes.
    static FileChunkFrame fromJson(const platform::Json& json);

private:
    // The binary packet's 14 metadata keys.
    // Over this frame's own strings: it lasts as long as they stay as they are.
    WorkspaceFileChunkMetadataView binaryMetadata() const;
};

struct FileProgressFrame : WorkspaceOperationHead {
    std::int64_t bytesSent = 0;
    std::int64_t totalBytes = 0;
    double percent = 0;

    FileProgressFrame() = default;
    // percent = bytesSent * 100 / totalBytes, neither rounded nor clamped; 100 for a total of 0.
    FileProgressFrame(const OperationOwner& owner, std::int64_t bytesSent,
                                std::int64_t totalBytes);

    bool operator==(const FileProgressFrame&) const = default;
    platform::Json toJson() const; // throws JsonWriteError for a non-finite percent
    static FileProgressFrame fromJson(const platform::Json& json);
};

struct FileChecksumFrame : WorkspaceOperationHead {
    std::string manifestSha256;
    bool verified = false;
    std::int64_t verifiedBytes = 0;
    std::string message;
    // Why a failed check failed (FileEndReason), so the sender can say so;
    // absent on success and from peers that do not tell.
    std::optional<std::string> reasonCode;

    FileChecksumFrame() = default;
    FileChecksumFrame(const OperationOwner& owner, std::string manifestSha256,
                                bool verified, std::int64_t verifiedBytes, std::string message);

    bool operator==(const FileChecksumFrame&) const = default;
    platform::Json toJson() const;
    static FileChecksumFrame fromJson(const platform::Json& json);
};

struct FileCompleteFrame : WorkspaceOperationHead {
    std::string manifestSha256;
    std::int64_t fileCount = 0;
    std::int64_t totalBytes = 0;
    std::vector<std::string> savedFileNames; // in item order
    std::string message;

    FileCompleteFrame() = default;
    FileCompleteFrame(const OperationOwner& owner, std::string manifestSha256,
                                std::int64_t fileCount, std::int64_t totalBytes,
                                std::vector<std::string> savedFileNames, std::string message);

    bool operator==(const FileCompleteFrame&) const = default;
    platform::Json toJson() const;
    static FileCompleteFrame fromJson(const platform::Json& json);
};

struct FileCancelFrame : WorkspaceOperationHead {
    std::string reason;
    // What made a send break off (FileEndReason), so the receiver can say
    // so; absent otherwise and from peers that do not tell.
    std::optional<std::string> reasonCode;

    FileCancelFrame() = default;
    FileCancelFrame(const OperationOwner& owner, std::string reason);

    bool operator==(const FileCancelFrame&) const = default;
    platform::Json toJson() const;
    static FileCancelFrame fromJson(const platform::Json& json);
};

static_assert(OperationFrame<FileOfferFrame>);
static_assert(OperationFrame<FileDecisionFrame>);
static_assert(OperationFrame<FileChunkFrame>);
static_assert(OperationFrame<FileProgressFrame>);
static_assert(OperationFrame<FileChecksumFrame>);
static_assert(OperationFrame<FileCompleteFrame>);
static_assert(OperationFrame<FileCancelFrame>);

} // namespace quandrel

#include "Workspace/Features/FeatureWireContracts+Files.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/WorkspaceFileBinaryCodec.hpp"
#include "Workspace/Features/FeatureWireContracts+ContentRules.hpp"
#include "Workspace/Features/FeatureWireContracts+Fields.hpp"

namespace quandrel {

namespace {

using featurewire::field;
using featurewire::frameFields;
namespace Contract = FeatureWireContract;

const auto offerFields = frameFields<FileOfferFrame>(
    field("sender_device_id", &FileOfferFrame::senderDeviceID),
    field("items", &FileOfferFrame::items),
    field("total_bytes", &FileOfferFrame::totalBytes),
    field("manifest_sha256", &FileOfferFrame::manifestSha256));

const auto decisionFields =
    frameFields<FileDecisionFrame>(field("accepted", &FileDecisionFrame::accepted),
                                             field("message", &FileDecisionFrame::message),
                                             field("reason_code", &FileDecisionFrame::reasonCode));

const auto chunkFields = std::tuple_cat(
    frameFields<FileChunkFrame>(), wirefields::fileChunkPlaceFields<FileChunkFrame>(),
    std::make_tuple(field("payload_base64", &FileChunkFrame::payloadBase64)));

const auto progressFields =
    frameFields<FileProgressFrame>(field("bytes_sent", &FileProgressFrame::bytesSent),
                                             field("total_bytes", &FileProgressFrame::totalBytes),
                                             field("percent", &FileProgressFrame::percent));

const auto checksumFields = frameFields<FileChecksumFrame>(
    field("manifest_sha256", &FileChecksumFrame::manifestSha256),
    field("verified", &FileChecksumFrame::verified),
    field("verified_bytes", &FileChecksumFrame::verifiedBytes),
    field("message", &FileChecksumFrame::message),
    field("reason_code", &FileChecksumFrame::reasonCode));

const auto completeFields = frameFields<FileCompleteFrame>(
    field("manifest_sha256", &FileCompleteFrame::manifestSha256),
    field("file_count", &FileCompleteFrame::fileCount),
    field("total_bytes", &FileCompleteFrame::totalBytes),
    field("saved_file_names", &FileCompleteFrame::savedFileNames),
    field("message", &FileCompleteFrame::message));

const auto cancelFields =
    frameFields<FileCancelFrame>(field("reason", &FileCancelFrame::reason),
                                           field("reason_code", &FileCancelFrame::reasonCode));

} // namespace

// ---- Offer ----

FileOfferFrame::FileOfferFrame(const OperationOwner& owner,
                                                   std::string senderDeviceID_,
                                                   std::vector<FileTransferItem> items_) {
    const auto sum = FeatureWireValidator::totalBytes(items_);
    if (!sum) {
        throw WorkspaceWireError::malformed(std::string(overflowText));
    }
    const auto count = static_cast<std::int64_t>(items_.size());
    if (count == 0 || count > Contract::maxFileCount || *sum > Contract::maxTransferBytes) {
        throw WorkspaceWireError::malformed(std::string(safetyLimitText));
    }
    featurewire::fillOwner(*this, Contract::fileOfferType, owner);
    senderDeviceID = std::move(senderDeviceID_);
    manifestSha256 = FeatureWireValidator::manifestHash(items_);
    items = std::move(items_);
    totalBytes = *sum;
}

QUANDREL_FEATURE_FRAME_JSON(FileOfferFrame, offerFields)

// ---- Decision ----

FileDecisionFrame::FileDecisionFrame(const OperationOwner& owner,
                                                         bool accepted_, std::string message_,
                                                         std::optional<std::string> reasonCode_)
    : accepted(accepted_), message(std::move(message_)), reasonCode(std::move(reasonCode_)) {
    featurewire::fillOwner(*this, Contract::fileDecisionType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(FileDecisionFrame, decisionFields)

// ---- Chunk ----

FileChunkFrame::FileChunkFrame(const OperationOwner& owner,
                                                   std::int64_t itemIndex_, std::int64_t chunkIndex_,
                                                   std::int64_t offset_, std::int64_t totalChunks_,
                                                   Bytes payload_)
    : FileChunkPlace{itemIndex_,   chunkIndex_,
                     offset_,      static_cast<std::int64_t>(payload_.size()),
                     totalChunks_, FileTransferChunkValidator::sha256Hex(payload_)},
      rawPayload(std::move(payload_)) {
    featurewire::fillOwner(*this, Contract::fileChunkType, owner);
}

std::optional<Bytes> FileChunkFrame::payload() const {
    if (packet || packed) {
        const auto raw = *rawView();
        return Bytes(raw.begin(), raw.end());
    }
    if (rawPayload) {
        return rawPayload;
    }
    return platform::base64Decode(payloadBase64);
}

std::optional<ByteView> FileChunkFrame::rawView() const {
    if (packet) {
        return packet->raw();
    }
    if (packed) {
        return packed->raw();
    }
    if (rawPayload) {
        return ByteView(*rawPayload);
    }
    return std::nullopt;
}

bool FileChunkFrame::rawMatchesSha256() const {
    if (packet) {
        if (packet->sha256.size() != sha256.size()) {
            return false;
        }
        for (std::size_t i = 0; i < sha256.size(); ++i) {
            const char c = sha256[i];
            if (((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c) != packet->sha256[i]) {
                return false;
            }
        }
        return true;
    }
    const auto raw = rawView();
    return raw && FileTransferChunkValidator::sha256HexMatches(*raw, sha256);
}

platform::Json FileChunkFrame::toJson() const {
    platform::Json json = wirefields::encodeRecord(*this, chunkFields);
    if (const auto raw = rawView()) {
        json["payload_base64"] = platform::base64Encode(*raw);
    }
    return json;
}

FileChunkFrame FileChunkFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<FileChunkFrame>(json, chunkFields);
}

WorkspaceFileChunkMetadataView FileChunkFrame::binaryMetadata() const {
    return WorkspaceFileChunkMetadataView::of(*this, *this);
}

Bytes FileChunkFrame::binaryPacket() const {
    if (packed) {
        const auto frame = packed->frame();
        return Bytes(frame.begin(), frame.end());
    }
    const auto metadata = binaryMetadata().toJson();
    if (const auto raw = rawView()) {
        return WorkspaceFileBinaryCodec::pack(metadata, *raw);
    }
    const auto decoded = platform::base64Decode(payloadBase64);
    if (!decoded) {
        throw WorkspaceWireError::malformed(std::string(invalidPayloadText));
    }
    return WorkspaceFileBinaryCodec::pack(metadata, *decoded);
}

FileChunkFrame FileChunkFrame::fromBinaryPacket(ByteView packet) {
    auto chunk = WorkspaceFileBinaryCodec::unpack(packet);
    chunk.metadata["payload_base64"] = "";
    auto frame = fromJson(chunk.metadata);
    frame.rawPayload = std::move(chunk.raw);
    return frame;
}

FileChunkFrame
FileChunkFrame::fromCheckedPacket(std::shared_ptr<const WorkspaceFileCheckedPacket> checked) {
    if (const auto& fields = checked->fields) {
        // What the general reader gives for the same fields, without an object between.
        auto owned = fields->owned();
        FileChunkFrame frame;
        static_cast<WorkspaceOperationHead&>(frame) = std::move(static_cast<WorkspaceOperationHead&>(owned));
        static_cast<FileChunkPlace&>(frame) = std::move(static_cast<FileChunkPlace&>(owned));
        frame.packet = std::move(checked);
        return frame;
    }
    platform::Json metadata = checked->metadata; // a few short fields, not the bytes
    metadata["payload_base64"] = "";
    auto frame = fromJson(metadata);
    frame.packet = std::move(checked);
    return frame;
}

FileChunkFrame FileChunkFrame::readIntoPacket(
    const OperationOwner& owner, std::int64_t itemIndex, std::int64_t chunkIndex,
    std::int64_t offset, std::int64_t totalChunks, std::size_t expectedLength, std::size_t roomBefore,
    std::size_t roomAfter, const std::function<std::size_t(std::span<std::uint8_t>)>& read,
    std::string_view keptSha256) {
    FileChunkFrame frame;
    featurewire::fillOwner(frame, Contract::fileChunkType, owner);
    frame.itemIndex = itemIndex;
    frame.chunkIndex = chunkIndex;
    frame.offset = offset;
    frame.totalChunks = totalChunks;
    frame.packed = WorkspaceFileBinaryCodec::packInPlace(
        static_cast<std::size_t>(Contract::chunkBytes), expectedLength, roomBefore, roomAfter, read,
        [&frame](std::int64_t length, const std::string& sha256) {
            frame.length = length;
            frame.sha256 = sha256;
            return frame.binaryMetadata();
        },
        keptSha256);
    // What was read, whichever metadata the packet was made with.
    frame.length = static_cast<std::int64_t>(frame.packed->raw().size());
    frame.sha256 = frame.packed->sha256();
    return frame;
}

// ---- Progress ----

FileProgressFrame::FileProgressFrame(const OperationOwner& owner,
                                                         std::int64_t bytesSent_, std::int64_t totalBytes_)
    : bytesSent(bytesSent_), totalBytes(totalBytes_),
      percent(totalBytes_ == 0 ? 100.0
                               : static_cast<double>(bytesSent_) * 100.0 / static_cast<double>(totalBytes_)) {
    featurewire::fillOwner(*this, Contract::fileProgressType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(FileProgressFrame, progressFields)

// ---- Checksum ----

FileChecksumFrame::FileChecksumFrame(const OperationOwner& owner,
                                                         std::string manifestSha256_, bool verified_,
                                                         std::int64_t verifiedBytes_, std::string message_)
    : manifestSha256(std::move(manifestSha256_)), verified(verified_), verifiedBytes(verifiedBytes_),
      message(std::move(message_)) {
    featurewire::fillOwner(*this, Contract::fileChecksumType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(FileChecksumFrame, checksumFields)

// ---- Complete ----

FileCompleteFrame::FileCompleteFrame(const OperationOwner& owner,
                                                         std::string manifestSha256_, std::int64_t fileCount_,
                                                         std::int64_t totalBytes_,
                                                         std::vector<std::string> savedFileNames_,
                                                         std::string message_)
    : manifestSha256(std::move(manifestSha256_)), fileCount(fileCount_), totalBytes(totalBytes_),
      savedFileNames(std::move(savedFileNames_)), message(std::move(message_)) {
    featurewire::fillOwner(*this, Contract::fileCompleteType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(FileCompleteFrame, completeFields)

// ---- Cancel ----

FileCancelFrame::FileCancelFrame(const OperationOwner& owner,
                                                     std::string reason_)
    : reason(std::move(reason_)) {
    featurewire::fillOwner(*this, Contract::fileCancelType, owner);
}

QUANDREL_FEATURE_FRAME_JSON(FileCancelFrame, cancelFields)

} // namespace quandrel

#include "Core/Clipboard/ClipboardImageTransfer.hpp"

#include "Core/Clipboard/ClipboardImageTransfer+HeadFields.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

namespace quandrel {

namespace {

using wirefields::field;

const auto progressFields = wirefields::operationFrameFields<ClipboardImageProgressFrame>(
    field("bytes_sent", &ClipboardImageProgressFrame::bytesSent),
    field("total_bytes", &ClipboardImageProgressFrame::totalBytes),
    field("percent", &ClipboardImageProgressFrame::percent));

const auto previewFields = std::make_tuple(field("format", &ClipboardImagePreview::format),
                                           field("byte_length", &ClipboardImagePreview::byteLength),
                                           field("sha256", &ClipboardImagePreview::sha256),
                                           field("payload_base64", &ClipboardImagePreview::payloadBase64),
                                           field("pixel_width", &ClipboardImagePreview::pixelWidth),
                                           field("pixel_height", &ClipboardImagePreview::pixelHeight));

const auto offerFields = wirefields::operationFrameFields<ClipboardImageOfferFrame>(
    field("sender_device_id", &ClipboardImageOfferFrame::senderDeviceID),
    field("format", &ClipboardImageOfferFrame::format),
    field("byte_length", &ClipboardImageOfferFrame::byteLength),
    field("sha256", &ClipboardImageOfferFrame::sha256),
    field("pixel_width", &ClipboardImageOfferFrame::pixelWidth),
    field("pixel_height", &ClipboardImageOfferFrame::pixelHeight),
    field("preview", &ClipboardImageOfferFrame::preview));

const auto decisionFields = wirefields::operationFrameFields<ClipboardImageDecisionFrame>(
    field("accepted", &ClipboardImageDecisionFrame::accepted),
    field("reason", &ClipboardImageDecisionFrame::reason),
    field("message", &ClipboardImageDecisionFrame::message),
    field("reason_code", &ClipboardImageDecisionFrame::reasonCode));

const auto chunkFields = wirefields::operationFrameFields<ClipboardImageChunkFrame>(
    field("chunk_index", &ClipboardImageChunkFrame::chunkIndex),
    field("offset", &ClipboardImageChunkFrame::offset), field("length", &ClipboardImageChunkFrame::length),
    field("total_chunks", &ClipboardImageChunkFrame::totalChunks),
    field("sha256", &ClipboardImageChunkFrame::sha256),
    field("payload_base64", &ClipboardImageChunkFrame::payloadBase64));

const auto stateFields = wirefields::operationFrameFields<ClipboardImageStateFrame>(
    field("state", &ClipboardImageStateFrame::state), field("reason", &ClipboardImageStateFrame::reason),
    field("message", &ClipboardImageStateFrame::message),
    field("reason_code", &ClipboardImageStateFrame::reasonCode));

const auto cancelFields = wirefields::operationFrameFields<ClipboardImageCancelFrame>(
    field("reason", &ClipboardImageCancelFrame::reason));

[[noreturn]] void malformed(std::string message) {
    throw ClipboardImageError::malformed(std::move(message));
}

bool isBlank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

template <class Frame> ClipboardImageOperationOwner ownerOf(const Frame& frame) {
    return ClipboardImageOperationOwner(frame.requestID, frame.hostDeviceID, frame.clientDeviceID,
                                        frame.sessionID, frame.connectionInstanceID, frame.operationID);
}

constexpr std::string_view sha256RequiredText = "A 64-character SHA-256 hex value is required.";

} // namespace

ClipboardImageError::ClipboardImageError(Case c, std::string reason, std::string text)
    : Error(text), kind(c), refusalReason(std::move(reason)), message(std::move(text)) {}

ClipboardImageError ClipboardImageError::refused(std::string reason, std::string message) {
    return ClipboardImageError(Case::refused, std::move(reason), std::move(message));
}

ClipboardImageError ClipboardImageError::malformed(std::string message) {
    return ClipboardImageError(Case::malformed, {}, std::move(message));
}

std::string ClipboardImageError::reason() const {
    return kind == Case::refused ? refusalReason : std::string(ClipboardImageContract::transferFailedReason);
}

platform::Json ClipboardImageProgressFrame::toJson() const {
    return wirefields::encodeRecord(*this, progressFields);
}

ClipboardImageProgressFrame ClipboardImageProgressFrame::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<ClipboardImageProgressFrame>(json, progressFields);
}

#define QUANDREL_IMAGE_RECORD_JSON(Record, fields)                                                           \
    platform::Json Record::toJson() const {                                                                  \
        return wirefields::encodeRecord(*this, fields);                                                      \
    }                                                                                                        \
    Record Record::fromJson(const platform::Json& json) {                                                    \
        return wirefields::decodeRecord<Record>(json, fields);                                               \
    }

QUANDREL_IMAGE_RECORD_JSON(ClipboardImagePreview, previewFields)
QUANDREL_IMAGE_RECORD_JSON(ClipboardImageOfferFrame, offerFields)
QUANDREL_IMAGE_RECORD_JSON(ClipboardImageDecisionFrame, decisionFields)
QUANDREL_IMAGE_RECORD_JSON(ClipboardImageChunkFrame, chunkFields)
QUANDREL_IMAGE_RECORD_JSON(ClipboardImageStateFrame, stateFields)
QUANDREL_IMAGE_RECORD_JSON(ClipboardImageCancelFrame, cancelFields)

#undef QUANDREL_IMAGE_RECORD_JSON

namespace ClipboardImageContract {

bool isSupportedFormat(std::string_view format) noexcept {
    return format == pngFormat || format == jpegFormat;
}

bool canDecode(std::string_view format) noexcept {
    return format == pngFormat;
}

} // namespace ClipboardImageContract

ClipboardImageOperationOwner::ClipboardImageOperationOwner(std::string requestID_, std::string hostDeviceID_,
                                                           std::string clientDeviceID_,
                                                           std::string sessionID_,
                                                           std::string connectionInstanceID_,
                                                           std::string operationID_)
    : requestID(std::move(requestID_)), hostDeviceID(std::move(hostDeviceID_)),
      clientDeviceID(std::move(clientDeviceID_)), sessionID(std::move(sessionID_)),
      connectionInstanceID(std::move(connectionInstanceID_)), operationID(std::move(operationID_)) {}

ClipboardImageOperationOwner::ClipboardImageOperationOwner(const ClipboardImageOfferFrame& offer)
    : ClipboardImageOperationOwner(ownerOf(offer)) {}
ClipboardImageOperationOwner::ClipboardImageOperationOwner(const ClipboardImageDecisionFrame& decision)
    : ClipboardImageOperationOwner(ownerOf(decision)) {}
ClipboardImageOperationOwner::ClipboardImageOperationOwner(const ClipboardImageStateFrame& state)
    : ClipboardImageOperationOwner(ownerOf(state)) {}
ClipboardImageOperationOwner::ClipboardImageOperationOwner(const ClipboardImageCancelFrame& cancel)
    : ClipboardImageOperationOwner(ownerOf(cancel)) {}

ClipboardImageProgressFrame::ClipboardImageProgressFrame(const ClipboardImageOperationOwner& owner,
                                                         std::int64_t bytesSent_, std::int64_t totalBytes_)
    : totalBytes(totalBytes_) {
    fillClipboardFrameHead(*this, ClipboardImageContract::progressType, owner);
    const std::int64_t sent = std::min(bytesSent_, totalBytes_);
    bytesSent = sent < 1 ? 0 : sent;
    percent =
        totalBytes == 0 ? 100.0 : (static_cast<double>(bytesSent) * 100.0) / static_cast<double>(totalBytes);
}

ClipboardImagePreview::ClipboardImagePreview(std::string format_, std::int64_t byteLength_,
                                             std::string sha256_, std::string payloadBase64_,
                                             std::int64_t pixelWidth_, std::int64_t pixelHeight_)
    : format(std::move(format_)), byteLength(byteLength_), sha256(std::move(sha256_)),
      payloadBase64(std::move(payloadBase64_)), pixelWidth(pixelWidth_), pixelHeight(pixelHeight_) {}

ClipboardImageOfferFrame::ClipboardImageOfferFrame(const ClipboardImageOperationOwner& owner,
                                                   std::string senderDeviceID_, std::string format_,
                                                   ByteView image, std::int64_t pixelWidth_,
                                                   std::int64_t pixelHeight_, ClipboardImagePreview preview_)
    : senderDeviceID(std::move(senderDeviceID_)), format(std::move(format_)),
      byteLength(static_cast<std::int64_t>(image.size())),
      sha256(FileTransferChunkValidator::sha256Hex(image)), pixelWidth(pixelWidth_),
      pixelHeight(pixelHeight_), preview(std::move(preview_)) {
    fillClipboardFrameHead(*this, ClipboardImageContract::offerType, owner);
}

ClipboardImageDecisionFrame::ClipboardImageDecisionFrame(const ClipboardImageOperationOwner& owner,
                                                         bool accepted_, std::string reason_,
                                                         std::string message_,
                                                         std::optional<std::string> reasonCode_)
    : accepted(accepted_), reason(std::move(reason_)), message(std::move(message_)),
      reasonCode(std::move(reasonCode_)) {
    fillClipboardFrameHead(*this, ClipboardImageContract::decisionType, owner);
}

ClipboardImageChunkFrame::ClipboardImageChunkFrame(const ClipboardImageOperationOwner& owner,
                                                   std::int64_t chunkIndex_, std::int64_t offset_,
                                                   std::int64_t totalChunks_, ByteView payload)
    : chunkIndex(chunkIndex_), offset(offset_), length(static_cast<std::int64_t>(payload.size())),
      totalChunks(totalChunks_), sha256(FileTransferChunkValidator::sha256Hex(payload)),
      payloadBase64(platform::base64Encode(payload)) {
    fillClipboardFrameHead(*this, ClipboardImageContract::chunkType, owner);
}

ClipboardImageStateFrame::ClipboardImageStateFrame(const ClipboardImageOperationOwner& owner,
                                                   std::string state_, std::string reason_,
                                                   std::string message_,
                                                   std::optional<std::string> reasonCode_)
    : state(std::move(state_)), reason(std::move(reason_)), message(std::move(message_)),
      reasonCode(std::move(reasonCode_)) {
    fillClipboardFrameHead(*this, ClipboardImageContract::stateType, owner);
}

ClipboardImageCancelFrame::ClipboardImageCancelFrame(const ClipboardImageOperationOwner& owner,
                                                     std::string reason_)
    : reason(std::move(reason_)) {
    fillClipboardFrameHead(*this, ClipboardImageContract::cancelType, owner);
}

namespace ClipboardImageValidator {

namespace C = ClipboardImageContract;

void requirePixel(std::int64_t value, std::int64_t maximum) {
    if (value < 1 || value > maximum) {
        malformed("Pixel dimension must be 1 to " + platform::decimal(maximum) + ".");
    }
}

Bytes inlinePayload(std::string_view base64, std::int64_t byteLength, std::string_view sha256,
                    std::int64_t maximum) {
    if (byteLength < 1 || byteLength > maximum) {
        malformed("Inline payload byte length is out of range.");
    }
    auto bytes = platform::base64Decode(base64);
    if (!bytes) {
        malformed("Inline payload is not valid base64.");
    }
    if (static_cast<std::int64_t>(bytes->size()) != byteLength) {
        malformed("Inline payload byte length does not match decoded content.");
    }
    if (!FileTransferReceiverValidator::isSha256Hex(sha256)) {
        malformed(std::string(sha256RequiredText));
    }
    if (!FileTransferChunkValidator::sha256HexMatches(*bytes, sha256)) {
        malformed("Inline payload checksum does not match decoded content.");
    }
    return std::move(*bytes);
}

void validate(const ClipboardImagePreview& preview) {
    if (preview.format != C::pngFormat) {
        malformed("The image Clipboard preview thumbnail must be image/png.");
    }
    if (preview.byteLength < 1 || preview.byteLength > C::maxPreviewBytes) {
        malformed("An image Clipboard preview must carry 1 to 64 KiB.");
    }
    requirePixel(preview.pixelWidth, C::maxPreviewPixels);
    requirePixel(preview.pixelHeight, C::maxPreviewPixels);
    (void)inlinePayload(preview.payloadBase64, preview.byteLength, preview.sha256, C::maxPreviewBytes);
}

void validate(const ClipboardImageOfferFrame& offer) {
    if (offer.senderDeviceID != offer.hostDeviceID && offer.senderDeviceID != offer.clientDeviceID) {
        malformed("Image Clipboard sender must be one Workspace participant.");
    }
    if (!C::isSupportedFormat(offer.format)) {
        malformed("Unsupported image Clipboard format '" + offer.format + "'.");
    }
    if (offer.byteLength < 1 || offer.byteLength > C::maxImageBytes) {
        malformed("An image Clipboard offer must carry 1 to 32 MiB.");
    }
    if (!FileTransferReceiverValidator::isSha256Hex(offer.sha256)) {
        malformed(std::string(sha256RequiredText));
    }
    requirePixel(offer.pixelWidth, C::maxPixelDimension);
    requirePixel(offer.pixelHeight, C::maxPixelDimension);
    validate(offer.preview);
}

void validate(const ClipboardImageDecisionFrame& decision) {
    if (isBlank(decision.message)) {
        malformed("An image Clipboard decision must carry a message.");
    }
    static constexpr std::array reasons = {C::acceptedReason, C::declinedReason, C::unsupportedFormatReason,
                                           C::tooLargeReason, C::busyReason,     C::permissionRequiredReason};
    if (std::find(reasons.begin(), reasons.end(), decision.reason) == reasons.end()) {
        malformed("Unsupported image Clipboard decision reason '" + decision.reason + "'.");
    }
    if (decision.accepted != (decision.reason == C::acceptedReason)) {
        malformed("Image Clipboard decision reason must agree with accepted.");
    }
}

Bytes validate(const ClipboardImageChunkFrame& chunk) {
    if (chunk.chunkIndex < 0 || chunk.totalChunks < 1 || chunk.totalChunks > C::maxChunks ||
        chunk.chunkIndex >= chunk.totalChunks) {
        malformed("Image Clipboard chunk index is out of range.");
    }
    if (chunk.length < 1 || chunk.length > C::maxChunkBytes) {
        malformed("An image Clipboard chunk must carry 1 to 64 KiB.");
    }
    // length is at most 64 KiB here, so the subtraction cannot overflow.
    if (chunk.offset < 0 || chunk.offset > C::maxImageBytes - chunk.length) {
        malformed("Image Clipboard chunk offset is out of range.");
    }
    return inlinePayload(chunk.payloadBase64, chunk.length, chunk.sha256, C::maxChunkBytes);
}

void validate(const ClipboardImageProgressFrame& progress) {
    // Written so that NaN fails every comparison.
    const bool percentInRange = progress.percent >= 0.0 && progress.percent <= 100.0;
    if (progress.totalBytes < 1 || progress.totalBytes > C::maxImageBytes || progress.bytesSent < 0 ||
        progress.bytesSent > progress.totalBytes || !percentInRange) {
        malformed("Image Clipboard progress is out of range.");
    }
}

void validate(const ClipboardImageStateFrame& state) {
    if (isBlank(state.message)) {
        malformed("An image Clipboard state must carry a message.");
    }
    std::vector<std::string_view> allowed;
    if (state.state == C::appliedState) {
        allowed = {C::appliedReason};
    } else if (state.state == C::declinedState) {
        allowed = {C::declinedReason};
    } else if (state.state == C::failedState) {
        allowed = {C::checksumMismatchReason, C::decodeFailedReason,      C::transferFailedReason,
                   C::cancelledReason,        C::unsupportedFormatReason, C::tooLargeReason};
    } else {
        malformed("Unsupported image Clipboard state '" + state.state + "'.");
    }
    if (std::find(allowed.begin(), allowed.end(), state.reason) == allowed.end()) {
        malformed("Image Clipboard state '" + state.state + "' cannot report reason '" + state.reason + "'.");
    }
}

void validate(const ClipboardImageCancelFrame& cancel) {
    if (isBlank(cancel.reason)) {
        malformed("An image Clipboard cancel must carry a reason.");
    }
}

} // namespace ClipboardImageValidator

} // namespace quandrel

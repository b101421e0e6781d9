#include "QuandrelApple/Clipboard/ClipboardImageTransfer.hpp"

#include "QuandrelApple/Protocol/ProtocolModels+Fields.hpp"

#include <tuple>

namespace quandrel {

namespace {

using wirefields::field;

const auto progressFields =
    std::make_tuple(field("type", &ClipboardImageProgressFrame::type),
                    field("protocol_version", &ClipboardImageProgressFrame::protocolVersion),
                    field("request_id", &ClipboardImageProgressFrame::requestID),
                    field("host_device_id", &ClipboardImageProgressFrame::hostDeviceID),
                    field("client_device_id", &ClipboardImageProgressFrame::clientDeviceID),
                    field("session_id", &ClipboardImageProgressFrame::sessionID),
                    field("connection_instance_id", &ClipboardImageProgressFrame::connectionInstanceID),
                    field("operation_id", &ClipboardImageProgressFrame::operationID),
                    field("bytes_sent", &ClipboardImageProgressFrame::bytesSent),
                    field("total_bytes", &ClipboardImageProgressFrame::totalBytes),
                    field("percent", &ClipboardImageProgressFrame::percent));

// The eight owner fields every image frame begins with, then the frame's own.
template <class Frame, class... Own> auto imageFields(Own... own) {
    return std::tuple_cat(
        std::make_tuple(field("type", &Frame::type), field("protocol_version", &Frame::protocolVersion),
                        field("request_id", &Frame::requestID), field("host_device_id", &Frame::hostDeviceID),
                        field("client_device_id", &Frame::clientDeviceID),
                        field("session_id", &Frame::sessionID),
                        field("connection_instance_id", &Frame::connectionInstanceID),
                        field("operation_id", &Frame::operationID)),
        std::make_tuple(own...));
}

const auto previewFields = std::make_tuple(field("format", &ClipboardImagePreview::format),
                                           field("byte_length", &ClipboardImagePreview::byteLength),
                                           field("sha256", &ClipboardImagePreview::sha256),
                                           field("payload_base64", &ClipboardImagePreview::payloadBase64),
                                           field("pixel_width", &ClipboardImagePreview::pixelWidth),
                                           field("pixel_height", &ClipboardImagePreview::pixelHeight));

const auto offerFields = imageFields<ClipboardImageOfferFrame>(
    field("sender_device_id", &ClipboardImageOfferFrame::senderDeviceID),
    field("format", &ClipboardImageOfferFrame::format),
    field("byte_length", &ClipboardImageOfferFrame::byteLength),
    field("sha256", &ClipboardImageOfferFrame::sha256),
    field("pixel_width", &ClipboardImageOfferFrame::pixelWidth),
    field("pixel_height", &ClipboardImageOfferFrame::pixelHeight),
    field("preview", &ClipboardImageOfferFrame::preview));

const auto decisionFields =
    imageFields<ClipboardImageDecisionFrame>(field("accepted", &ClipboardImageDecisionFrame::accepted),
                                             field("reason", &ClipboardImageDecisionFrame::reason),
                                             field("message", &ClipboardImageDecisionFrame::message),
                                             field("reason_code", &ClipboardImageDecisionFrame::reasonCode));

const auto chunkFields = imageFields<ClipboardImageChunkFrame>(
    field("chunk_index", &ClipboardImageChunkFrame::chunkIndex),
    field("offset", &ClipboardImageChunkFrame::offset), field("length", &ClipboardImageChunkFrame::length),
    field("total_chunks", &ClipboardImageChunkFrame::totalChunks),
    field("sha256", &ClipboardImageChunkFrame::sha256),
    field("payload_base64", &ClipboardImageChunkFrame::payloadBase64));

const auto stateFields = imageFields<ClipboardImageStateFrame>(
    field("state", &ClipboardImageStateFrame::state), field("reason", &ClipboardImageStateFrame::reason),
    field("message", &ClipboardImageStateFrame::message),
    field("reason_code", &ClipboardImageStateFrame::reasonCode));

const auto cancelFields =
    imageFields<ClipboardImageCancelFrame>(field("reason", &ClipboardImageCancelFrame::reason));

[[noreturn]] void unavailable() {
    throw ClipboardImageError::malformed(std::string(ClipboardImageValidator::unavailableText));
}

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

void ClipboardImageValidator::validate(const ClipboardImageOfferFrame&) {
    unavailable();
}
void ClipboardImageValidator::validate(const ClipboardImageDecisionFrame&) {
    unavailable();
}
Bytes ClipboardImageValidator::validate(const ClipboardImageChunkFrame&) {
    unavailable();
}
void ClipboardImageValidator::validate(const ClipboardImageStateFrame&) {
    unavailable();
}
void ClipboardImageValidator::validate(const ClipboardImageCancelFrame&) {
    unavailable();
}

} // namespace quandrel

#include "Core/Clipboard/ClipboardClientCore.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Characters.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/FileTransfer/FileTransferReceiver.hpp"

#include <algorithm>
#include <iterator>

namespace quandrel {

// ---- Error ----

ClipboardClientError::ClipboardClientError(Case c, std::string description)
    : Error(std::move(description)), kind(c) {}

ClipboardClientError ClipboardClientError::invalidByteLength(std::int64_t byteLength) {
    ClipboardClientError error(Case::invalidByteLength,
                               "byte_length must be 0...65536, got " + platform::decimal(byteLength) + ".");
    error.value = byteLength;
    return error;
}

ClipboardClientError ClipboardClientError::invalidSha256(std::string sha256) {
    ClipboardClientError error(Case::invalidSha256, "sha256 must be 64 hex characters, got " + sha256 + ".");
    error.text = std::move(sha256);
    return error;
}

ClipboardClientError ClipboardClientError::invalidTimestamp(std::int64_t timestampNs) {
    ClipboardClientError error(Case::invalidTimestamp,
                               "timestamp_ns must be non-negative, got " + platform::decimal(timestampNs) + ".");
    error.value = timestampNs;
    return error;
}

ClipboardClientError ClipboardClientError::missingField(std::string field) {
    ClipboardClientError error(Case::missingField, field + " must not be empty.");
    error.text = std::move(field);
    return error;
}

ClipboardClientError ClipboardClientError::payloadLengthMismatch(std::int64_t expected, std::int64_t actual) {
    ClipboardClientError error(Case::payloadLengthMismatch,
                               "byte_length must match decoded payload size: expected " +
                                   platform::decimal(expected) + ", got " + platform::decimal(actual) + ".");
    error.value = expected;
    error.actual = actual;
    return error;
}

ClipboardClientError ClipboardClientError::previewTooLong(std::int64_t count) {
    ClipboardClientError error(Case::previewTooLong,
                               "preview_text must be at most 80 characters, got " + platform::decimal(count) + ".");
    error.value = count;
    return error;
}

ClipboardClientError ClipboardClientError::unsupportedAcceptedFormats(std::vector<std::string> formats) {
    std::string list;
    for (const auto& format : formats) {
        list += (list.empty() ? "" : ", ") + format;
    }
    ClipboardClientError error(Case::unsupportedAcceptedFormats,
                               "accepted_formats contains unsupported values: " + list + ".");
    error.formats = std::move(formats);
    return error;
}

ClipboardClientError ClipboardClientError::unsupportedFormat(std::string format) {
    ClipboardClientError error(Case::unsupportedFormat, "Unsupported clipboard format: " + format + ".");
    error.text = std::move(format);
    return error;
}

ClipboardClientError ClipboardClientError::unsupportedType(std::string type) {
    ClipboardClientError error(Case::unsupportedType, "Unsupported clipboard message type: " + type + ".");
    error.text = std::move(type);
    return error;
}

ClipboardClientError ClipboardClientError::duplicateAcceptedFormats() {
    return ClipboardClientError(Case::duplicateAcceptedFormats, "accepted_formats must be unique.");
}

ClipboardClientError ClipboardClientError::emptyAcceptedFormats() {
    return ClipboardClientError(Case::emptyAcceptedFormats, "accepted_formats must not be empty.");
}

ClipboardClientError ClipboardClientError::generatedRequestMismatch() {
    return ClipboardClientError(Case::generatedRequestMismatch,
                                "Generated clipboard.request did not match the frozen vector.");
}

ClipboardClientError ClipboardClientError::artifactStateMismatch() {
    return ClipboardClientError(Case::artifactStateMismatch,
                                "Windows clipboard.offer artifact did not update Apple clipboard UI state.");
}

ClipboardClientError ClipboardClientError::invalidPayloadBase64() {
    return ClipboardClientError(Case::invalidPayloadBase64, "payload_base64 must be valid non-empty base64.");
}

ClipboardClientError ClipboardClientError::invalidPayloadText() {
    return ClipboardClientError(Case::invalidPayloadText,
                                "payload_base64 must decode to UTF-8 text for text/plain.");
}

ClipboardClientError ClipboardClientError::sha256Mismatch() {
    return ClipboardClientError(Case::sha256Mismatch, "sha256 must match decoded payload.");
}

ClipboardClientError ClipboardClientError::userActionRequired() {
    return ClipboardClientError(Case::userActionRequired, "Clipboard contract requires user_action_required=true.");
}

namespace ClipboardClientCore {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6"; // U+2026

bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte length of the first `count` scalars of UTF-8 text.
std::size_t prefixLength(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t taken = 0; taken < count && i < text.size(); ++taken) {
        ++i;
        while (i < text.size() && isContinuationByte(text[i])) {
            ++i;
        }
    }
    return i;
}

void requireNotBlank(std::string_view value, std::string_view field) {
    if (platform::trimWhitespaceAndNewlines(value).empty()) {
        throw ClipboardClientError::missingField(std::string(field));
    }
}

void requireUserActionAndTime(bool userActionRequired, std::int64_t timestampNs) {
    if (!userActionRequired) {
        throw ClipboardClientError::userActionRequired();
    }
    if (timestampNs < 0) {
        throw ClipboardClientError::invalidTimestamp(timestampNs);
    }
}

// The decoded payload of an offer whose first six rules passed.
Bytes decodedPayload(const ClipboardOffer& offer) {
    if (platform::trimWhitespaceAndNewlines(offer.payloadBase64).empty()) {
        throw ClipboardClientError::invalidPayloadBase64();
    }
    auto bytes = platform::base64Decode(offer.payloadBase64);
    if (!bytes) {
        throw ClipboardClientError::invalidPayloadBase64();
    }
    return std::move(*bytes);
}

} // namespace

ClipboardOffer parseOffer(ByteView data) {
    ClipboardOffer offer = ProtocolDecoder::decodeClipboardOffer(data);
    validate(offer);
    return offer;
}

ClipboardRequest parseRequest(ByteView data) {
    ClipboardRequest request = ProtocolDecoder::decodeClipboardRequest(data);
    validate(request);
    return request;
}

void validate(const ClipboardOffer& offer) {
    if (offer.type != offerType) {
        throw ClipboardClientError::unsupportedType(offer.type);
    }
    requireNotBlank(offer.sessionId, "session_id");
    requireNotBlank(offer.clipboardId, "clipboard_id");
    if (offer.format != textPlainFormat) {
        throw ClipboardClientError::unsupportedFormat(offer.format);
    }
    if (offer.byteLength < 0 || offer.byteLength > maxByteLength) {
        throw ClipboardClientError::invalidByteLength(offer.byteLength);
    }
    if (!FileTransferReceiverValidator::isSha256Hex(offer.sha256)) {
        throw ClipboardClientError::invalidSha256(offer.sha256);
    }
    const Bytes bytes = decodedPayload(offer);
    if (static_cast<std::int64_t>(bytes.size()) != offer.byteLength) {
        throw ClipboardClientError::payloadLengthMismatch(offer.byteLength, static_cast<std::int64_t>(bytes.size()));
    }
    if (!FileTransferChunkValidator::sha256HexMatches(bytes, offer.sha256)) {
        throw ClipboardClientError::sha256Mismatch();
    }
    if (offer.previewText) {
        const std::size_t count = platform::characterCount(*offer.previewText);
        if (count > maxPreviewTextCharacters) {
            throw ClipboardClientError::previewTooLong(static_cast<std::int64_t>(count));
        }
    }
    requireUserActionAndTime(offer.userActionRequired, offer.timestampNs);
}

void validate(const ClipboardRequest& request) {
    if (request.type != requestType) {
        throw ClipboardClientError::unsupportedType(request.type);
    }
    requireNotBlank(request.sessionId, "session_id");
    requireNotBlank(request.clipboardId, "clipboard_id");
    requireNotBlank(request.requestId, "request_id");
    const auto& formats = request.acceptedFormats;
    if (formats.empty()) {
        throw ClipboardClientError::emptyAcceptedFormats();
    }
    for (auto it = formats.begin(); it != formats.end(); ++it) {
        if (std::find(std::next(it), formats.end(), *it) != formats.end()) {
            throw ClipboardClientError::duplicateAcceptedFormats();
        }
    }
    if (std::any_of(formats.begin(), formats.end(), [](const auto& f) { return f != textPlainFormat; })) {
        throw ClipboardClientError::unsupportedAcceptedFormats(formats);
    }
    requireUserActionAndTime(request.userActionRequired, request.timestampNs);
}

std::string payloadText(const ClipboardOffer& offer) {
    validate(offer);
    const auto bytes = platform::base64Decode(offer.payloadBase64);
    if (!bytes) {
        throw ClipboardClientError::invalidPayloadText();
    }
    std::string text = stringOf(*bytes);
    if (!platform::isValidUtf8(text)) {
        throw ClipboardClientError::invalidPayloadText();
    }
    return text;
}

std::string preview(std::string_view text) {
    if (previewCodePointCount(text) <= maxPreviewCodePoints) {
        return std::string(text);
    }
    std::string out(text.substr(0, prefixLength(text, maxPreviewCodePoints - 1)));
    out += ellipsis;
    return out;
}

std::size_t previewCodePointCount(std::string_view text) noexcept {
    return platform::scalarCount(text);
}

ClipboardRequest makeUserActionRequest(const ClipboardOffer& offer, std::string_view requestId,
                                       std::int64_t timestampNs) {
    validate(offer);
    requireNotBlank(requestId, "request_id");
    ClipboardRequest request;
    request.type = std::string(requestType);
    request.sessionId = offer.sessionId;
    request.clipboardId = offer.clipboardId;
    request.requestId = std::string(requestId);
    request.acceptedFormats = {offer.format};
    request.userActionRequired = true;
    request.timestampNs = timestampNs;
    validate(request);
    return request;
}

} // namespace ClipboardClientCore

} // namespace quandrel

#include "Core/Display/DisplayFramePreviewCore.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

using platform::decimal;
using C = DisplayFramePreviewError::Case;

std::string describe(C kind, const std::string& text, std::int64_t value, std::int64_t actual) {
    switch (kind) {
    case C::invalidByteLength:
        return "byte_length must be 1..." + decimal(DisplayFramePreviewCore::maxByteLength) + ", got " +
               decimal(value) + ".";
    case C::invalidDimension:
        return text + " must be positive, got " + decimal(value) + ".";
    case C::invalidFrameIndex:
        return "frame_index must be non-negative, got " + decimal(value) + ".";
    case C::invalidSha256:
        return "sha256 must be 64 hex characters, got " + text + ".";
    case C::invalidTimestamp:
        return "timestamp_ns must be non-negative, got " + decimal(value) + ".";
    case C::missingField:
        return text + " must not be empty.";
    case C::payloadLengthMismatch:
        return "byte_length must match decoded payload size: expected " + decimal(value) + ", got " +
               decimal(actual) + ".";
    case C::unsupportedCodec:
        return "Unsupported display frame codec: " + text + ".";
    case C::unsupportedPixelFormat:
        return "Unsupported display frame pixel format: " + text + ".";
    case C::unsupportedType:
        return "Unsupported display frame message type: " + text + ".";
    case C::artifactStateMismatch:
        return "Windows display.frame artifact did not update Apple display preview UI state.";
    case C::invalidPayloadBase64:
        return "payload_base64 must be valid base64.";
    case C::invalidPngSignature:
        return "display.frame payload signature must match its image codec.";
    case C::sha256Mismatch:
        return "sha256 must match decoded payload.";
    }
    return {};
}

constexpr std::array<std::uint8_t, 8> pngSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::array<std::uint8_t, 3> jpegSignature{0xFF, 0xD8, 0xFF};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isSha256Text(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), isHexDigit);
}

template <std::size_t N> bool startsWith(const Bytes& bytes, const std::array<std::uint8_t, N>& signature) {
    return bytes.size() >= N && std::equal(signature.begin(), signature.end(), bytes.begin());
}

bool isBlank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

// Checks every rule and hands back the decoded payload, so makePreview decodes once.
Bytes validatedPayload(const DisplayFrame& frame) {
    if (frame.type != "display.frame") {
        throw DisplayFramePreviewError::unsupportedType(frame.type);
    }
    if (isBlank(frame.sessionId)) {
        throw DisplayFramePreviewError::missingField("session_id");
    }
    if (isBlank(frame.streamId)) {
        throw DisplayFramePreviewError::missingField("stream_id");
    }
    if (frame.frameIndex < 0) {
        throw DisplayFramePreviewError::invalidFrameIndex(frame.frameIndex);
    }
    if (frame.width < 1) {
        throw DisplayFramePreviewError::invalidDimension("width", frame.width);
    }
    if (frame.height < 1) {
        throw DisplayFramePreviewError::invalidDimension("height", frame.height);
    }
    const bool png = frame.codec == DisplayFramePreviewCore::imagePngCodec;
    if (!png && frame.codec != DisplayFramePreviewCore::imageJpegCodec) {
        throw DisplayFramePreviewError::unsupportedCodec(frame.codec);
    }
    if (frame.pixelFormat != DisplayFramePreviewCore::rgba8PixelFormat) {
        throw DisplayFramePreviewError::unsupportedPixelFormat(frame.pixelFormat);
    }
    if (frame.byteLength < 1 || frame.byteLength > DisplayFramePreviewCore::maxByteLength) {
        throw DisplayFramePreviewError::invalidByteLength(frame.byteLength);
    }
    if (!isSha256Text(frame.sha256)) {
        throw DisplayFramePreviewError::invalidSha256(frame.sha256);
    }
    auto payload = platform::base64Decode(frame.payloadBase64);
    if (!payload) {
        throw DisplayFramePreviewError::invalidPayloadBase64();
    }
    const auto decodedCount = static_cast<std::int64_t>(payload->size());
    if (decodedCount != frame.byteLength) {
        throw DisplayFramePreviewError::payloadLengthMismatch(frame.byteLength, decodedCount);
    }
    if (png ? !startsWith(*payload, pngSignature) : !startsWith(*payload, jpegSignature)) {
        throw DisplayFramePreviewError::invalidPngSignature();
    }
    if (!FileTransferChunkValidator::sha256HexMatches(*payload, frame.sha256)) {
        throw DisplayFramePreviewError::sha256Mismatch();
    }
    if (frame.timestampNs < 0) {
        throw DisplayFramePreviewError::invalidTimestamp(frame.timestampNs);
    }
    return std::move(*payload);
}

} // namespace

DisplayFramePreviewError::DisplayFramePreviewError(Case c, std::string text, std::int64_t value,
                                                   std::int64_t actual)
    : Error(describe(c, text, value, actual)), kind(c), text(std::move(text)), value(value), actual(actual) {}

DisplayFramePreviewError DisplayFramePreviewError::invalidByteLength(std::int64_t n) {
    return {Case::invalidByteLength, {}, n, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::invalidDimension(std::string field, std::int64_t value) {
    return {Case::invalidDimension, std::move(field), value, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::invalidFrameIndex(std::int64_t n) {
    return {Case::invalidFrameIndex, {}, n, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::invalidSha256(std::string sha256) {
    return {Case::invalidSha256, std::move(sha256), 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::invalidTimestamp(std::int64_t n) {
    return {Case::invalidTimestamp, {}, n, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::missingField(std::string field) {
    return {Case::missingField, std::move(field), 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::payloadLengthMismatch(std::int64_t expected,
                                                                         std::int64_t actual) {
    return {Case::payloadLengthMismatch, {}, expected, actual};
}
DisplayFramePreviewError DisplayFramePreviewError::unsupportedCodec(std::string codec) {
    return {Case::unsupportedCodec, std::move(codec), 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::unsupportedPixelFormat(std::string pixelFormat) {
    return {Case::unsupportedPixelFormat, std::move(pixelFormat), 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::unsupportedType(std::string type) {
    return {Case::unsupportedType, std::move(type), 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::artifactStateMismatch() {
    return {Case::artifactStateMismatch, {}, 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::invalidPayloadBase64() {
    return {Case::invalidPayloadBase64, {}, 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::invalidPngSignature() {
    return {Case::invalidPngSignature, {}, 0, 0};
}
DisplayFramePreviewError DisplayFramePreviewError::sha256Mismatch() {
    return {Case::sha256Mismatch, {}, 0, 0};
}

bool DisplayFramePreviewError::operator==(const DisplayFramePreviewError& other) const {
    return kind == other.kind && text == other.text && value == other.value && actual == other.actual;
}

std::string DisplayFramePreview::dimensions() const {
    return decimal(frame.width) + "x" + decimal(frame.height);
}

namespace DisplayFramePreviewCore {

void validate(const DisplayFrame& frame) {
    (void)validatedPayload(frame);
}

DisplayFramePreview makePreview(const DisplayFrame& frame) {
    return DisplayFramePreview{frame, validatedPayload(frame)};
}

DisplayFrame parseFrame(ByteView data) {
    DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(data);
    validate(frame);
    return frame;
}

} // namespace DisplayFramePreviewCore

} // namespace quandrel

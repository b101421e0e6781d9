#pragma once

// Still frames of a shared screen: the checks a "display.frame" message must
// pass before its image is drawn, and the preview made from it.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace quandrel {

class DisplayFramePreviewError : public Error {
public:
    enum class Case {
        invalidByteLength,
        invalidDimension,
        invalidFrameIndex,
        invalidSha256,
        invalidTimestamp,
        missingField,
        payloadLengthMismatch,
        unsupportedCodec,
        unsupportedPixelFormat,
        unsupportedType,
        artifactStateMismatch,
        invalidPayloadBase64,
        invalidPngSignature,
        sha256Mismatch,
    };

    Case kind;
    std::string text;        // field, sha256, codec, pixel format or type
    std::int64_t value = 0;  // the number the case names; `expected` of a length mismatch
    std::int64_t actual = 0; // payloadLengthMismatch

    static DisplayFramePreviewError invalidByteLength(std::int64_t n);
    static DisplayFramePreviewError invalidDimension(std::string field, std::int64_t value);
    static DisplayFramePreviewError invalidFrameIndex(std::int64_t n);
    static DisplayFramePreviewError invalidSha256(std::string sha256);
    static DisplayFramePreviewError invalidTimestamp(std::int64_t n);
    static DisplayFramePreviewError missingField(std::string field);
    static DisplayFramePreviewError payloadLengthMismatch(std::int64_t expected, std::int64_t actual);
    static DisplayFramePreviewError unsupportedCodec(std::string codec);
    static DisplayFramePreviewError unsupportedPixelFormat(std::string pixelFormat);
    static DisplayFramePreviewError unsupportedType(std::string type);
    static DisplayFramePreviewError artifactStateMismatch();
    static DisplayFramePreviewError invalidPayloadBase64();
    static DisplayFramePreviewError invalidPngSignature();
    static DisplayFramePreviewError sha256Mismatch();

    bool operator==(const DisplayFramePreviewError& other) const;

private:
    DisplayFramePreviewError(Case c, std::string text, std::int64_t value, std::int64_t actual);
};

// A checked frame with its decoded image bytes.
struct DisplayFramePreview {
    DisplayFrame frame;
    Bytes payload;

    // "{width}x{height}"
    std::string dimensions() const;

    bool operator==(const DisplayFramePreview&) const = default;
};

namespace DisplayFramePreviewCore {

inline constexpr std::string_view imagePngCodec = "image/png";
inline constexpr std::string_view imageJpegCodec = "image/jpeg";
inline constexpr std::string_view rgba8PixelFormat = "rgba8";
inline constexpr std::int64_t maxByteLength = 1'048'576;

// Throws the first broken rule as a DisplayFramePreviewError.
void validate(const DisplayFrame& frame);
// validate, then the decoded image bytes.
DisplayFramePreview makePreview(const DisplayFrame& frame);
// One JSON object through the shared protocol decoder, then validate.
DisplayFrame parseFrame(ByteView data);

} // namespace DisplayFramePreviewCore

} // namespace quandrel

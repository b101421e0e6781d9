#include "Workspace/Clipboard/ClipboardImageCodec.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quandrel {

namespace {

namespace Contract = ClipboardImageContract;

constexpr std::string_view notPixelsText = "This pasteboard image could not be read as pixels.";
constexpr std::string_view tooLargeText = "This image is larger than the Clipboard contract allows.";
constexpr std::string_view notEncodedText = "This image could not be encoded as PNG.";
constexpr std::string_view over32MiBText =
    "This image encodes to more than the 32 MB Clipboard limit. Use Files instead.";
constexpr std::string_view noPreviewText =
    "A preview thumbnail for this image could not be produced within its size bound.";
constexpr std::string_view decodeFailedText =
    "The received image could not be decoded, so nothing was written to the pasteboard.";
constexpr std::string_view refusedWriteText = "The Mac pasteboard refused the received image.";

ClipboardImageError refused(std::string_view reason, std::string_view message) {
    return ClipboardImageError::refused(std::string(reason), std::string(message));
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool withinContract(std::int64_t width, std::int64_t height) {
    return width >= 1 && width <= Contract::maxPixelDimension && height >= 1 &&
           height <= Contract::maxPixelDimension;
}

} // namespace

namespace ClipboardImageCodec {

bool pasteboardContainsImage(const platform::Pasteboard& pasteboard) {
    const auto types = pasteboard.types();
    return std::any_of(types.begin(), types.end(),
                       [](const std::string& type) { return type.rfind("image/", 0) == 0; });
}

std::optional<ClipboardImage> readPasteboardImage(const platform::Pasteboard& pasteboard) {
    const auto types = pasteboard.types();
    for (const auto& entry : pasteboardImageTypes) {
        const auto format = entry.second;
        const auto offered = std::find_if(types.begin(), types.end(), [&](const std::string& name) {
            return equalIgnoringCase(name, entry.first);
        });
        if (offered == types.end()) {
            continue;
        }
        const auto bytes = pasteboard.readData(*offered);
        if (!bytes) {
            continue;
        }
        const auto size = platform::imageDimensions(*bytes, format);
        if (!size) {
            continue; // not what its type says: the next type may still give the image
        }
        // The size is judged from the header before any pixel is decoded.
        if (!withinContract(size->width, size->height) ||
            std::uint64_t{size->width} * size->height > platform::maximumCheckedPixelCount) {
            throw refused(Contract::tooLargeReason, tooLargeText);
        }
        try {
            if (format == platform::ImageFormat::png) {
                // PNG bytes already there are sent as they are.
                return encode(platform::decodePngChecked(*bytes, *size), bytes);
            }
            return encode(platform::decodeImage(*bytes, format));
        } catch (const platform::ImageCodecError&) {
            // Not a usable image of this type: look at the next one.
        }
    }
    if (!pasteboardContainsImage(pasteboard)) {
        return std::nullopt;
    }
    throw refused(Contract::unsupportedFormatReason, notPixelsText);
}

void writePasteboardImage(ByteView bytes, std::string_view format, platform::Pasteboard& pasteboard,
                          std::int64_t pixelWidth, std::int64_t pixelHeight, platform::PngDecoder decoder) {
    if (!Contract::canDecode(format)) {
        throw refused(Contract::unsupportedFormatReason,
                      "This Mac decodes image/png only, not '" + std::string(format) + "'.");
    }
    if (!withinContract(pixelWidth, pixelHeight)) {
        throw refused(Contract::decodeFailedReason, decodeFailedText);
    }
    try {
        platform::decodePngChecked(
            bytes, {static_cast<std::uint32_t>(pixelWidth), static_cast<std::uint32_t>(pixelHeight)},
            platform::maximumCheckedPixelCount, decoder);
    } catch (const std::exception&) {
        throw refused(Contract::decodeFailedReason, decodeFailedText);
    }
    if (!pasteboard.writePng(Bytes(bytes.begin(), bytes.end()))) {
        throw refused(Contract::transferFailedReason, refusedWriteText);
    }
}

platform::RgbaImage decodePreview(ByteView png, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                  platform::PngDecoder decoder) {
    const auto edge = [](std::int64_t length) { return length >= 1 && length <= Contract::maxPreviewPixels; };
    if (!edge(pixelWidth) || !edge(pixelHeight)) {
        throw refused(Contract::decodeFailedReason, decodeFailedText);
    }
    try {
        return platform::decodePngChecked(
            png, {static_cast<std::uint32_t>(pixelWidth), static_cast<std::uint32_t>(pixelHeight)},
            static_cast<std::uint64_t>(pixelWidth * pixelHeight), decoder);
    } catch (const std::exception&) {
        throw refused(Contract::decodeFailedReason, decodeFailedText);
    }
}

ClipboardImage encode(const platform::RgbaImage& bitmap, const std::optional<Bytes>& originalPNG) {
    if (!withinContract(bitmap.width, bitmap.height)) {
        throw refused(Contract::tooLargeReason, tooLargeText);
    }
    Bytes png;
    if (originalPNG && !originalPNG->empty()) {
        png = *originalPNG;
    } else {
        try {
            png = platform::encodePng(bitmap);
        } catch (const platform::ImageCodecError&) {
        }
        if (png.empty()) {
            throw refused(Contract::unsupportedFormatReason, notEncodedText);
        }
    }
    if (png.size() > static_cast<std::size_t>(Contract::maxImageBytes)) {
        throw refused(Contract::tooLargeReason, over32MiBText);
    }
    auto thumbnail = preview(bitmap);
    return ClipboardImage{std::move(png), bitmap.width, bitmap.height, std::move(thumbnail)};
}

std::optional<platform::ImageDimensions> scaledSize(std::int64_t width, std::int64_t height,
                                                    std::uint32_t maximumEdge) {
    if (width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const double factor =
        std::min({double(maximumEdge) / double(width), double(maximumEdge) / double(height), 1.0});
    // Halves away from zero, and never below one pixel.
    const auto side = [&](std::int64_t length) {
        return static_cast<std::uint32_t>(std::max<long>(1, std::lround(double(length) * factor)));
    };
    return platform::ImageDimensions{side(width), side(height)};
}

ClipboardImagePreview preview(const platform::RgbaImage& bitmap) {
    for (const auto edge : previewEdges) {
        const auto size = scaledSize(bitmap.width, bitmap.height, edge);
        if (!size) {
            break;
        }
        try {
            // A bitmap that needs no scaling is used as it is.
            const bool same = size->width == bitmap.width && size->height == bitmap.height;
            const auto scaled = same ? bitmap : platform::scaleRgba(bitmap, size->width, size->height);
            auto png = platform::encodePng(scaled);
            if (png.empty() || png.size() > static_cast<std::size_t>(Contract::maxPreviewBytes)) {
                continue;
            }
            return ClipboardImagePreview(std::string(Contract::pngFormat),
                                         static_cast<std::int64_t>(png.size()),
                                         FileTransferChunkValidator::sha256Hex(png),
                                         platform::base64Encode(png), scaled.width, scaled.height);
        } catch (const platform::ImageCodecError&) {
            continue;
        }
    }
    throw refused(Contract::tooLargeReason, noPreviewText);
}

} // namespace ClipboardImageCodec

} // namespace quandrel

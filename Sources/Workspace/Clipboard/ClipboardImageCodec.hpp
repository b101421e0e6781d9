#pragma once

// Between the clipboard feature and the general pasteboard: the pasteboard's image
// as PNG within the image contract's limits, with its small preview, and a
// received PNG written back.

#include "Platform/ImageCodec/ImageCodec.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Core/Clipboard/ClipboardImageTransfer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrel {

struct ClipboardImage {
    Bytes png;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    ClipboardImagePreview preview;

    bool operator==(const ClipboardImage&) const = default;
};

namespace ClipboardImageCodec {

// The longest preview edges tried, in this order.
inline constexpr std::array<std::uint32_t, 5> previewEdges = {128, 96, 64, 48, 32};

// The image types read from the pasteboard, most preferred first, under the names
// X11 clipboard owners commonly give them.
inline constexpr std::array<std::pair<std::string_view, platform::ImageFormat>, 11> pasteboardImageTypes = {{
    {"image/png", platform::ImageFormat::png},
    {"image/jpeg", platform::ImageFormat::jpeg},
    {"image/jpg", platform::ImageFormat::jpeg},
    {"image/bmp", platform::ImageFormat::bmp},
    {"image/x-bmp", platform::ImageFormat::bmp},
    {"image/x-ms-bmp", platform::ImageFormat::bmp},
    {"image/tiff", platform::ImageFormat::tiff},
    {"image/x-tiff", platform::ImageFormat::tiff},
    {"image/gif", platform::ImageFormat::gif},
    {"image/webp", platform::ImageFormat::webp},
    {"image/x-webp", platform::ImageFormat::webp},
}};

// Whether the pasteboard offers an image in any type.
bool pasteboardContainsImage(const platform::Pasteboard& pasteboard);
// The pasteboard's image: its "image/png" bytes as they are, else the first other
// type of pasteboardImageTypes that decodes, encoded as PNG; none without an image.
// Throws ClipboardImageError::refused.
std::optional<ClipboardImage> readPasteboardImage(const platform::Pasteboard& pasteboard);
// Replaces the pasteboard's contents with a received PNG, byte for byte, after a
// checked decode proves it an image of exactly the offered pixel size. Throws
// ClipboardImageError::refused; on every refusal but "transfer_failed" the
// pasteboard is untouched.
void writePasteboardImage(ByteView bytes, std::string_view format, platform::Pasteboard& pasteboard,
                          std::int64_t pixelWidth, std::int64_t pixelHeight,
                          platform::PngDecoder decoder = platform::decodePng);
// A received preview's pixels, for whatever draws it: decoded only when its header
// names the preview's own size, 1 to 128 pixels a side. Throws ClipboardImageError
// ("decode_failed").
platform::RgbaImage decodePreview(ByteView png, std::int64_t pixelWidth, std::int64_t pixelHeight,
                                  platform::PngDecoder decoder = platform::decodePng);
// The bitmap as an image: encoded as PNG, or with `originalPNG` kept as it is.
ClipboardImage encode(const platform::RgbaImage& bitmap, const std::optional<Bytes>& originalPNG = {});
// The first preview edge whose PNG fits 65,536 bytes.
ClipboardImagePreview preview(const platform::RgbaImage& bitmap);
// The size the bitmap scales to for a longest edge (never enlarged); none for an empty one.
std::optional<platform::ImageDimensions> scaledSize(std::int64_t width, std::int64_t height,
                                                    std::uint32_t maximumEdge);

} // namespace ClipboardImageCodec

} // namespace quandrel

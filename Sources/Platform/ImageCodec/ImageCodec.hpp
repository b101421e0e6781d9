#pragma once

// Image files over libavcodec. Every decode of outside bytes reads the size from
// the file's header and refuses it against a pixel cap before any decoding.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::platform {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows without padding.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Bytes rgba;

    bool operator==(const RgbaImage&) const = default;
};

class ImageCodecError : public Error {
public:
    enum class Case { invalidImage, tooLarge, codecFailed };

    Case kind = Case::invalidImage;
    std::string message;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t maximumPixelCount = 0;

    // "The image data is not a valid <format> image: " + message.
    static ImageCodecError invalidImage(std::string format, std::string message);
    // "The image is <w>x<h> pixels, more than the <cap> pixels allowed."
    static ImageCodecError tooLarge(std::uint64_t width, std::uint64_t height,
                                    std::uint64_t maximumPixelCount);
    // "The image codec failed: " + message.
    static ImageCodecError codecFailed(std::string message);

    bool operator==(const ImageCodecError& other) const {
        return kind == other.kind && message == other.message && width == other.width &&
               height == other.height && maximumPixelCount == other.maximumPixelCount;
    }

private:
    ImageCodecError(Case kind, std::string message, std::string description);
};

// Width and height from a PNG's signature and IHDR chunk; absent when the bytes do
// not start like a PNG.
struct ImageDimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageDimensions&) const = default;
};
std::optional<ImageDimensions> pngDimensions(ByteView bytes);

// A PNG of the image (RGBA, 8 bits a channel). Throws ImageCodecError.
Bytes encodePng(const RgbaImage& image);

// Decodes a PNG into straight RGBA. The header's size is checked against
// `maximumPixelCount` first. Throws ImageCodecError.
RgbaImage decodePng(ByteView bytes, std::uint64_t maximumPixelCount);

// The pixels a checked decode may ever produce: 64 Mi (256 MiB as RGBA).
inline constexpr std::uint64_t maximumCheckedPixelCount = 67'108'864;

// A decoder of PNG bytes under a pixel cap (decodePng, or a stand-in in tests).
using PngDecoder = RgbaImage (*)(ByteView bytes, std::uint64_t maximumPixelCount);

// Decodes outside PNG bytes only when their IHDR, read by this code before any
// decoder sees them, names exactly `expected` and at most `maximumPixelCount`
// pixels; the decoder then runs under the same cap. Throws ImageCodecError
// (invalidImage for a size other than the expected one, tooLarge over the cap).
RgbaImage decodePngChecked(ByteView bytes, ImageDimensions expected,
                           std::uint64_t maximumPixelCount = maximumCheckedPixelCount,
                           PngDecoder decoder = decodePng);

// The still-image files read besides PNG (a GIF gives its first frame).
enum class ImageFormat { png, jpeg, bmp, tiff, gif, webp };

// "PNG", "JPEG", "BMP", "TIFF", "GIF", "WebP".
std::string_view toString(ImageFormat format);

// The picture's size from the file's own header (for a GIF its logical screen),
// read without a decoder; absent when the bytes do not start like that format.
std::optional<ImageDimensions> imageDimensions(ByteView bytes, ImageFormat format);

// Decodes an image file into straight RGBA. The header's size is read by this
// code and checked against `maximumPixelCount` before the decoder sees the bytes;
// the decoder runs under the same cap and must give exactly that size. Throws
// ImageCodecError.
RgbaImage decodeImage(ByteView bytes, ImageFormat format,
                      std::uint64_t maximumPixelCount = maximumCheckedPixelCount);

// The image resampled to `width` x `height` (box filter), both at least 1.
RgbaImage scaleRgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// A baseline JPEG (4:2:0, full range) of a BGRA or NV12 picture at its own size.
// `quality` runs from 0 (smallest) to 1 (best), as image writers take it.
// Throws ImageCodecError.
Bytes encodeJpeg(const PixelBuffer& picture, double quality);

} // namespace quandrel::platform

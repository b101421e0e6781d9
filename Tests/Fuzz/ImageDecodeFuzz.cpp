// Exists for: platform::decodeImage and the still-image header readers.
// Reach: decodeImage imageDimensions jpegDimensions@7 decodeFile@8
// Reach: bmpDimensions tiffDimensions gifDimensions webpDimensions
// The decoding runs in the system's uninstrumented libavcodec: coverage guides only our own code around it.
// Any bytes given to the still-image decoders (the first byte picks JPEG, BMP,
// TIFF, GIF or WebP) either decode to an image of exactly the size its header
// names, within the pixel cap, or fail with the codec's own error.
#include "Platform/ImageCodec/ImageCodec.hpp"

#include <array>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quandrel::platform::ImageFormat;
    constexpr std::array formats = {ImageFormat::jpeg, ImageFormat::bmp, ImageFormat::tiff, ImageFormat::gif,
                                    ImageFormat::webp};
    constexpr std::uint64_t cap = 512 * 512;
    if (size == 0) {
        return 0;
    }
    const auto format = formats[data[0] % formats.size()];
    const quandrel::ByteView bytes(data + 1, size - 1);
    const auto header = quandrel::platform::imageDimensions(bytes, format);
    try {
        const auto image = quandrel::platform::decodeImage(bytes, format, cap);
        if (!header || image.width != header->width || image.height != header->height ||
            std::uint64_t{image.width} * image.height > cap ||
            image.rgba.size() != std::size_t{image.width} * image.height * 4) {
            std::abort();
        }
    } catch (const quandrel::platform::ImageCodecError&) {
    }
    return 0;
}

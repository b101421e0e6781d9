// Exists for: platform::decodePng and the PNG header reader.
// Reach: decodePng pngDimensions decodeFile@8
// The decoding runs in the system's uninstrumented libavcodec: coverage guides only our own code around it.
// Any bytes given to the PNG decoder either decode to an image within the pixel
// cap whose buffer matches its size, or fail with the codec's own error.
#include "Platform/ImageCodec/ImageCodec.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t cap = 512 * 512;
    try {
        const auto image = quandrel::platform::decodePng(quandrel::ByteView(data, size), cap);
        if (std::uint64_t{image.width} * image.height > cap ||
            image.rgba.size() != std::size_t{image.width} * image.height * 4) {
            std::abort();
        }
    } catch (const quandrel::platform::ImageCodecError&) {
    }
    return 0;
}

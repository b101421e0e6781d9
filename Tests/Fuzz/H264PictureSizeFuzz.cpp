// Exists for: platform::h264PictureSize, the reader of a peer's sequence parameter set.
// Reach: h264PictureSize@8
// Any bytes given as a peer's sequence parameter set either give a picture size
// within the decoder's limits or nothing; the reader never reads past its input.
#include "Platform/Video/H264ParameterSets.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto picture = quandrel::platform::h264PictureSize(quandrel::ByteView(data, size));
    if (picture &&
        (picture->width <= 0 || picture->height <= 0 || picture->width > 16384 || picture->height > 16384)) {
        std::abort();
    }
    return 0;
}

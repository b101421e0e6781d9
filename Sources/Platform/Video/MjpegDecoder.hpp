#pragma once

// Motion-JPEG pictures, as many webcams send them, to NV12 (libavcodec's mjpeg
// decoder, then libyuv). One decoder per stream; not shared between threads.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <memory>

namespace quandrel::platform {

class MjpegDecoder {
public:
    // Pictures must be exactly this size; throws VideoError when no decoder can be made.
    MjpegDecoder(int width, int height);
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    // Throws VideoError for a picture that does not decode, has another size or
    // an unsupported chroma layout.
    PixelBuffer decode(ByteView jpeg, PixelStorage storage = PixelStorage::heap);

private:
    struct State;
    std::unique_ptr<State> state_;
    int width_;
    int height_;
};

} // namespace quandrel::platform

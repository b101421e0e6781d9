#pragma once

#include <cstdint>

namespace quandrel::platform {

// One bi-planar 4:2:0 picture in memory owned elsewhere: a luma plane and an
// interleaved Cb/Cr plane of half the width (in pairs) and half the height.
struct NV12Planes {
    const std::uint8_t* luma = nullptr;
    int lumaStride = 0;
    const std::uint8_t* chroma = nullptr;
    int chromaStride = 0;
    int width = 0;
    int height = 0;
};

struct MutableNV12Planes {
    std::uint8_t* luma = nullptr;
    int lumaStride = 0;
    std::uint8_t* chroma = nullptr;
    int chromaStride = 0;
    int width = 0;
    int height = 0;
};

// Resamples the whole source onto the whole destination (no crop, no border,
// aspect not kept) with libyuv's box filter. Sample values pass through without
// range conversion. Chroma covers width / 2 by height / 2 pairs on both sides.
// False when a plane is missing, a size is below 1 (chroma below one pair), or a
// stride is too short for its row.
bool scaleNV12(const NV12Planes& source, const MutableNV12Planes& destination);

} // namespace quandrel::platform

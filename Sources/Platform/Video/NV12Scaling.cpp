#include "Platform/Video/NV12Scaling.hpp"

#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace quandrel::platform {

bool scaleNV12(const NV12Planes& s, const MutableNV12Planes& d) {
    if (s.luma == nullptr || s.chroma == nullptr || d.luma == nullptr || d.chroma == nullptr)
        return false;
    const int sourceChromaWidth = s.width / 2;
    const int sourceChromaHeight = s.height / 2;
    const int destinationChromaWidth = d.width / 2;
    const int destinationChromaHeight = d.height / 2;
    if (sourceChromaWidth < 1 || sourceChromaHeight < 1 || destinationChromaWidth < 1 ||
        destinationChromaHeight < 1) {
        return false;
    }
    if (s.lumaStride < s.width || d.lumaStride < d.width || s.chromaStride < sourceChromaWidth * 2 ||
        d.chromaStride < destinationChromaWidth * 2) {
        return false;
    }
    libyuv::ScalePlane(s.luma, s.lumaStride, s.width, s.height, d.luma, d.lumaStride, d.width, d.height,
                       libyuv::kFilterBox);
    // libyuv's filters for interleaved pairs round every sample down by one (a
    // neutral 128 turns 127, a tint): the pairs are split, scaled as planes and
    // merged again. The buffers stay with the thread for its next picture.
    thread_local std::vector<std::uint8_t> work;
    const std::size_t sourcePlane = std::size_t(sourceChromaWidth) * std::size_t(sourceChromaHeight);
    const std::size_t destinationPlane =
        std::size_t(destinationChromaWidth) * std::size_t(destinationChromaHeight);
    work.resize(2 * sourcePlane + 2 * destinationPlane);
    std::uint8_t* sourceU = work.data();
    std::uint8_t* sourceV = sourceU + sourcePlane;
    std::uint8_t* destinationU = sourceV + sourcePlane;
    std::uint8_t* destinationV = destinationU + destinationPlane;
    libyuv::SplitUVPlane(s.chroma, s.chromaStride, sourceU, sourceChromaWidth, sourceV, sourceChromaWidth,
                         sourceChromaWidth, sourceChromaHeight);
    for (auto [from, to] : {std::pair{sourceU, destinationU}, std::pair{sourceV, destinationV}}) {
        libyuv::ScalePlane(from, sourceChromaWidth, sourceChromaWidth, sourceChromaHeight, to,
                           destinationChromaWidth, destinationChromaWidth, destinationChromaHeight,
                           libyuv::kFilterBox);
    }
    libyuv::MergeUVPlane(destinationU, destinationChromaWidth, destinationV, destinationChromaWidth, d.chroma,
                         d.chromaStride, destinationChromaWidth, destinationChromaHeight);
    return true;
}

} // namespace quandrel::platform

#include "Platform/Video/NV12Scaling.hpp"

#include <libyuv/scale.h>
#include <libyuv/scale_uv.h>

namespace quandrel::platform {

bool scaleNV12(const NV12Planes& s, const MutableNV12Planes& d) {
    if (s.luma == nullptr || s.chroma == nullptr || d.luma == nullptr || d.chroma == nullptr) return false;
    const int sourceChromaWidth = s.width / 2;
    const int sourceChromaHeight = s.height / 2;
    const int destinationChromaWidth = d.width / 2;
    const int destinationChromaHeight = d.height / 2;
    if (sourceChromaWidth < 1 || sourceChromaHeight < 1 || destinationChromaWidth < 1 || destinationChromaHeight < 1) {
        return false;
    }
    if (s.lumaStride < s.width || d.lumaStride < d.width || s.chromaStride < sourceChromaWidth * 2 ||
        d.chromaStride < destinationChromaWidth * 2) {
        return false;
    }
    libyuv::ScalePlane(s.luma, s.lumaStride, s.width, s.height, d.luma, d.lumaStride, d.width, d.height,
                       libyuv::kFilterBox);
    return libyuv::UVScale(s.chroma, s.chromaStride, sourceChromaWidth, sourceChromaHeight, d.chroma, d.chromaStride,
                           destinationChromaWidth, destinationChromaHeight, libyuv::kFilterBox) == 0;
}

} // namespace quandrel::platform

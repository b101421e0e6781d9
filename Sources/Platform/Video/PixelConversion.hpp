#pragma once

#include "Platform/Core/Bytes.hpp"

#include "Platform/Video/PixelBuffer.hpp"

namespace quandrel::platform {

// Where a source of the given size lies when scaled to fit inside the target,
// aspect ratio kept, centred: scale = min(tw / sw, th / sh) in double precision,
// fitted size = floor(source size x scale), origin = floor((target - fitted) / 2),
// measured from the bottom left and then turned to a top-left origin. All zeros
// when any size is below 1.
PixelRect aspectFitRect(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);

// The rotation as a quarter turn count 0...3 (clockwise), or -1 when the degrees
// are not a multiple of 90. Negative degrees count backwards: -90 is 270.
int quarterTurns(long long degrees);

// Black in the buffer's format: BGRA 0, 0, 0, 255; NV12 Y 16, UV 128.
void fillBlack(const PixelBuffer& buffer);

// Same-size conversions (libyuv, BT.601 limited range). Throws VideoError on a
// size or format mismatch.
void convertBGRAToNV12(const PixelBuffer& source, const PixelBuffer& destination);
void convertNV12ToBGRA(const PixelBuffer& source, const PixelBuffer& destination);
// The region of an NV12 picture into a BGRA picture of the region's size, by the
// picture's own range label (full or limited, BT.601). A region at an odd x or y
// takes the chroma of the pair it starts in. Throws VideoError when the region
// leaves the source or the sizes do not match.
void convertNV12RegionToBGRA(const PixelBuffer& source, PixelRect region, const PixelBuffer& destination);

// Scales the source, turned clockwise by `rotationDegrees` (a multiple of 90),
// into `rect` of the destination; the rest of the destination is left as it is.
// Any combination of formats; the rectangle must lie inside the destination.
void drawScaled(const PixelBuffer& source, int rotationDegrees, const PixelBuffer& destination,
                PixelRect rect);

// The letterbox: the source turned upright by `rotationDegrees`, fitted by
// aspectFitRect into the destination, with black bars around it. An NV12
// destination gets the rectangle's origin and size rounded down to even numbers
// (its chroma is shared by 2 x 2 pixels). Returns the rectangle drawn.
PixelRect letterbox(const PixelBuffer& source, int rotationDegrees, const PixelBuffer& destination);

// Camera pictures to NV12 (libyuv). The destination's size is the picture's;
// throws VideoError when the source is too short for it.
// YUYV (4:2:2 packed, Y0 U Y1 V): `stride` bytes a row.
void convertYUY2ToNV12(ByteView yuy2, int stride, const PixelBuffer& destination);
// Three-plane 4:2:0, 4:2:2 or 4:4:4 (chroma planes halved in width by
// `chromaShiftX`, in height by `chromaShiftY`, each 0 or 1; 4:4:0 is refused).
void convertPlanarYUVToNV12(const std::uint8_t* const planes[3], const int strides[3], int chromaShiftX,
                            int chromaShiftY, const PixelBuffer& destination);

} // namespace quandrel::platform

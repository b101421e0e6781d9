#include "Platform/Video/PixelConversion.hpp"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/rotate_argb.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

namespace quandrel::platform {

namespace {

void check(int status, const char* operation) {
    if (status != 0) {
        throw VideoError(operation, status);
    }
}

void require(bool condition, const char* operation) {
    if (!condition) {
        throw VideoError(operation, -EINVAL);
    }
}

// Per-thread working pictures, reused while their size and format fit, so a
// steady stream of frames allocates (and faults in) nothing.
const PixelBuffer& scratch(int slot, PixelFormat format, int width, int height) {
    thread_local PixelBuffer buffers[2];
    PixelBuffer& buffer = buffers[slot];
    if (!buffer || buffer.format() != format || buffer.width() != width || buffer.height() != height) {
        buffer = PixelBuffer::make(format, width, height);
    }
    return buffer;
}

std::uint8_t* at(const PixelBuffer& buffer, int planeIndex, int x, int y) {
    if (buffer.format() == PixelFormat::bgra) {
        return buffer.plane(0) + std::ptrdiff_t(y) * buffer.stride(0) + std::ptrdiff_t(x) * 4;
    }
    if (planeIndex == 0) {
        return buffer.plane(0) + std::ptrdiff_t(y) * buffer.stride(0) + x;
    }
    return buffer.plane(1) + std::ptrdiff_t(y / 2) * buffer.stride(1) + std::ptrdiff_t(x / 2) * 2;
}

void fillRegion(const PixelBuffer& buffer, PixelRect r) {
    if (r.width <= 0 || r.height <= 0) {
        return;
    }
    if (buffer.format() == PixelFormat::bgra) {
        libyuv::ARGBRect(buffer.plane(0), buffer.stride(0), r.x, r.y, r.width, r.height, 0xFF000000u);
        return;
    }
    libyuv::SetPlane(at(buffer, 0, r.x, r.y), buffer.stride(0), r.width, r.height, 16);
    // Chroma covers every pair of pixels the region touches.
    const int cx = r.x / 2;
    const int cy = r.y / 2;
    const int cw = (r.x + r.width + 1) / 2 - cx;
    const int ch = (r.y + r.height + 1) / 2 - cy;
    libyuv::SetPlane(buffer.plane(1) + std::ptrdiff_t(cy) * buffer.stride(1) + std::ptrdiff_t(cx) * 2,
                     buffer.stride(1), cw * 2, ch, 128);
}

// Scales (or copies) `source` into the rectangle of a destination of the same format.
void scaleInto(const PixelBuffer& source, const PixelBuffer& destination, PixelRect r) {
    if (source.format() == PixelFormat::bgra) {
        check(libyuv::ARGBScale(source.plane(0), source.stride(0), source.width(), source.height(),
                                at(destination, 0, r.x, r.y), destination.stride(0), r.width, r.height,
                                libyuv::kFilterBilinear),
              "ARGBScale");
        return;
    }
    check(libyuv::NV12Scale(source.plane(0), source.stride(0), source.plane(1), source.stride(1),
                            source.width(), source.height(), at(destination, 0, r.x, r.y),
                            destination.stride(0), at(destination, 1, r.x, r.y), destination.stride(1),
                            r.width, r.height, libyuv::kFilterBilinear),
          "NV12Scale");
}

// Converts a picture of the rectangle's size into the rectangle of the destination.
void convertInto(const PixelBuffer& source, const PixelBuffer& destination, PixelRect r) {
    if (source.format() == destination.format()) {
        scaleInto(source, destination, r);
    } else if (source.format() == PixelFormat::bgra) {
        check(libyuv::ARGBToNV12(source.plane(0), source.stride(0), at(destination, 0, r.x, r.y),
                                 destination.stride(0), at(destination, 1, r.x, r.y), destination.stride(1),
                                 r.width, r.height),
              "ARGBToNV12");
    } else {
        check(libyuv::NV12ToARGB(source.plane(0), source.stride(0), source.plane(1), source.stride(1),
                                 at(destination, 0, r.x, r.y), destination.stride(0), r.width, r.height),
              "NV12ToARGB");
    }
}

PixelBuffer upright(const PixelBuffer& source, int turns) {
    if (turns == 0) {
        return source;
    }
    PixelBuffer bgra = source;
    if (source.format() == PixelFormat::nv12) {
        bgra = scratch(0, PixelFormat::bgra, source.width(), source.height());
        convertNV12ToBGRA(source, bgra);
    }
    const bool swaps = turns % 2 == 1;
    // A fresh picture: the result may outlive the next call on this thread.
    PixelBuffer turned = PixelBuffer::make(PixelFormat::bgra, swaps ? source.height() : source.width(),
                                           swaps ? source.width() : source.height());
    const libyuv::RotationMode modes[] = {libyuv::kRotate0, libyuv::kRotate90, libyuv::kRotate180,
                                          libyuv::kRotate270};
    check(libyuv::ARGBRotate(bgra.plane(0), bgra.stride(0), turned.plane(0), turned.stride(0), bgra.width(),
                             bgra.height(), modes[turns]),
          "ARGBRotate");
    return turned;
}

} // namespace

PixelRect aspectFitRect(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1) {
        return {};
    }
    const double scale =
        std::min(double(targetWidth) / double(sourceWidth), double(targetHeight) / double(sourceHeight));
    const double fittedWidth = std::floor(double(sourceWidth) * scale);
    const double fittedHeight = std::floor(double(sourceHeight) * scale);
    const double originX = std::floor((double(targetWidth) - fittedWidth) * 0.5);
    const double originY = std::floor((double(targetHeight) - fittedHeight) * 0.5); // from the bottom
    return PixelRect{int(originX), int(double(targetHeight) - (originY + fittedHeight)), int(fittedWidth),
                     int(fittedHeight)};
}

int quarterTurns(long long degrees) {
    long long r = degrees % 360;
    if (r < 0) {
        r += 360;
    }
    return r % 90 == 0 ? int(r / 90) : -1;
}

void fillBlack(const PixelBuffer& buffer) {
    fillRegion(buffer, PixelRect{0, 0, buffer.width(), buffer.height()});
}

void convertBGRAToNV12(const PixelBuffer& source, const PixelBuffer& destination) {
    require(source.format() == PixelFormat::bgra && destination.format() == PixelFormat::nv12 &&
                source.width() == destination.width() && source.height() == destination.height(),
            "ARGBToNV12");
    convertInto(source, destination, PixelRect{0, 0, source.width(), source.height()});
}

void convertNV12ToBGRA(const PixelBuffer& source, const PixelBuffer& destination) {
    require(source.format() == PixelFormat::nv12 && destination.format() == PixelFormat::bgra &&
                source.width() == destination.width() && source.height() == destination.height(),
            "NV12ToARGB");
    convertInto(source, destination, PixelRect{0, 0, source.width(), source.height()});
}

void convertNV12RegionToBGRA(const PixelBuffer& source, PixelRect r, const PixelBuffer& destination) {
    require(source.format() == PixelFormat::nv12 && destination.format() == PixelFormat::bgra &&
                r.x >= 0 && r.y >= 0 && r.width >= 1 && r.height >= 1 && r.x <= source.width() - r.width &&
                r.y <= source.height() - r.height && destination.width() == r.width &&
                destination.height() == r.height,
            "NV12ToARGB");
    const libyuv::YuvConstants* matrix =
        source.isFullRange() ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants;
    check(libyuv::NV12ToARGBMatrix(at(source, 0, r.x, r.y), source.stride(0), at(source, 1, r.x, r.y),
                                   source.stride(1), destination.plane(0), destination.stride(0), matrix,
                                   r.width, r.height),
          "NV12ToARGB");
}

void drawScaled(const PixelBuffer& source, int rotationDegrees, const PixelBuffer& destination,
                PixelRect rect) {
    const int turns = quarterTurns(rotationDegrees);
    require(source && destination && turns >= 0, "drawScaled");
    require(rect.x >= 0 && rect.y >= 0 && rect.width >= 1 && rect.height >= 1 &&
                rect.x <= destination.width() - rect.width && rect.y <= destination.height() - rect.height,
            "drawScaled rect");
    if (destination.format() == PixelFormat::nv12) {
        require(rect.x % 2 == 0 && rect.y % 2 == 0, "drawScaled rect");
    }
    const PixelBuffer up = upright(source, turns);
    if (up.width() == rect.width && up.height() == rect.height) {
        convertInto(up, destination, rect);
    } else if (up.format() == destination.format()) {
        scaleInto(up, destination, rect);
    } else {
        // Scale in the source's format first: the smaller picture is the one converted.
        const PixelBuffer& scaled = scratch(1, up.format(), rect.width, rect.height);
        scaleInto(up, scaled, PixelRect{0, 0, rect.width, rect.height});
        convertInto(scaled, destination, rect);
    }
}

PixelRect letterbox(const PixelBuffer& source, int rotationDegrees, const PixelBuffer& destination) {
    const int turns = quarterTurns(rotationDegrees);
    require(source && destination && turns >= 0, "letterbox");
    const bool swaps = turns % 2 == 1;
    PixelRect rect =
        aspectFitRect(swaps ? source.height() : source.width(), swaps ? source.width() : source.height(),
                      destination.width(), destination.height());
    if (destination.format() == PixelFormat::nv12) {
        rect.x &= ~1;
        rect.y &= ~1;
        rect.width = std::max(1, rect.width & ~1);
        rect.height = std::max(1, rect.height & ~1);
    }
    require(rect.width >= 1 && rect.height >= 1, "letterbox");
    const int right = rect.x + rect.width;
    const int bottom = rect.y + rect.height;
    fillRegion(destination, PixelRect{0, 0, destination.width(), rect.y});
    fillRegion(destination, PixelRect{0, bottom, destination.width(), destination.height() - bottom});
    fillRegion(destination, PixelRect{0, rect.y, rect.x, rect.height});
    fillRegion(destination, PixelRect{right, rect.y, destination.width() - right, rect.height});
    drawScaled(source, rotationDegrees, destination, rect);
    return rect;
}

void convertYUY2ToNV12(ByteView yuy2, int stride, const PixelBuffer& destination) {
    require(destination && destination.format() == PixelFormat::nv12, "YUY2 to NV12");
    const int width = destination.width();
    const int height = destination.height();
    require(stride >= width * 2 && yuy2.size() >= std::size_t(stride) * std::size_t(height - 1) +
                                                        std::size_t(width) * 2,
            "YUY2 to NV12");
    check(libyuv::YUY2ToNV12(yuy2.data(), stride, destination.plane(0), destination.stride(0),
                             destination.plane(1), destination.stride(1), width, height),
          "YUY2 to NV12");
}

void convertPlanarYUVToNV12(const std::uint8_t* const planes[3], const int strides[3], int chromaShiftX,
                            int chromaShiftY, const PixelBuffer& destination) {
    require(destination && destination.format() == PixelFormat::nv12, "planar YUV to NV12");
    const int width = destination.width();
    const int height = destination.height();
    if (chromaShiftX == 1 && chromaShiftY == 1) {
        check(libyuv::I420ToNV12(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                 destination.plane(0), destination.stride(0), destination.plane(1),
                                 destination.stride(1), width, height),
              "I420 to NV12");
    } else if (chromaShiftX == 1 && chromaShiftY == 0) {
        // 4:2:2 to 4:2:0 first: libyuv has no direct road to NV12.
        const int chromaWidth = (width + 1) / 2;
        const int chromaHeight = (height + 1) / 2;
        std::vector<std::uint8_t> u(std::size_t(chromaWidth) * std::size_t(chromaHeight));
        std::vector<std::uint8_t> v(u.size());
        check(libyuv::I422ToI420(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                 destination.plane(0), destination.stride(0), u.data(), chromaWidth, v.data(),
                                 chromaWidth, width, height),
              "I422 to I420");
        libyuv::MergeUVPlane(u.data(), chromaWidth, v.data(), chromaWidth, destination.plane(1),
                             destination.stride(1), chromaWidth, chromaHeight);
    } else if (chromaShiftX == 0 && chromaShiftY == 0) {
        check(libyuv::I444ToNV12(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                 destination.plane(0), destination.stride(0), destination.plane(1),
                                 destination.stride(1), width, height),
              "I444 to NV12");
    } else {
        throw VideoError("planar YUV to NV12", -EINVAL);
    }
}

} // namespace quandrel::platform

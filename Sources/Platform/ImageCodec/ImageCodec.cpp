#include "Platform/ImageCodec/ImageCodec.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <libyuv.h>

#include <algorithm>
#include <cmath>

#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace quandrel::platform {

ImageCodecError::ImageCodecError(Case kind, std::string message, std::string description)
    : Error(std::move(description)), kind(kind), message(std::move(message)) {}

ImageCodecError ImageCodecError::invalidImage(std::string format, std::string message) {
    std::string text = "The image data is not a valid " + format + " image: " + message;
    return ImageCodecError(Case::invalidImage, std::move(message), std::move(text));
}

ImageCodecError ImageCodecError::tooLarge(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t maximumPixelCount) {
    ImageCodecError error(Case::tooLarge, {},
                          "The image is " + std::to_string(width) + "x" + std::to_string(height) +
                              " pixels, more than the " + std::to_string(maximumPixelCount) +
                              " pixels allowed.");
    error.width = width;
    error.height = height;
    error.maximumPixelCount = maximumPixelCount;
    return error;
}

ImageCodecError ImageCodecError::codecFailed(std::string message) {
    std::string text = "The image codec failed: " + message;
    return ImageCodecError(Case::codecFailed, std::move(message), std::move(text));
}

namespace {

constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string averrorText(int code) {
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

} // namespace

std::optional<ImageDimensions> pngDimensions(ByteView bytes) {
    // Signature, then the IHDR chunk: length 13, type, width, height.
    if (bytes.size() < 24 || !std::equal(pngSignature.begin(), pngSignature.end(), bytes.begin()) ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return ImageDimensions{bigEndian32(bytes.data() + 16), bigEndian32(bytes.data() + 20)};
}

Bytes encodePng(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        throw ImageCodecError::invalidImage("RGBA", "the size does not match the pixels");
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        throw ImageCodecError::codecFailed("libavcodec has no PNG encoder");
    }
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        throw ImageCodecError::codecFailed("out of memory");
    }
    context->width = static_cast<int>(image.width);
    context->height = static_cast<int>(image.height);
    context->pix_fmt = AV_PIX_FMT_RGBA;
    context->time_base = AVRational{1, 1};
    if (int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_open2: " + averrorText(code));
    }
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = context->width;
    frame->height = context->height;
    // The encoder only reads the frame, so it can point at the caller's pixels.
    frame->data[0] = const_cast<std::uint8_t*>(image.rgba.data());
    frame->linesize[0] = static_cast<int>(image.width * 4);
    if (int code = avcodec_send_frame(context.get(), frame.get()); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_send_frame: " + averrorText(code));
    }
    if (int code = avcodec_receive_packet(context.get(), packet.get()); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_receive_packet: " + averrorText(code));
    }
    return Bytes(packet->data, packet->data + packet->size);
}

namespace {

std::uint16_t littleEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t littleEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
std::uint32_t littleEndian24(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
}

bool startsWith(ByteView bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

// The first start-of-frame segment's size; the markers before it are skipped by
// their lengths.
std::optional<ImageDimensions> jpegDimensions(ByteView bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        return std::nullopt;
    }
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        if (bytes[at] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {
            ++at; // fill byte
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            continue; // no length
        }
        if (marker == 0xD9 || marker == 0xDA || at + 2 > bytes.size()) {
            return std::nullopt; // image data or the end before any frame header
        }
        const std::size_t length = (std::size_t{bytes[at]} << 8) | bytes[at + 1];
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC;
        if (startOfFrame) {
            if (length < 7 || at + 7 > bytes.size()) {
                return std::nullopt;
            }
            return ImageDimensions{(std::uint32_t{bytes[at + 5]} << 8) | bytes[at + 6],
                                   (std::uint32_t{bytes[at + 3]} << 8) | bytes[at + 4]};
        }
        if (length < 2) {
            return std::nullopt;
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<ImageDimensions> bmpDimensions(ByteView bytes) {
    if (bytes.size() < 26 || !startsWith(bytes, "BM")) {
        return std::nullopt;
    }
    const std::uint32_t headerSize = littleEndian32(bytes.data() + 14);
    if (headerSize == 12) {
        return ImageDimensions{littleEndian16(bytes.data() + 18), littleEndian16(bytes.data() + 20)};
    }
    if (headerSize < 40) {
        return std::nullopt;
    }
    // The height is negative for rows stored top-down.
    const auto width = static_cast<std::int32_t>(littleEndian32(bytes.data() + 18));
    const auto height = static_cast<std::int32_t>(littleEndian32(bytes.data() + 22));
    if (width < 0 || height == std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    return ImageDimensions{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(std::abs(height))};
}

// ImageWidth (256) and ImageLength (257) of the first directory.
std::optional<ImageDimensions> tiffDimensions(ByteView bytes) {
    const bool little = startsWith(bytes, std::string_view("II*\0", 4));
    if (bytes.size() < 8 || (!little && !startsWith(bytes, std::string_view("MM\0*", 4)))) {
        return std::nullopt;
    }
    const auto read16 = [&](std::size_t at) -> std::uint32_t {
        return little ? littleEndian16(bytes.data() + at) : (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
    };
    const auto read32 = [&](std::size_t at) {
        return little ? littleEndian32(bytes.data() + at) : bigEndian32(bytes.data() + at);
    };
    const std::size_t directory = read32(4);
    if (directory > bytes.size() || bytes.size() - directory < 2) {
        return std::nullopt;
    }
    const std::size_t count = read16(directory);
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    for (std::size_t entry = 0; entry < count; ++entry) {
        const std::size_t at = directory + 2 + entry * 12;
        if (at + 12 > bytes.size()) {
            return std::nullopt;
        }
        const std::uint32_t tag = read16(at);
        const std::uint32_t type = read16(at + 2);
        if (tag != 256 && tag != 257) {
            continue;
        }
        std::uint32_t value = 0;
        if (type == 3) {
            value = read16(at + 8);
        } else if (type == 4) {
            value = read32(at + 8);
        } else {
            return std::nullopt;
        }
        (tag == 256 ? width : height) = value;
    }
    if (!width || !height) {
        return std::nullopt;
    }
    return ImageDimensions{*width, *height};
}

std::optional<ImageDimensions> gifDimensions(ByteView bytes) {
    if (bytes.size() < 10 || !(startsWith(bytes, "GIF87a") || startsWith(bytes, "GIF89a"))) {
        return std::nullopt;
    }
    return ImageDimensions{littleEndian16(bytes.data() + 6), littleEndian16(bytes.data() + 8)};
}

// The size from the first chunk: a lossy frame header, a lossless header or the
// extended header's canvas.
std::optional<ImageDimensions> webpDimensions(ByteView bytes) {
    if (bytes.size() < 30 || !startsWith(bytes, "RIFF") || std::memcmp(bytes.data() + 8, "WEBP", 4) != 0) {
        return std::nullopt;
    }
    const std::uint8_t* chunk = bytes.data() + 12;
    const std::uint8_t* data = chunk + 8;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        if (data[3] != 0x9D || data[4] != 0x01 || data[5] != 0x2A) {
            return std::nullopt;
        }
        return ImageDimensions{littleEndian16(data + 6) & 0x3FFFu, littleEndian16(data + 8) & 0x3FFFu};
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (data[0] != 0x2F) {
            return std::nullopt;
        }
        const std::uint32_t bits = littleEndian32(data + 1);
        return ImageDimensions{(bits & 0x3FFFu) + 1, ((bits >> 14) & 0x3FFFu) + 1};
    }
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        return ImageDimensions{littleEndian24(data + 4) + 1, littleEndian24(data + 7) + 1};
    }
    return std::nullopt;
}

AVCodecID codecID(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return AV_CODEC_ID_PNG;
    case ImageFormat::jpeg:
        return AV_CODEC_ID_MJPEG;
    case ImageFormat::bmp:
        return AV_CODEC_ID_BMP;
    case ImageFormat::tiff:
        return AV_CODEC_ID_TIFF;
    case ImageFormat::gif:
        return AV_CODEC_ID_GIF;
    case ImageFormat::webp:
        return AV_CODEC_ID_WEBP;
    }
    return AV_CODEC_ID_NONE;
}

// The full-range YUV formats of the JPEG decoder, as the plain ones with the range
// given to the scaler (which otherwise warns about them).
AVPixelFormat withoutRange(AVPixelFormat format, bool& fullRange) {
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// One file, one packet: the decoders of these formats read the whole file and
// give its (first) picture.
RgbaImage decodeFile(ByteView bytes, ImageFormat format, ImageDimensions dimensions,
                     std::uint64_t maximumPixelCount) {
    const std::string name(toString(format));
    if (dimensions.width == 0 || dimensions.height == 0) {
        throw ImageCodecError::invalidImage(name, "the header gives an empty size");
    }
    std::uint64_t pixels = std::uint64_t{dimensions.width} * dimensions.height;
    if (pixels > maximumPixelCount || dimensions.width > 16384 || dimensions.height > 16384) {
        throw ImageCodecError::tooLarge(dimensions.width, dimensions.height, maximumPixelCount);
    }
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
        throw ImageCodecError::invalidImage(name, "the file is too long");
    }
    const AVCodec* codec = avcodec_find_decoder(codecID(format));
    if (codec == nullptr) {
        throw ImageCodecError::codecFailed("libavcodec has no " + name + " decoder");
    }
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        throw ImageCodecError::codecFailed("out of memory");
    }
    // The decoder checks its buffers (rows aligned up) against this too: a second
    // guard in case the stream's own header disagrees with the one read above.
    context->max_pixels = static_cast<std::int64_t>((std::uint64_t{dimensions.width} + 128) *
                                                    (std::uint64_t{dimensions.height} + 128));
    if (int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_open2: " + averrorText(code));
    }
    // The decoder may read a little past the end: give it padded bytes.
    if (int code = av_new_packet(packet.get(), static_cast<int>(bytes.size())); code < 0) {
        throw ImageCodecError::codecFailed("av_new_packet: " + averrorText(code));
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    packet->flags |= AV_PKT_FLAG_KEY;
    if (int code = avcodec_send_packet(context.get(), packet.get()); code < 0) {
        throw ImageCodecError::invalidImage(name, averrorText(code));
    }
    avcodec_send_packet(context.get(), nullptr);
    if (int code = avcodec_receive_frame(context.get(), frame.get()); code < 0) {
        throw ImageCodecError::invalidImage(name, averrorText(code));
    }
    if (frame->width != static_cast<int>(dimensions.width) ||
        frame->height != static_cast<int>(dimensions.height)) {
        throw ImageCodecError::invalidImage(name, "the decoded size differs from the header");
    }
    bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat source = withoutRange(static_cast<AVPixelFormat>(frame->format), fullRange);
    RgbaImage image{dimensions.width, dimensions.height, Bytes(static_cast<std::size_t>(pixels) * 4)};
    SwsContext* scaler = sws_getContext(frame->width, frame->height, source, frame->width, frame->height,
                                        AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        throw ImageCodecError::invalidImage(name, "unsupported pixel format");
    }
    if (fullRange) {
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0;
        int destinationRange = 0;
        int brightness = 0;
        int contrast = 0;
        int saturation = 0;
        if (sws_getColorspaceDetails(scaler, &inverse, &sourceRange, &table, &destinationRange, &brightness,
                                     &contrast, &saturation) >= 0) {
            sws_setColorspaceDetails(scaler, inverse, 1, table, destinationRange, brightness, contrast,
                                     saturation);
        }
    }
    std::uint8_t* destination[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int destinationStride[4] = {static_cast<int>(image.width * 4), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
    sws_freeContext(scaler);
    return image;
}

} // namespace

std::string_view toString(ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return "PNG";
    case ImageFormat::jpeg:
        return "JPEG";
    case ImageFormat::bmp:
        return "BMP";
    case ImageFormat::tiff:
        return "TIFF";
    case ImageFormat::gif:
        return "GIF";
    case ImageFormat::webp:
        return "WebP";
    }
    return "image";
}

std::optional<ImageDimensions> imageDimensions(ByteView bytes, ImageFormat format) {
    switch (format) {
    case ImageFormat::png:
        return pngDimensions(bytes);
    case ImageFormat::jpeg:
        return jpegDimensions(bytes);
    case ImageFormat::bmp:
        return bmpDimensions(bytes);
    case ImageFormat::tiff:
        return tiffDimensions(bytes);
    case ImageFormat::gif:
        return gifDimensions(bytes);
    case ImageFormat::webp:
        return webpDimensions(bytes);
    }
    return std::nullopt;
}

RgbaImage decodeImage(ByteView bytes, ImageFormat format, std::uint64_t maximumPixelCount) {
    const auto dimensions = imageDimensions(bytes, format);
    if (!dimensions) {
        throw ImageCodecError::invalidImage(std::string(toString(format)), "no header of this format");
    }
    return decodeFile(bytes, format, *dimensions, maximumPixelCount);
}

RgbaImage decodePng(ByteView bytes, std::uint64_t maximumPixelCount) {
    auto dimensions = pngDimensions(bytes);
    if (!dimensions) {
        throw ImageCodecError::invalidImage("PNG", "no PNG signature and header");
    }
    return decodeFile(bytes, ImageFormat::png, *dimensions, maximumPixelCount);
}

RgbaImage decodePngChecked(ByteView bytes, ImageDimensions expected, std::uint64_t maximumPixelCount,
                           PngDecoder decoder) {
    const auto dimensions = pngDimensions(bytes);
    if (!dimensions) {
        throw ImageCodecError::invalidImage("PNG", "no PNG signature and header");
    }
    if (*dimensions != expected) {
        throw ImageCodecError::invalidImage("PNG", "the header's size differs from the expected one");
    }
    if (std::uint64_t{dimensions->width} * dimensions->height > maximumPixelCount) {
        throw ImageCodecError::tooLarge(dimensions->width, dimensions->height, maximumPixelCount);
    }
    auto image = decoder(bytes, maximumPixelCount);
    if (image.width != expected.width || image.height != expected.height) {
        throw ImageCodecError::invalidImage("PNG", "the decoded size differs from the header");
    }
    return image;
}

RgbaImage scaleRgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0 ||
        image.rgba.size() != std::size_t{image.width} * image.height * 4) {
        throw ImageCodecError::invalidImage("RGBA", "the size does not match the pixels");
    }
    RgbaImage scaled{width, height, Bytes(std::size_t{width} * height * 4)};
    // ARGBScale treats the four bytes of a pixel alike, so RGBA order passes through.
    if (libyuv::ARGBScale(image.rgba.data(), static_cast<int>(image.width * 4), static_cast<int>(image.width),
                          static_cast<int>(image.height), scaled.rgba.data(), static_cast<int>(width * 4),
                          static_cast<int>(width), static_cast<int>(height), libyuv::kFilterBox) != 0) {
        throw ImageCodecError::codecFailed("scaling failed");
    }
    return scaled;
}

Bytes encodeJpeg(const PixelBuffer& picture, double quality) {
    if (!picture) {
        throw ImageCodecError::invalidImage("picture", "the buffer is empty");
    }
    const int width = picture.width();
    const int height = picture.height();
    // JPEG wants full-range samples: BT.601 full range through libyuv (an NV12
    // picture goes through BGRA on the way).
    PixelBuffer bgra = picture;
    if (picture.format() == PixelFormat::nv12) {
        bgra = PixelBuffer::make(PixelFormat::bgra, width, height);
        libyuv::NV12ToARGB(picture.plane(0), picture.stride(0), picture.plane(1), picture.stride(1),
                           bgra.plane(0), bgra.stride(0), width, height);
    }
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        throw ImageCodecError::codecFailed("libavcodec has no JPEG encoder");
    }
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        throw ImageCodecError::codecFailed("out of memory");
    }
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUVJ420P;
    context->color_range = AVCOL_RANGE_JPEG;
    context->time_base = AVRational{1, 1};
    // Quality 1 is quantiser scale 1, quality 0 is 31, in equal steps between.
    const double clamped = std::isfinite(quality) ? std::clamp(quality, 0.0, 1.0) : 0.0;
    const int scale = static_cast<int>(std::lround(1.0 + (1.0 - clamped) * 30.0));
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->global_quality = scale * FF_QP2LAMBDA;
    if (int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_open2: " + averrorText(code));
    }
    frame->format = AV_PIX_FMT_YUVJ420P;
    frame->width = width;
    frame->height = height;
    frame->quality = context->global_quality;
    if (int code = av_frame_get_buffer(frame.get(), 0); code < 0) {
        throw ImageCodecError::codecFailed("av_frame_get_buffer: " + averrorText(code));
    }
    libyuv::ARGBToJ420(bgra.plane(0), bgra.stride(0), frame->data[0], frame->linesize[0], frame->data[1],
                       frame->linesize[1], frame->data[2], frame->linesize[2], width, height);
    if (int code = avcodec_send_frame(context.get(), frame.get()); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_send_frame: " + averrorText(code));
    }
    if (int code = avcodec_receive_packet(context.get(), packet.get()); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_receive_packet: " + averrorText(code));
    }
    return Bytes(packet->data, packet->data + packet->size);
}

} // namespace quandrel::platform

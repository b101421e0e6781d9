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
#include <cstring>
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

RgbaImage decodePng(ByteView bytes, std::uint64_t maximumPixelCount) {
    auto dimensions = pngDimensions(bytes);
    if (!dimensions) {
        throw ImageCodecError::invalidImage("PNG", "no PNG signature and header");
    }
    if (dimensions->width == 0 || dimensions->height == 0) {
        throw ImageCodecError::invalidImage("PNG", "the header gives an empty size");
    }
    std::uint64_t pixels = std::uint64_t{dimensions->width} * dimensions->height;
    if (pixels > maximumPixelCount || dimensions->width > 16384 || dimensions->height > 16384) {
        throw ImageCodecError::tooLarge(dimensions->width, dimensions->height, maximumPixelCount);
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) {
        throw ImageCodecError::codecFailed("libavcodec has no PNG decoder");
    }
    CodecContext context(avcodec_alloc_context3(codec));
    Frame frame(av_frame_alloc());
    Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) {
        throw ImageCodecError::codecFailed("out of memory");
    }
    // The decoder checks its buffers (rows aligned up) against this too: a second
    // guard in case the stream's own header disagrees with the one read above.
    context->max_pixels = static_cast<std::int64_t>((std::uint64_t{dimensions->width} + 128) *
                                                    (std::uint64_t{dimensions->height} + 128));
    if (int code = avcodec_open2(context.get(), codec, nullptr); code < 0) {
        throw ImageCodecError::codecFailed("avcodec_open2: " + averrorText(code));
    }
    // The decoder may read a little past the end: give it padded bytes.
    if (int code = av_new_packet(packet.get(), static_cast<int>(bytes.size())); code < 0) {
        throw ImageCodecError::codecFailed("av_new_packet: " + averrorText(code));
    }
    std::memcpy(packet->data, bytes.data(), bytes.size());
    if (int code = avcodec_send_packet(context.get(), packet.get()); code < 0) {
        throw ImageCodecError::invalidImage("PNG", averrorText(code));
    }
    avcodec_send_packet(context.get(), nullptr);
    if (int code = avcodec_receive_frame(context.get(), frame.get()); code < 0) {
        throw ImageCodecError::invalidImage("PNG", averrorText(code));
    }
    if (frame->width != static_cast<int>(dimensions->width) ||
        frame->height != static_cast<int>(dimensions->height)) {
        throw ImageCodecError::invalidImage("PNG", "the decoded size differs from the header");
    }
    RgbaImage image{dimensions->width, dimensions->height, Bytes(static_cast<std::size_t>(pixels) * 4)};
    SwsContext* scaler =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGBA, SWS_POINT, nullptr, nullptr, nullptr);
    if (scaler == nullptr) {
        throw ImageCodecError::invalidImage("PNG", "unsupported pixel format");
    }
    std::uint8_t* destination[4] = {image.rgba.data(), nullptr, nullptr, nullptr};
    int destinationStride[4] = {static_cast<int>(image.width * 4), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, destination, destinationStride);
    sws_freeContext(scaler);
    return image;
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

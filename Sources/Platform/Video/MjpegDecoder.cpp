#include "Platform/Video/MjpegDecoder.hpp"

#include "Platform/Video/PixelConversion.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace quandrel::platform {

struct MjpegDecoder::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

MjpegDecoder::MjpegDecoder(int width, int height)
    : state_(std::make_unique<State>()), width_(width), height_(height) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    if (codec == nullptr) {
        throw VideoError("avcodec_find_decoder mjpeg", AVERROR_DECODER_NOT_FOUND);
    }
    state_->context = avcodec_alloc_context3(codec);
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
    if (state_->context == nullptr || state_->frame == nullptr || state_->packet == nullptr) {
        throw VideoError("mjpeg decoder allocation", AVERROR(ENOMEM));
    }
    state_->context->thread_count = 1;
    if (const int status = avcodec_open2(state_->context, codec, nullptr); status < 0) {
        throw VideoError("avcodec_open2 mjpeg", status);
    }
}

MjpegDecoder::~MjpegDecoder() = default;

PixelBuffer MjpegDecoder::decode(ByteView jpeg, PixelStorage storage) {
    if (jpeg.empty()) {
        throw VideoError("mjpeg decode", AVERROR_INVALIDDATA);
    }
    // The packet only borrows the bytes; libavcodec copies what it keeps.
    state_->packet->data = const_cast<std::uint8_t*>(jpeg.data());
    state_->packet->size = static_cast<int>(jpeg.size());
    int status = avcodec_send_packet(state_->context, state_->packet);
    state_->packet->data = nullptr;
    state_->packet->size = 0;
    if (status < 0) {
        throw VideoError("mjpeg decode", status);
    }
    status = avcodec_receive_frame(state_->context, state_->frame);
    if (status < 0) {
        throw VideoError("mjpeg decode", status);
    }
    const AVFrame* frame = state_->frame;
    if (frame->width != width_ || frame->height != height_) {
        av_frame_unref(state_->frame);
        throw VideoError("mjpeg picture size", AVERROR_INVALIDDATA);
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    if (layout == nullptr || layout->nb_components != 3 || (layout->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 ||
        layout->comp[0].depth != 8 || layout->log2_chroma_w > 1 || layout->log2_chroma_h > 1 ||
        (layout->log2_chroma_w == 0 && layout->log2_chroma_h == 1)) {
        av_frame_unref(state_->frame);
        throw VideoError("mjpeg chroma layout", AVERROR_PATCHWELCOME);
    }
    PixelBuffer picture = PixelBuffer::make(PixelFormat::nv12, width_, height_, storage);
    const std::uint8_t* const planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
    const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    try {
        convertPlanarYUVToNV12(planes, strides, layout->log2_chroma_w, layout->log2_chroma_h, picture);
    } catch (...) {
        av_frame_unref(state_->frame);
        throw;
    }
    av_frame_unref(state_->frame);
    return picture;
}

} // namespace quandrel::platform

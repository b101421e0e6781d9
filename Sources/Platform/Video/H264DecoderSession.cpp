#include "Platform/Video/H264DecoderSession.hpp"

#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/H264ParameterSets.hpp"
#include "Platform/Video/PixelConversion.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <libyuv.h>

#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace quandrel::platform {

namespace {

constexpr std::uint8_t nalTypeSps = 7;
constexpr std::uint8_t nalTypePps = 8;

void appendBigEndian16(Bytes& out, std::size_t value) {
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

// The avcC record (ISO 14496-15) that tells libavcodec the parameter sets and
// the size of the length fields in front of every NAL unit.
Bytes avcDecoderConfigurationRecord(const H264FormatDescription& description) {
    const Bytes& sps = description.parameterSets[0];
    const Bytes& pps = description.parameterSets[1];
    Bytes record{1,
                 sps[1],
                 sps[2],
                 sps[3],
                 std::uint8_t(0xFC | (description.nalUnitHeaderLength - 1)),
                 std::uint8_t(0xE0 | 1)};
    appendBigEndian16(record, sps.size());
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(1);
    appendBigEndian16(record, pps.size());
    record.insert(record.end(), pps.begin(), pps.end());
    return record;
}

} // namespace

std::uint32_t pixelFormatCode(PixelFormat format) {
    return format == PixelFormat::nv12 ? pixelFormatCode420v : pixelFormatCodeBGRA;
}

std::uint32_t pixelFormatCode(const PixelBuffer& picture) {
    if (picture.format() == PixelFormat::nv12 && picture.isFullRange()) {
        return pixelFormatCode420f;
    }
    return pixelFormatCode(picture.format());
}

std::int32_t makeH264FormatDescription(ByteView sps, ByteView pps, int nalUnitHeaderLength,
                                       H264FormatDescription& description) {
    // The avcC record copies three bytes of the SPS after its header and gives
    // each set a 16-bit length.
    if (sps.size() < 4 || pps.size() < 2 || sps.size() > 0xFFFF || pps.size() > 0xFFFF ||
        (sps[0] & 0x1F) != nalTypeSps || (pps[0] & 0x1F) != nalTypePps ||
        (nalUnitHeaderLength != 1 && nalUnitHeaderLength != 2 && nalUnitHeaderLength != 4)) {
        return AVERROR_INVALIDDATA;
    }
    description.parameterSets = {Bytes(sps.begin(), sps.end()), Bytes(pps.begin(), pps.end())};
    description.nalUnitHeaderLength = nalUnitHeaderLength;
    return 0;
}

PixelBuffer convertI420Picture(const std::uint8_t* const planes[3], const int strides[3], int width,
                               int height, bool fullRange, PixelFormat format, PixelStorage storage) {
    PixelBuffer picture = PixelBuffer::make(format, width, height, storage);
    convertI420PictureInto(planes, strides, fullRange, picture);
    return picture;
}

void convertI420PictureInto(const std::uint8_t* const planes[3], const int strides[3], bool fullRange,
                            PixelBuffer& picture) {
    const int width = picture.width();
    const int height = picture.height();
    int result = 0;
    if (picture.format() == PixelFormat::nv12) {
        // The samples pass through unscaled: a full-range source stays full range
        // and the picture says so.
        result = libyuv::I420ToNV12(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                    picture.plane(0), picture.stride(0), picture.plane(1), picture.stride(1),
                                    width, height);
        picture.setFullRange(fullRange);
    } else if (fullRange) {
        result = libyuv::J420ToARGB(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                    picture.plane(0), picture.stride(0), width, height);
    } else {
        result = libyuv::I420ToARGB(planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                                    picture.plane(0), picture.stride(0), width, height);
    }
    if (result != 0) {
        throw VideoError("libyuv I420 conversion", result);
    }
}

VideoImage VideoImage::fromPixelBuffer(const PixelBuffer& picture) {
    VideoImage image;
    if (!picture) {
        throw VideoError("video image from an empty buffer", AVERROR(EINVAL));
    }
    if (picture.format() == PixelFormat::bgra) {
        image.buffer_ = picture;
    } else {
        image.buffer_ = PixelBuffer::make(PixelFormat::bgra, picture.width(), picture.height());
        convertNV12ToBGRA(picture, image.buffer_);
    }
    return image;
}

struct H264DecoderSession::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int nalUnitHeaderLength = 4;
    bool invalidated = false;
    PixelFormat output = PixelFormat::bgra;
    PictureSource pictureSource;
    // A field-coded stream may write a picture's second field after handing the
    // first one out: its pictures are copied out instead.
    bool framesOnly = false;
    // NV12 pictures the decoder writes its luma into, by the Y plane's address,
    // for as long as libavcodec holds them; their chroma comes from a pool.
    std::mutex directLock;
    std::map<const std::uint8_t*, PixelBuffer> direct;
    AVBufferPool* chromaPool = nullptr;
    std::size_t chromaPoolSize = 0;

    ~State() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context); // releases every buffer it held, `direct` ones too
        av_buffer_pool_uninit(&chromaPool);
    }
};

namespace {

void releaseDirectPicture(void* opaque, std::uint8_t* luma) {
    auto* state = static_cast<H264DecoderSession::State*>(opaque);
    PixelBuffer released; // dropped outside the lock: it may return to its pool
    std::lock_guard guard(state->directLock);
    if (const auto found = state->direct.find(luma); found != state->direct.end()) {
        released = std::move(found->second);
        state->direct.erase(found);
    }
}

// The decoder writes a 4:2:0 picture's luma straight into the NV12 buffer the
// picture source gives, so only the chroma needs interleaving afterwards.
int getPictureBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
    auto* state = static_cast<H264DecoderSession::State*>(context->opaque);
    const auto format = static_cast<AVPixelFormat>(frame->format);
    if (state == nullptr || !state->pictureSource || !state->framesOnly ||
        state->output != PixelFormat::nv12 ||
        (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || context->width < 1 ||
        context->height < 1 || context->width > frame->width || context->height > frame->height) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    int alignedWidth = frame->width;
    int alignedHeight = frame->height;
    int strideAlignment[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(context, &alignedWidth, &alignedHeight, strideAlignment);
    PixelBuffer picture;
    try {
        picture = state->pictureSource(context->width, context->height, alignedHeight);
    } catch (const VideoError&) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    if (!picture || picture.format() != PixelFormat::nv12 || picture.width() != context->width ||
        picture.height() != context->height || picture.stride(0) < alignedWidth || strideAlignment[0] < 1 ||
        picture.stride(0) % strideAlignment[0] != 0 ||
        std::size_t(picture.plane(1) - picture.plane(0)) < std::size_t(picture.stride(0)) * alignedHeight) {
        return avcodec_default_get_buffer2(context, frame, flags);
    }
    const int chromaStride = (alignedWidth / 2 + 63) / 64 * 64;
    const std::size_t chromaSize = std::size_t(chromaStride) * std::size_t((alignedHeight + 1) / 2) + 64;
    if (state->chromaPool == nullptr || state->chromaPoolSize != chromaSize) {
        av_buffer_pool_uninit(&state->chromaPool); // buffers still out free themselves
        state->chromaPool = av_buffer_pool_init(chromaSize, nullptr);
        state->chromaPoolSize = chromaSize;
        if (state->chromaPool == nullptr) {
            return AVERROR(ENOMEM);
        }
    }
    std::uint8_t* const luma = picture.plane(0);
    {
        std::lock_guard guard(state->directLock);
        state->direct.insert_or_assign(luma, picture);
    }
    frame->buf[0] = av_buffer_create(luma, std::size_t(picture.stride(0)) * std::size_t(alignedHeight),
                                     releaseDirectPicture, state, 0);
    if (frame->buf[0] == nullptr) {
        releaseDirectPicture(state, luma);
        return AVERROR(ENOMEM);
    }
    frame->buf[1] = av_buffer_pool_get(state->chromaPool);
    frame->buf[2] = av_buffer_pool_get(state->chromaPool);
    if (frame->buf[1] == nullptr || frame->buf[2] == nullptr) {
        for (auto& buffer : frame->buf) {
            av_buffer_unref(&buffer);
        }
        return AVERROR(ENOMEM);
    }
    frame->data[0] = luma;
    frame->linesize[0] = picture.stride(0);
    for (int plane = 1; plane < 3; ++plane) {
        frame->data[plane] = frame->buf[plane]->data;
        frame->linesize[plane] = chromaStride;
    }
    frame->extended_data = frame->data;
    return 0;
}

} // namespace

H264DecoderSession::H264DecoderSession(const H264FormatDescription& description, PixelFormat output,
                                       OutputHandler handler, PixelStorage storage)
    : state_(std::make_unique<State>()), handler_(std::move(handler)), output_(output), storage_(storage) {
    H264FormatDescription checked;
    if (description.parameterSets.size() != 2) {
        throw VideoError("h264 format description", AVERROR_INVALIDDATA);
    }
    if (int status = makeH264FormatDescription(description.parameterSets[0], description.parameterSets[1],
                                               description.nalUnitHeaderLength, checked);
        status != 0) {
        throw VideoError("h264 format description", status);
    }
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        throw VideoError("avcodec_find_decoder h264", AVERROR_DECODER_NOT_FOUND);
    }
    state_->context = avcodec_alloc_context3(codec);
    state_->frame = av_frame_alloc();
    state_->packet = av_packet_alloc();
    if (state_->context == nullptr || state_->frame == nullptr || state_->packet == nullptr) {
        throw VideoError("h264 decoder allocation", AVERROR(ENOMEM));
    }
    const Bytes record = avcDecoderConfigurationRecord(checked);
    state_->context->extradata =
        static_cast<std::uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (state_->context->extradata == nullptr) {
        throw VideoError("h264 decoder allocation", AVERROR(ENOMEM));
    }
    std::memcpy(state_->context->extradata, record.data(), record.size());
    state_->context->extradata_size = static_cast<int>(record.size());
    // Slice threads only, with low delay: every sample's picture comes out of its own
    // send, whole, from our own buffers; the slices of one picture are decoded side by
    // side on the cores this thread may use, as the encoder codes them.
    const auto size = h264PictureSize(checked.parameterSets[0]);
    state_->context->thread_count =
        size ? h264SliceThreadCount(size->width, size->height, usableProcessorCount()) : 1;
    state_->context->thread_type = FF_THREAD_SLICE;
    state_->context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    state_->context->pkt_timebase = AVRational{1, 1'000'000'000};
    state_->output = output;
    state_->framesOnly = size && size->framesOnly;
    state_->context->opaque = state_.get();
    state_->context->get_buffer2 = getPictureBuffer;
    if (int status = avcodec_open2(state_->context, codec, nullptr); status < 0) {
        throw VideoError("avcodec_open2 h264", status);
    }
    state_->nalUnitHeaderLength = checked.nalUnitHeaderLength;
}

H264DecoderSession::~H264DecoderSession() = default;

int H264DecoderSession::threadCount() const {
    return state_->context != nullptr ? state_->context->thread_count : 0;
}

std::int32_t H264DecoderSession::decode(ByteView sample, std::int64_t presentationTimeNs,
                                        std::int64_t durationNs) {
    if (state_->invalidated) {
        return AVERROR_EOF;
    }
    if (sample.empty() || sample.size() > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) {
        return AVERROR(EINVAL);
    }
    AVPacket* packet = state_->packet;
    // The decoder reads a little past the end: give it a padded copy.
    if (int status = av_new_packet(packet, static_cast<int>(sample.size())); status < 0) {
        return status;
    }
    std::memcpy(packet->data, sample.data(), sample.size());
    packet->pts = presentationTimeNs;
    packet->duration = durationNs;
    const int status = avcodec_send_packet(state_->context, packet);
    av_packet_unref(packet);
    if (status < 0) {
        return status;
    }
    drain();
    return 0;
}

std::int32_t H264DecoderSession::waitForAsynchronousFrames() {
    if (!state_->invalidated) {
        drain();
    }
    return 0;
}

std::int32_t H264DecoderSession::finishDelayedFrames() {
    if (state_->invalidated) {
        return 0;
    }
    // Only the end of the stream makes libavcodec give up what it keeps for reordering.
    if (const int status = avcodec_send_packet(state_->context, nullptr); status < 0) {
        return status;
    }
    drain();
    avcodec_flush_buffers(state_->context); // takes input again
    return 0;
}

void H264DecoderSession::invalidate() {
    state_->invalidated = true;
}

void H264DecoderSession::setPictureSource(PictureSource source) {
    state_->pictureSource = std::move(source);
}

void H264DecoderSession::drain() {
    AVFrame* frame = state_->frame;
    for (;;) {
        const int status = avcodec_receive_frame(state_->context, frame);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) {
            return;
        }
        if (status < 0) {
            handler_(status, {}, 0);
            return;
        }
        const auto format = static_cast<AVPixelFormat>(frame->format);
        const std::int64_t pts = frame->pts == AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) {
            av_frame_unref(frame);
            handler_(AVERROR_PATCHWELCOME, {}, pts);
            continue;
        }
        const bool fullRange = format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
        PixelBuffer picture;
        {
            std::lock_guard guard(state_->directLock);
            if (const auto found = state_->direct.find(frame->data[0]); found != state_->direct.end()) {
                picture = found->second;
            }
        }
        std::int32_t failure = 0;
        if (picture && picture.width() == frame->width && picture.height() == frame->height) {
            // The luma is already in place; only the chroma is interleaved.
            libyuv::MergeUVPlane(frame->data[1], frame->linesize[1], frame->data[2], frame->linesize[2],
                                 picture.plane(1), picture.stride(1), (frame->width + 1) / 2,
                                 (frame->height + 1) / 2);
            picture.setFullRange(fullRange);
            av_frame_unref(frame);
            handler_(0, std::move(picture), pts);
            continue;
        }
        picture = {};
        try {
            const std::uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
            const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
            if (state_->pictureSource) {
                picture = state_->pictureSource(frame->width, frame->height, frame->height);
            }
            if (!picture || picture.format() != output_ || picture.width() != frame->width ||
                picture.height() != frame->height) {
                picture = PixelBuffer::make(output_, frame->width, frame->height, storage_);
            }
            convertI420PictureInto(planes, strides, fullRange, picture);
        } catch (const VideoError& error) {
            failure = error.status != 0 ? error.status : AVERROR_EXTERNAL;
        }
        av_frame_unref(frame);
        handler_(failure, std::move(picture), pts);
    }
}

} // namespace quandrel::platform

#include "Platform/Video/H264EncoderSession.hpp"

#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Video/PixelConversion.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <mutex>

namespace quandrel::platform {

namespace {

constexpr std::uint8_t nalTypeSei = 6;
constexpr std::uint8_t nalTypeSps = 7;
constexpr std::uint8_t nalTypePps = 8;
constexpr std::uint8_t nalTypeIdr = 5;
constexpr std::uint8_t nalTypeAccessUnitDelimiter = 9;

int even(int value) {
    return value + (value & 1);
}

void appendLengthPrefixed(Bytes& out, ByteView nal) {
    const auto n = static_cast<std::uint32_t>(nal.size());
    out.push_back(std::uint8_t(n >> 24));
    out.push_back(std::uint8_t(n >> 16));
    out.push_back(std::uint8_t(n >> 8));
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), nal.begin(), nal.end());
}

void releaseOwner(void* opaque, std::uint8_t*) {
    delete static_cast<std::shared_ptr<void>*>(opaque);
}

} // namespace

H264RateControl h264RateControlFor(std::int64_t averageBitRate, int fps, const H264DataRateLimit& limit) {
    const double average = double(std::max<std::int64_t>(averageBitRate, 1));
    const double frames = double(std::max(fps, 1));
    const double bits = 8 * double(std::max<std::int64_t>(limit.bytes, 1));
    const double window = std::max(limit.windowSeconds, 0.0);
    double peak = average;
    double buffer = bits - peak * window;
    if (buffer < peak / frames) { // the limit leaves less than a frame beyond the average
        peak = bits / (window + 1 / frames);
        buffer = peak / frames;
    }
    const auto whole = [](double v) {
        return std::int64_t(std::llround(std::clamp(v, 1.0, double(INT_MAX))));
    };
    return {averageBitRate, whole(peak), whole(buffer)};
}

int h264SliceThreadCount(int width, int height, unsigned cores) {
    constexpr std::int64_t pixelsPerThread = 518'400; // a quarter of 1920x1080
    constexpr int maximum = 8;
    const std::int64_t pixels = std::int64_t(std::max(width, 1)) * std::max(height, 1);
    const auto bySize = static_cast<int>(std::min<std::int64_t>(
        maximum, std::max<std::int64_t>(1, (pixels + pixelsPerThread / 2) / pixelsPerThread)));
    return std::max(1, std::min(bySize, static_cast<int>(std::min<unsigned>(cores, maximum))));
}

std::vector<ByteView> splitAnnexBNalUnits(ByteView s) {
    std::vector<ByteView> units;
    std::size_t i = 0;
    std::optional<std::size_t> begin;
    const auto close = [&](std::size_t end) {
        if (!begin) {
            return;
        }
        while (end > *begin && s[end - 1] == 0) {
            --end; // zero bytes before the next start code belong to it
        }
        if (end > *begin) {
            units.push_back(s.subspan(*begin, end - *begin));
        }
    };
    while (i + 2 < s.size()) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            close(i);
            begin = i + 3;
            i += 3;
        } else {
            ++i;
        }
    }
    close(s.size());
    return units;
}

struct H264EncoderSession::State {
    std::mutex mutex;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int fps = 30;
    std::int64_t nextFrameIndex = 0;
    struct Pending {
        std::int64_t presentationTimeNs = 0;
        std::optional<std::int64_t> durationNs;
        std::shared_ptr<void> context;
    };
    std::map<std::int64_t, Pending> pending;
    std::vector<Bytes> parameterSets;
    std::vector<PixelBuffer> conversionPool;

    ~State() { close(); }
    void close() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    const PixelBuffer& conversionBuffer() {
        for (const PixelBuffer& buffer : conversionPool) {
            if (buffer.owner().use_count() == 2) { // the pool and this call: nobody else holds it
                return buffer;
            }
        }
        conversionPool.push_back(PixelBuffer::make(PixelFormat::nv12, context->width, context->height));
        return conversionPool.back();
    }

    void applyRate(const H264RateControl& rate) {
        context->bit_rate = rate.averageBitRate;
        context->rc_max_rate = rate.maxBitRate;
        context->rc_buffer_size = int(std::min<std::int64_t>(rate.bufferBits, INT_MAX));
    }

    // Turns one x264 packet into a sample; parameter sets are kept as the format.
    H264EncodedSample sampleOf(const AVPacket& p) {
        H264EncodedSample sample;
        Bytes data;
        data.reserve(std::size_t(p.size) + 64);
        bool idr = false;
        bool sawParameterSet = false;
        for (ByteView nal : splitAnnexBNalUnits(ByteView(p.data, std::size_t(p.size)))) {
            const std::uint8_t type = nal[0] & 0x1F;
            if (type == nalTypeSps || type == nalTypePps) {
                if (!sawParameterSet) {
                    parameterSets.clear();
                    sawParameterSet = true;
                }
                parameterSets.emplace_back(nal.begin(), nal.end());
            } else if (type != nalTypeSei && type != nalTypeAccessUnitDelimiter) {
                idr = idr || type == nalTypeIdr;
                appendLengthPrefixed(data, nal);
            }
        }
        sample.formatDescription = H264FormatDescription{parameterSets, 4};
        sample.data = std::move(data);
        sample.isSync = idr || (p.flags & AV_PKT_FLAG_KEY) != 0;
        return sample;
    }
};

H264EncoderSession::H264EncoderSession(const H264EncoderSettings& settings, OutputHandler output)
    : state_(std::make_unique<State>()), output_(std::move(output)) {
    if (settings.width < 1 || settings.height < 1 || settings.width > 16384 || settings.height > 16384 ||
        settings.fps < 1 || settings.averageBitRate < 1 || settings.keyframeInterval < 1 ||
        settings.keyframeInterval > INT_MAX) {
        throw VideoError("avcodec_open2", AVERROR(EINVAL));
    }
    // libx264 prints its statistics at every close; the process keeps errors only.
    static std::once_flag quietLog;
    std::call_once(quietLog, [] { av_log_set_level(AV_LOG_ERROR); });
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) {
        throw VideoError("avcodec_find_encoder_by_name(libx264)", AVERROR_ENCODER_NOT_FOUND);
    }
    State& s = *state_;
    s.context = avcodec_alloc_context3(codec);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.context == nullptr || s.frame == nullptr || s.packet == nullptr) {
        throw VideoError("avcodec_alloc_context3", AVERROR(ENOMEM));
    }
    codedWidth_ = even(settings.width);
    codedHeight_ = even(settings.height);
    AVCodecContext* c = s.context;
    c->width = codedWidth_;
    c->height = codedHeight_;
    c->pix_fmt = AV_PIX_FMT_NV12;
    c->time_base = AVRational{1, settings.fps};
    c->framerate = AVRational{settings.fps, 1};
    c->gop_size = int(settings.keyframeInterval);
    c->max_b_frames = 0;
    // The cores this thread may use, not the machine's: x264 running more slice threads
    // than it has cores waits for its own slices.
    c->thread_count = h264SliceThreadCount(codedWidth_, codedHeight_, usableProcessorCount());
    s.fps = settings.fps;
    // x264 cannot turn its buffer model on later, and without one it ignores a new
    // average too; an encoder made without a cap gets one it never reaches (16 s at
    // 16 x the average) so that a later change, and a later cap, take effect.
    constexpr std::int64_t unreached = 16;
    s.applyRate(settings.dataRateLimit
                    ? h264RateControlFor(settings.averageBitRate, settings.fps, *settings.dataRateLimit)
                    : H264RateControl{settings.averageBitRate,
                                      std::min<std::int64_t>(settings.averageBitRate * unreached, INT_MAX),
                                      std::min<std::int64_t>(settings.averageBitRate * unreached, INT_MAX)});

    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", "ultrafast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    av_dict_set(&options, "profile", "baseline", 0);
    av_dict_set(&options, "forced-idr", "1", 0);
    av_dict_set(&options, "sc_threshold", "0", 0);
    // With slice threads x264 starts a second pool of as many threads for its
    // look-ahead; on a screen's frames its hand-offs cost more than they give (a 1080p
    // frame on two cores took about 4 ms longer), and it doubles the threads.
    av_dict_set(&options, "x264-params", "lookahead-threads=1", 0);
    const int status = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (status < 0) {
        throw VideoError("avcodec_open2", status);
    }
}

H264EncoderSession::~H264EncoderSession() = default;

std::int32_t H264EncoderSession::encode(const PixelBuffer& buffer, std::int64_t presentationTimeNs,
                                        std::optional<std::int64_t> durationNs, bool forceKeyframe,
                                        std::shared_ptr<void> context) {
    if (!buffer) {
        return AVERROR(EINVAL);
    }
    std::vector<std::pair<H264EncodedSample, std::shared_ptr<void>>> outputs;
    {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (s.context == nullptr) {
            return AVERROR_EOF;
        }
        PixelBuffer coded = buffer;
        if (buffer.format() != PixelFormat::nv12 || buffer.width() != codedWidth_ ||
            buffer.height() != codedHeight_) {
            try {
                coded = s.conversionBuffer();
                if (buffer.format() == PixelFormat::bgra && buffer.width() == codedWidth_ &&
                    buffer.height() == codedHeight_) {
                    convertBGRAToNV12(buffer, coded);
                } else {
                    letterbox(buffer, 0, coded);
                }
            } catch (const VideoError& error) {
                return error.status;
            }
        }
        AVFrame* f = s.frame;
        av_frame_unref(f);
        f->format = AV_PIX_FMT_NV12;
        f->width = codedWidth_;
        f->height = codedHeight_;
        for (int i = 0; i < 2; ++i) {
            f->data[i] = coded.plane(i);
            f->linesize[i] = coded.stride(i);
        }
        // The frame holds the pixels by reference: no copy on the way in.
        f->buf[0] = av_buffer_create(coded.plane(0), coded.byteCount(), releaseOwner,
                                     new std::shared_ptr<void>(coded.owner()), AV_BUFFER_FLAG_READONLY);
        if (f->buf[0] == nullptr) {
            return AVERROR(ENOMEM);
        }
        const std::int64_t index = s.nextFrameIndex++;
        f->pts = index;
        f->pict_type = forceKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        s.pending[index] = State::Pending{presentationTimeNs, durationNs, std::move(context)};
        int status = avcodec_send_frame(s.context, f);
        av_frame_unref(f);
        if (status < 0) {
            s.pending.erase(index);
            return status;
        }
        while ((status = avcodec_receive_packet(s.context, s.packet)) == 0) {
            H264EncodedSample sample = s.sampleOf(*s.packet);
            auto found = s.pending.find(s.packet->pts);
            std::shared_ptr<void> frameContext;
            if (found != s.pending.end()) {
                sample.presentationTimeNs = found->second.presentationTimeNs;
                sample.durationNs = found->second.durationNs;
                frameContext = std::move(found->second.context);
                s.pending.erase(found);
            }
            av_packet_unref(s.packet);
            outputs.emplace_back(std::move(sample), std::move(frameContext));
        }
    }
    for (auto& [sample, frameContext] : outputs) {
        output_(0, std::move(sample), std::move(frameContext));
    }
    return 0;
}

void H264EncoderSession::setAverageBitRate(std::int64_t averageBitRate,
                                           std::optional<H264DataRateLimit> limit) {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    if (s.context == nullptr || averageBitRate < 1) {
        return;
    }
    if (limit) {
        s.applyRate(h264RateControlFor(averageBitRate, s.fps, *limit));
    } else {
        s.context->bit_rate = averageBitRate;
        s.context->rc_max_rate = std::max<std::int64_t>(s.context->rc_max_rate, averageBitRate);
    }
}

int H264EncoderSession::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->context != nullptr ? state_->context->thread_count : 0;
}

H264RateControl H264EncoderSession::rateControl() const {
    std::lock_guard lock(state_->mutex);
    const AVCodecContext* c = state_->context;
    if (c == nullptr) {
        return {};
    }
    return {c->bit_rate, c->rc_max_rate, c->rc_buffer_size};
}

std::int32_t H264EncoderSession::completeFrames() {
    // With zero latency every frame's sample left during its own encode call.
    return 0;
}

void H264EncoderSession::invalidate() {
    std::lock_guard lock(state_->mutex);
    state_->close();
    state_->pending.clear();
}

} // namespace quandrel::platform

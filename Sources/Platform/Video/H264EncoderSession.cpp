#include "Platform/Video/H264EncoderSession.hpp"

#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Video/PixelConversion.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <cstdint>
#include <x264.h>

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

void freeMacroblockInfo(void* info) {
    delete[] static_cast<std::uint8_t*>(info);
}

void freeQuantiserOffsets(void* offsets) {
    delete[] static_cast<float*>(offsets);
}

int kilo(std::int64_t bits) {
    return int(std::clamp<std::int64_t>(bits / 1000, 0, INT_MAX));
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
    x264_t* encoder = nullptr;
    x264_param_t param{};
    H264RateControl rate;
    int threads = 0;
    int fps = 30;
    int macroblockColumns = 0;
    int macroblockRows = 0;
    std::int64_t nextFrameIndex = 0;
    // Keyframes are asked for here on x264's own schedule, so that none of them gets
    // the offsets of unchanged macroblocks.
    std::int64_t keyframeInterval = 60;
    std::optional<std::int64_t> lastKeyframeIndex;
    struct Pending {
        std::int64_t presentationTimeNs = 0;
        std::optional<std::int64_t> durationNs;
        std::shared_ptr<void> context;
    };
    std::map<std::int64_t, Pending> pending;
    std::vector<Bytes> parameterSets;
    std::vector<PixelBuffer> conversionPool;
    // The stream and number of the last picture coded, when its producer said.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> lastPicture;

    ~State() { close(); }
    void close() {
        if (encoder != nullptr) {
            x264_encoder_close(encoder);
            encoder = nullptr;
        }
    }

    const PixelBuffer& conversionBuffer(int width, int height) {
        for (const PixelBuffer& buffer : conversionPool) {
            if (buffer.owner().use_count() == 2) { // the pool and this call: nobody else holds it
                return buffer;
            }
        }
        conversionPool.push_back(PixelBuffer::make(PixelFormat::nv12, width, height));
        return conversionPool.back();
    }

    void applyRate(const H264RateControl& next) {
        rate = next;
        param.rc.i_rc_method = X264_RC_ABR;
        param.rc.i_bitrate = kilo(next.averageBitRate);
        param.rc.i_vbv_max_bitrate = kilo(next.maxBitRate);
        param.rc.i_vbv_buffer_size = kilo(next.bufferBits);
    }

    // The macroblocks of a picture that the changes leave as they were, marked
    // constant so that x264 skips them without analysis; absent when the picture
    // does not follow the last one coded or its changes are unknown.
    std::uint8_t* macroblockInfo(const PixelBuffer& picture) {
        const std::shared_ptr<const PixelChanges>& changes = picture.changes();
        std::optional<std::pair<std::uint64_t, std::uint64_t>> previous = lastPicture;
        lastPicture.reset();
        if (!changes) {
            return nullptr;
        }
        lastPicture = std::make_pair(changes->stream, changes->sequence);
        if (!previous || previous->first != changes->stream || previous->second + 1 != changes->sequence) {
            return nullptr;
        }
        const std::size_t count = std::size_t(macroblockColumns) * std::size_t(macroblockRows);
        auto* info = new std::uint8_t[count];
        std::fill(info, info + count, std::uint8_t(X264_MBINFO_CONSTANT));
        for (const PixelRect& r : changes->areas) {
            if (r.width < 1 || r.height < 1) {
                continue;
            }
            const int left = std::clamp(r.x / 16, 0, macroblockColumns);
            const int top = std::clamp(r.y / 16, 0, macroblockRows);
            const int right = std::clamp((r.x + r.width + 15) / 16, 0, macroblockColumns);
            const int bottom = std::clamp((r.y + r.height + 15) / 16, 0, macroblockRows);
            for (int y = top; y < bottom; ++y) {
                std::fill(info + std::size_t(y) * std::size_t(macroblockColumns) + std::size_t(left),
                          info + std::size_t(y) * std::size_t(macroblockColumns) + std::size_t(right),
                          std::uint8_t(0));
            }
        }
        return info;
    }

    // Turns x264's units of one picture into a sample; parameter sets are kept as the format.
    H264EncodedSample sampleOf(const x264_nal_t* nals, int count, const x264_picture_t& out) {
        H264EncodedSample sample;
        Bytes data;
        std::size_t total = 0;
        for (int i = 0; i < count; ++i) {
            total += std::size_t(nals[i].i_payload);
        }
        data.reserve(total);
        bool idr = false;
        bool sawParameterSet = false;
        for (int i = 0; i < count; ++i) {
            const x264_nal_t& nal = nals[i];
            if (nal.i_payload <= 4) {
                continue;
            }
            // Without Annex B each unit starts with its 4-byte big-endian length.
            const ByteView unit(nal.p_payload, std::size_t(nal.i_payload));
            const std::uint8_t type = unit[4] & 0x1F;
            if (type == nalTypeSps || type == nalTypePps) {
                if (!sawParameterSet) {
                    parameterSets.clear();
                    sawParameterSet = true;
                }
                parameterSets.emplace_back(unit.begin() + 4, unit.end());
            } else if (type != nalTypeSei && type != nalTypeAccessUnitDelimiter) {
                idr = idr || type == nalTypeIdr;
                data.insert(data.end(), unit.begin(), unit.end());
            }
        }
        sample.formatDescription = H264FormatDescription{parameterSets, 4};
        sample.data = std::move(data);
        sample.isSync = idr || out.b_keyframe != 0;
        return sample;
    }
};

H264EncoderSession::H264EncoderSession(const H264EncoderSettings& settings, OutputHandler output)
    : state_(std::make_unique<State>()), output_(std::move(output)) {
    if (settings.width < 1 || settings.height < 1 || settings.width > 16384 || settings.height > 16384 ||
        settings.fps < 1 || settings.averageBitRate < 1 || settings.keyframeInterval < 1 ||
        settings.keyframeInterval > INT_MAX) {
        throw VideoError("x264_encoder_open", AVERROR(EINVAL));
    }
    State& s = *state_;
    codedWidth_ = even(settings.width);
    codedHeight_ = even(settings.height);
    x264_param_t& p = s.param;
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0) {
        throw VideoError("x264_param_default_preset", AVERROR(EINVAL));
    }
    p.i_log_level = X264_LOG_ERROR;
    p.i_csp = X264_CSP_NV12;
    p.i_width = codedWidth_;
    p.i_height = codedHeight_;
    p.i_fps_num = std::uint32_t(settings.fps);
    p.i_fps_den = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = std::uint32_t(settings.fps);
    p.i_keyint_max = int(settings.keyframeInterval);
    s.keyframeInterval = settings.keyframeInterval;
    p.i_bframe = 0;
    p.i_scenecut_threshold = 0; // keyframes come on schedule or when asked, never by content
    p.b_open_gop = 0;
    p.b_repeat_headers = 1; // every keyframe carries its parameter sets
    p.b_annexb = 0;         // units behind their 4-byte length, as samples carry them
    // The cores this thread may use, not the machine's: x264 running more slice threads
    // than it has cores waits for its own slices.
    s.threads = h264SliceThreadCount(codedWidth_, codedHeight_, usableProcessorCount());
    p.i_threads = s.threads;
    p.b_sliced_threads = 1;
    // With slice threads x264 starts a second pool of as many threads for its
    // look-ahead; on a screen's frames its hand-offs cost more than they give (a 1080p
    // frame on two cores took about 4 ms longer), and it doubles the threads.
    p.i_lookahead_threads = 1;
    // Macroblocks a picture's changes leave untouched are skipped without analysis: a
    // small change on a still screen codes in a fraction of a full picture's time.
    p.analyse.b_mb_info = 1;
    // x264 skips such a macroblock only while its quantiser is no finer than the one it
    // was last analysed with, which the rate control (frame by frame, and row by row
    // under the buffer model) keeps lowering on a still screen: the whole screen was
    // analysed again nearly every frame. Unchanged macroblocks get the coarsest
    // quantiser as an offset (adaptive quantisation at a strength that changes nothing
    // else), so they are always skipped, and the rest is coded as before.
    p.rc.i_aq_mode = X264_AQ_VARIANCE;
    p.rc.f_aq_strength = 0.001f;
    // Below 20 a screen's text gains nothing a person sees; a floor also ends the
    // rate control's descent on a still screen.
    p.rc.i_qp_min = 20;
    s.macroblockColumns = (codedWidth_ + 15) / 16;
    s.macroblockRows = (codedHeight_ + 15) / 16;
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
    if (x264_param_apply_profile(&p, "baseline") < 0) {
        throw VideoError("x264_param_apply_profile", AVERROR(EINVAL));
    }
    s.encoder = x264_encoder_open(&p);
    if (s.encoder == nullptr) {
        throw VideoError("x264_encoder_open", AVERROR_EXTERNAL);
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
        if (s.encoder == nullptr) {
            return AVERROR_EOF;
        }
        PixelBuffer coded = buffer;
        if (buffer.format() != PixelFormat::nv12 || buffer.width() != codedWidth_ ||
            buffer.height() != codedHeight_) {
            try {
                coded = s.conversionBuffer(codedWidth_, codedHeight_);
                if (buffer.format() == PixelFormat::bgra && buffer.width() == codedWidth_ &&
                    buffer.height() == codedHeight_) {
                    convertBGRAToNV12(buffer, coded);
                    coded.setChanges(buffer.changes()); // the same pixels where they were
                } else {
                    letterbox(buffer, 0, coded);
                    coded.setChanges(nullptr);
                }
            } catch (const VideoError& error) {
                return error.status;
            }
        }
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_NV12;
        in.img.i_plane = 2;
        for (int i = 0; i < 2; ++i) {
            in.img.plane[i] = coded.plane(i);
            in.img.i_stride[i] = coded.stride(i);
        }
        const std::int64_t index = s.nextFrameIndex++;
        in.i_pts = index;
        const bool keyframe =
            forceKeyframe || !s.lastKeyframeIndex || index - *s.lastKeyframeIndex >= s.keyframeInterval;
        in.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
        std::uint8_t* info = s.macroblockInfo(coded);
        if (keyframe) {
            freeMacroblockInfo(info); // a keyframe codes every macroblock anew
            info = nullptr;
        }
        in.prop.mb_info = info;
        in.prop.mb_info_free = info != nullptr ? freeMacroblockInfo : nullptr;
        if (info != nullptr) {
            const std::size_t n = std::size_t(s.macroblockColumns) * std::size_t(s.macroblockRows);
            auto* offsets = new float[n];
            for (std::size_t i = 0; i < n; ++i) {
                offsets[i] = (info[i] & X264_MBINFO_CONSTANT) != 0 ? 51.0f : 0.0f;
            }
            in.prop.quant_offsets = offsets;
            in.prop.quant_offsets_free = freeQuantiserOffsets;
        }
        s.pending[index] = State::Pending{presentationTimeNs, durationNs, std::move(context)};
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out;
        x264_picture_init(&out);
        // With zero latency the picture's units come out of this call, while `coded` holds its pixels.
        const int size = x264_encoder_encode(s.encoder, &nals, &count, &in, &out);
        if (size < 0) {
            s.pending.erase(index);
            s.lastPicture.reset();
            return AVERROR_EXTERNAL;
        }
        if (size > 0 && count > 0) {
            H264EncodedSample sample = s.sampleOf(nals, count, out);
            if (sample.isSync) {
                s.lastKeyframeIndex = out.i_pts;
            }
            auto found = s.pending.find(out.i_pts);
            std::shared_ptr<void> frameContext;
            if (found != s.pending.end()) {
                sample.presentationTimeNs = found->second.presentationTimeNs;
                sample.durationNs = found->second.durationNs;
                frameContext = std::move(found->second.context);
                s.pending.erase(found);
            }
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
    if (s.encoder == nullptr || averageBitRate < 1) {
        return;
    }
    const H264RateControl before = s.rate;
    if (limit) {
        s.applyRate(h264RateControlFor(averageBitRate, s.fps, *limit));
    } else {
        s.applyRate(
            {averageBitRate, std::max<std::int64_t>(s.rate.maxBitRate, averageBitRate), s.rate.bufferBits});
    }
    if (x264_encoder_reconfig(s.encoder, &s.param) < 0) {
        s.applyRate(before);
    }
}

int H264EncoderSession::threadCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->encoder != nullptr ? state_->threads : 0;
}

H264RateControl H264EncoderSession::rateControl() const {
    std::lock_guard lock(state_->mutex);
    return state_->encoder != nullptr ? state_->rate : H264RateControl{};
}

std::int32_t H264EncoderSession::completeFrames() {
    // With zero latency every frame's sample left during its own encode call.
    return 0;
}

void H264EncoderSession::invalidate() {
    std::lock_guard lock(state_->mutex);
    state_->close();
    state_->pending.clear();
    state_->lastPicture.reset();
}

} // namespace quandrel::platform

#include "Platform/Video/H264EncoderSession.hpp"

#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Video/PixelConversion.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <cstdint>
#include <x264.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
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

// x264's quantiser step of a quantiser (it doubles every 6).
double quantiserScale(int qp) {
    return 0.85 * std::exp2((qp - 12) / 6.0);
}

int quantiserOfScale(double scale) {
    return int(std::lround(12 + 6 * std::log2(std::max(scale, 1e-9) / 0.85)));
}

// Every eighth luma row is read for a picture's cost estimate: enough to follow a
// screen's content, and little beside the encode.
constexpr int sampledRowStep = 8;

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

    // The frame-level rate control. x264 codes each frame at the quantiser chosen
    // here and so runs no look-ahead of its own (that cost a 1080p frame several
    // milliseconds on the calling thread). The quantiser comes from the picture's
    // estimated cost and two leaky buckets: the cap's (peak rate and buffer), never
    // to overflow, and one at the average half a second deep that steers the
    // average.
    double capFullness = 0;     // bits
    double averageFullness = 0; // bits
    // A keyframe's bits times its quantiser step per unit of its estimated cost,
    // learnt from the keyframes coded; the first value suits a desktop.
    double intraCoefficient = 0.9;
    bool intraLearnt = false;
    // A later frame's bits times its quantiser step, and its estimated cost, as they
    // ran over the last frames: screen content changes little from frame to frame, so
    // the next frame is expected to cost what the last ones did unless its own cost
    // estimate jumps.
    double interComplexity = 0;
    double interCost = 0;
    double interBits = 0; // a later frame's bits, as they ran lately
    bool interLearnt = false;
    int lastQp = -1;
    int leftOutRun = 0; // frames left out in a row
    // The last picture coded or left out, held so that a still screen can code it
    // again: owed while it was left out, or as a keyframe when one is asked for.
    PixelBuffer latestPicture;
    // Read without the lock on every still tick.
    std::atomic<bool> owing{false}; // `latestPicture` was left out
    std::atomic<bool> keyframeAsked{false};
    std::atomic<bool> holdsPicture{false};
    // Asked keyframes come at most four a second of the stream: a link that keeps
    // overflowing asks after every few frames, and a keyframe each time would only load
    // it more. Counted in the pictures' presentation times, which for a live share are
    // their capture times, so the spacing is what the link sees however fast or late a
    // busy machine codes them. A time that went back starts a new count.
    static constexpr std::int64_t askedKeyframeSpacingNs = 250'000'000;
    std::optional<std::int64_t> lastKeyframeAtNs; // presentation time
    bool askedKeyframeIsDue(std::int64_t presentationTimeNs) const {
        return keyframeAsked.load() && (!lastKeyframeAtNs || presentationTimeNs < *lastKeyframeAtNs ||
                                        presentationTimeNs - *lastKeyframeAtNs >= askedKeyframeSpacingNs);
    }
    std::vector<std::uint8_t> sampledRows; // the last picture's sampled luma rows
    // The pixels of the last picture coded, which x264's reference shows, held while
    // pictures come without their changes: a macroblock that is the same is then
    // skipped without analysis. Pictures with changes need no comparison (reading
    // both pictures would cost more than x264 saves), so nothing is held for them.
    PixelBuffer referencePixels;
    bool referenceHeld = false;
    std::vector<std::uint8_t> codedInfo;   // the last coded picture's macroblock marks
    std::vector<std::uint8_t> differences; // a row of macroblocks' differences, while compared
    static constexpr int qpMin = 20;
    // The coarsest quantiser x264 codes at a constant quantiser. The rate control's
    // scale goes on past it: a frame that needs a coarser one is left out, coded as
    // the last picture again (every macroblock skipped, a few bytes), so that the cap
    // and a lowered average hold on any picture.
    static constexpr int qpCoarsest = 51;
    static constexpr int qpMax = 69;

    struct Costs {
        double intra = 0; // the picture's own detail, as a keyframe pays for it
        double inter = 0; // its difference to the last picture, as a later frame does
    };

    // The luma of every eighth row: its gradients (only where a keyframe or the first
    // estimate needs them), and its differences to the same rows of the last picture
    // (the intra cost when there was none).
    Costs costsOf(const PixelBuffer& picture, bool withIntra) {
        const int width = picture.width();
        const int height = picture.height();
        const int first = sampledRowStep / 2;
        const int rows = height > first ? (height - first + sampledRowStep - 1) / sampledRowStep : 0;
        const std::size_t needed = std::size_t(rows) * std::size_t(width);
        const bool havePrevious = sampledRows.size() == needed;
        sampledRows.resize(needed);
        std::uint64_t intra = 0;
        std::uint64_t inter = 0;
        const std::ptrdiff_t stride = picture.stride(0);
        for (int r = 0; r < rows; ++r) {
            const std::uint8_t* row = picture.plane(0) + std::ptrdiff_t(first + r * sampledRowStep) * stride;
            const std::uint8_t* above = row - stride;
            std::uint8_t* previous = sampledRows.data() + std::size_t(r) * std::size_t(width);
            std::uint32_t rowIntra = 0;
            std::uint32_t rowInter = 0;
            if (withIntra || !havePrevious) {
                for (int x = 1; x < width; ++x) {
                    rowIntra += std::uint32_t(std::abs(int(row[x]) - int(row[x - 1])) +
                                              std::abs(int(row[x]) - int(above[x])));
                }
            }
            for (int x = 0; x < width; ++x) {
                rowInter += std::uint32_t(std::abs(int(row[x]) - int(previous[x])));
            }
            std::copy(row, row + width, previous);
            intra += rowIntra;
            inter += rowInter;
        }
        Costs costs;
        costs.intra = double(intra) * sampledRowStep;
        costs.inter = havePrevious ? double(inter) * sampledRowStep : costs.intra;
        return costs;
    }

    // The quantiser of the next frame. `partial`: only some macroblocks changed and
    // x264 skips the rest, which it does only at a quantiser no finer than theirs.
    struct Decision {
        int qp = 0;
        bool leftOut = false;
        double complexity = 0; // the estimate it was chosen by
    };
    Decision quantiserFor(bool keyframe, bool asked, const Costs& costs, bool partial) const {
        const double frames = double(std::max(fps, 1));
        const double frameBits = double(rate.averageBitRate) / frames;
        const double capRoom =
            double(rate.bufferBits) - std::max(0.0, capFullness - double(rate.maxBitRate) / frames);
        const double averageDepth = double(rate.averageBitRate) * 0.5;
        const double averageLeft = std::max(0.0, averageFullness - frameBits);
        // A keyframe may take 3.8 frames' share, and up to one more of what the frames
        // before it left unspent (the first one all of it), unless they spend little (a
        // still picture, whose keyframes stay as they were) or it was asked for (after a
        // loss, when another may follow soon): its quality is the level the unchanged
        // parts of the picture keep until the next one. The frames after it pay
        // it back through the average's bucket, which is brought within a quarter of a
        // second to a level that leaves most of the cap's buffer free.
        const double level = std::min(averageDepth / 2, double(rate.bufferBits) / 4);
        const double unspent = !interLearnt || (!asked && interBits > frameBits / 4)
                                   ? std::min(std::max(0.0, level - averageLeft), frameBits)
                                   : 0.0;
        double target =
            keyframe ? 3.8 * frameBits + unspent : frameBits + (level - averageLeft) / (frames / 4);
        // Half the cap's room at most: a frame twice its estimate still fits.
        const double safe = capRoom / 2;
        target = std::min(std::max(target, frameBits / 4), safe);
        if (target < 1) {
            return {qpCoarsest, !keyframe, 0};
        }
        double complexity = 0; // expected bits times quantiser step
        if (keyframe || !interLearnt) {
            complexity = (keyframe ? intraCoefficient : 0.5 * intraCoefficient) * std::max(costs.intra, 1.0);
        } else {
            complexity = interComplexity;
            // Far more changed than lately, and over much of the picture (half a level
            // a pixel): a new scene. Small changes on a still screen are no such jump.
            const double surge = costs.inter / std::max(interCost, 1.0);
            if (surge > 2 && costs.inter > 0.5 * double(param.i_width) * double(param.i_height)) {
                complexity *= surge;
            }
        }
        int qp = std::clamp(quantiserOfScale(complexity / target), qpMin, qpMax);
        if (!keyframe && lastQp >= 0) {
            // Steady steps: a quantiser that swings from frame to frame costs quality at
            // the same bits; only the cap's room may force a larger rise.
            qp = std::clamp(qp, lastQp - 2, lastQp + 2);
            qp = std::max(qp, std::min(quantiserOfScale(complexity / std::max(safe, 1.0)), qpMax));
            // A finer quantiser has x264 analyse and code every unchanged macroblock of
            // that frame again (a skipped one takes the frame's quantiser): on a mostly
            // still picture the quantiser only gets finer at the next keyframe.
            if (partial && qp < lastQp) {
                qp = lastQp;
            }
        }
        qp = std::clamp(qp, qpMin, qpMax);
        // Left out only while the coarsest quantiser would overfill a bucket: the cap's
        // room, or the average's level (frames at the coarsest quantiser and left-out
        // ones then alternate at the average).
        // At most a quarter of a second is left out in a row, whatever the estimate says.
        const bool leftOut = !keyframe && qp > qpCoarsest && leftOutRun < std::max(fps / 4, 1) &&
                             (averageLeft > level || complexity / quantiserScale(qpCoarsest) > safe);
        return {std::min(qp, qpCoarsest), leftOut, complexity};
    }

    void account(bool keyframe, const Decision& decision, const Costs& costs, double bits) {
        const int qp = decision.qp;
        const bool leftOut = decision.leftOut;
        const double frames = double(std::max(fps, 1));
        capFullness = std::max(0.0, capFullness - double(rate.maxBitRate) / frames) + bits;
        averageFullness = std::max(0.0, averageFullness - double(rate.averageBitRate) / frames) + bits;
        if (leftOut) {
            // Its bits say nothing of the pictures: the estimate it was left out by stands
            // for them until a frame is coded, and their cost goes on being followed.
            ++leftOutRun;
            if (interLearnt && decision.complexity > 0) {
                interComplexity += 0.3 * (decision.complexity - interComplexity);
            }
            interCost += 0.3 * (costs.inter - interCost);
            return;
        }
        leftOutRun = 0;
        lastQp = qp;
        if (keyframe) {
            if (costs.intra >= 1000) {
                const double observed = bits * quantiserScale(qp) / costs.intra;
                intraCoefficient = intraLearnt ? 0.5 * intraCoefficient + 0.5 * observed : observed;
                intraLearnt = true;
            }
            return;
        }
        const double complexity = bits * quantiserScale(qp);
        const double weight = interLearnt ? 0.3 : 1.0;
        interComplexity += weight * (complexity - interComplexity);
        interCost += weight * (costs.inter - interCost);
        interBits += weight * (bits - interBits);
        interLearnt = true;
    }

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

    // `info` (absent: every macroblock may have changed) with the macroblocks that are
    // the same as in the last picture coded marked constant. A row of macroblocks
    // is compared a whole pixel row at a time, which the compiler vectorises.
    std::uint8_t* narrowedInfo(const PixelBuffer& picture, std::uint8_t* info) {
        if (!referenceHeld) {
            return info;
        }
        const std::size_t count = std::size_t(macroblockColumns) * std::size_t(macroblockRows);
        if (info == nullptr) {
            info = new std::uint8_t[count];
            std::fill(info, info + count, std::uint8_t(0));
        }
        std::vector<std::uint8_t>& differs = differences; // a byte a pixel column, or-ed over rows
        differs.resize(std::size_t(macroblockColumns) * 16);
        int from = 0; // the pixel columns of the row's macroblocks that may have changed
        int to = 0;
        const auto compare = [&](const std::uint8_t* a, const std::uint8_t* b) {
            std::uint8_t* d = differs.data();
            for (int x = from; x < to; ++x) {
                d[x] |= std::uint8_t(a[x] ^ b[x]);
            }
        };
        for (int row = 0; row < macroblockRows; ++row) {
            std::uint8_t* marks = info + std::size_t(row) * std::size_t(macroblockColumns);
            std::uint8_t* const end = marks + macroblockColumns;
            std::uint8_t* const first = std::find(marks, end, std::uint8_t(0));
            if (first == end) {
                continue;
            }
            const auto last = std::find(std::make_reverse_iterator(end), std::make_reverse_iterator(first),
                                        std::uint8_t(0));
            from = int(first - marks) * 16;
            to = std::min(int(last.base() - marks) * 16, picture.width());
            std::fill(differs.begin(), differs.end(), std::uint8_t(0));
            const int y = row * 16;
            const int height = std::min(16, picture.height() - y);
            const auto unchanged = [&](int column) {
                std::uint64_t d[2];
                std::memcpy(d, differs.data() + std::size_t(column) * 16, sizeof d);
                return marks[column] == 0 && (d[0] | d[1]) == 0;
            };
            bool open = true; // some macroblock of the row may still be unchanged
            for (int r = 0; r < height && open; ++r) {
                compare(picture.plane(0) + std::ptrdiff_t(y + r) * picture.stride(0),
                        referencePixels.plane(0) + std::ptrdiff_t(y + r) * referencePixels.stride(0));
                if (r == 0 || r == 4) { // a moving picture differs at once: the rest is not read
                    open = false;
                    for (int column = 0; column < macroblockColumns && !open; ++column) {
                        open = unchanged(column);
                    }
                }
            }
            if (!open) {
                continue;
            }
            for (int r = y / 2; r < (y + height + 1) / 2; ++r) { // U and V side by side
                compare(picture.plane(1) + std::ptrdiff_t(r) * picture.stride(1),
                        referencePixels.plane(1) + std::ptrdiff_t(r) * referencePixels.stride(1));
            }
            for (int column = 0; column < macroblockColumns; ++column) {
                if (unchanged(column)) {
                    marks[column] = std::uint8_t(X264_MBINFO_CONSTANT);
                }
            }
        }
        return info;
    }

    // After a picture was coded: the reference pixels follow it where it was coded
    // (`codedInfo`: the marks it was coded with, empty for all of it).
    void holdReference(const PixelBuffer& picture) {
        if (!referencePixels) {
            referencePixels = PixelBuffer::make(PixelFormat::nv12, picture.width(), picture.height());
        }
        const bool whole = !referenceHeld || codedInfo.empty();
        for (int row = 0; row < macroblockRows; ++row) {
            const int y = row * 16;
            const int height = std::min(16, picture.height() - y);
            for (int column = 0; column < macroblockColumns;) {
                const std::size_t at =
                    std::size_t(row) * std::size_t(macroblockColumns) + std::size_t(column);
                if (!whole && codedInfo[at] != 0) {
                    ++column;
                    continue;
                }
                int end = column + 1; // a run of coded macroblocks, copied as one
                while (end < macroblockColumns && (whole || codedInfo[at + std::size_t(end - column)] == 0)) {
                    ++end;
                }
                const int x = column * 16;
                const int width = std::min(end * 16, picture.width()) - x;
                for (int r = 0; r < height; ++r) {
                    std::memcpy(
                        referencePixels.plane(0) + std::ptrdiff_t(y + r) * referencePixels.stride(0) + x,
                        picture.plane(0) + std::ptrdiff_t(y + r) * picture.stride(0) + x, std::size_t(width));
                }
                for (int r = y / 2; r < (y + height + 1) / 2; ++r) {
                    std::memcpy(referencePixels.plane(1) + std::ptrdiff_t(r) * referencePixels.stride(1) + x,
                                picture.plane(1) + std::ptrdiff_t(r) * picture.stride(1) + x,
                                std::size_t(width));
                }
                column = end;
            }
        }
        referenceHeld = true;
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
    // The look-ahead has nothing to do at a constant quantiser; one thread for it.
    p.i_lookahead_threads = 1;
    // Macroblocks a picture's changes leave untouched are skipped without analysis: a
    // small change on a still screen codes in a fraction of a full picture's time.
    p.analyse.b_mb_info = 1;
    // Every frame's quantiser is forced by the session's own rate control; x264 runs at
    // a constant quantiser, which needs neither the half-size pictures nor their motion
    // search. Its quantiser range follows from the constant and the I and B factors,
    // which are chosen to span the session's (no B-frames are coded).
    p.rc.i_rc_method = X264_RC_CQP;
    p.rc.i_qp_constant = 30;
    p.rc.f_ip_factor = float(std::exp2((30 - State::qpMin + 0.5) / 6.0));
    p.rc.f_pb_factor = float(std::exp2((State::qpCoarsest - 30 + 0.5) / 6.0));
    p.rc.i_aq_mode = X264_AQ_NONE;
    s.macroblockColumns = (codedWidth_ + 15) / 16;
    s.macroblockRows = (codedHeight_ + 15) / 16;
    s.fps = settings.fps;
    // An encoder made without a cap gets one it never reaches (16 s at 16 x the
    // average) until a change brings one.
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
        const bool keyframe = forceKeyframe || s.askedKeyframeIsDue(presentationTimeNs) ||
                              !s.lastKeyframeIndex || index - *s.lastKeyframeIndex >= s.keyframeInterval;
        if (keyframe) {
            s.keyframeAsked = false; // any keyframe is the one asked for
            s.lastKeyframeAtNs = presentationTimeNs;
        }
        in.i_type = keyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
        std::uint8_t* info = s.macroblockInfo(coded);
        const bool hinted = info != nullptr;
        if (keyframe) {
            freeMacroblockInfo(info); // a keyframe codes every macroblock anew
            info = nullptr;
        } else if (!hinted) {
            info = s.narrowedInfo(coded, nullptr);
        }
        in.prop.mb_info = info;
        in.prop.mb_info_free = info != nullptr ? freeMacroblockInfo : nullptr;
        // Mostly unchanged: the quantiser is held so that x264 skips the rest.
        bool partial = false;
        if (info != nullptr) {
            const std::size_t n = std::size_t(s.macroblockColumns) * std::size_t(s.macroblockRows);
            const auto changed = std::size_t(std::count(info, info + n, std::uint8_t(0)));
            partial = 2 * changed < n;
        }
        const State::Costs costs = s.costsOf(coded, keyframe || !s.interLearnt);
        const State::Decision decision = s.quantiserFor(keyframe, forceKeyframe, costs, partial);
        const int qp = decision.qp;
        const bool leftOut = decision.leftOut;
        if (leftOut) {
            const std::size_t n = std::size_t(s.macroblockColumns) * std::size_t(s.macroblockRows);
            if (info == nullptr) {
                info = new std::uint8_t[n];
                in.prop.mb_info = info;
                in.prop.mb_info_free = freeMacroblockInfo;
            }
            std::fill(info, info + n, std::uint8_t(X264_MBINFO_CONSTANT));
            s.lastPicture.reset(); // the next picture's changes are not from what was coded
        } else if (info != nullptr) {
            s.codedInfo.assign(info, info + std::size_t(s.macroblockColumns) * std::size_t(s.macroblockRows));
        } else {
            s.codedInfo.clear();
        }
        in.i_qpplus1 = qp + 1;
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
            s.referenceHeld = false;
            return AVERROR_EXTERNAL;
        }
        s.account(keyframe, decision, costs, 8.0 * double(std::max(size, 0)));
        if (hinted) {
            s.referenceHeld = false;
        } else if (!leftOut) {
            s.holdReference(coded);
        }
        s.latestPicture = coded;
        s.owing = leftOut;
        s.holdsPicture = true;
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

bool H264EncoderSession::owesPicture() const {
    return state_->owing.load() || (state_->keyframeAsked.load() && state_->holdsPicture.load());
}

void H264EncoderSession::requestKeyframe() {
    state_->keyframeAsked = true;
}

std::int32_t H264EncoderSession::encodeOwed(std::int64_t presentationTimeNs,
                                            std::optional<std::int64_t> durationNs,
                                            std::shared_ptr<void> context, bool* submitted) {
    if (submitted != nullptr) {
        *submitted = false;
    }
    PixelBuffer owed;
    {
        std::lock_guard lock(state_->mutex);
        // An asked keyframe too soon after the last one stays asked for the next tick.
        if (state_->owing || state_->askedKeyframeIsDue(presentationTimeNs)) {
            owed = state_->latestPicture;
        }
    }
    if (!owed) {
        return 0;
    }
    // A left-out picture's changes were told against a picture that was never coded:
    // the whole of it is compared with what was. An asked keyframe is taken by `encode`.
    const std::int32_t status = encode(owed, presentationTimeNs, durationNs, false, std::move(context));
    if (submitted != nullptr) {
        *submitted = status == 0;
    }
    return status;
}

void H264EncoderSession::setAverageBitRate(std::int64_t averageBitRate,
                                           std::optional<H264DataRateLimit> limit) {
    std::lock_guard lock(state_->mutex);
    State& s = *state_;
    if (s.encoder == nullptr || averageBitRate < 1) {
        return;
    }
    if (limit) {
        s.applyRate(h264RateControlFor(averageBitRate, s.fps, *limit));
    } else {
        s.applyRate(
            {averageBitRate, std::max<std::int64_t>(s.rate.maxBitRate, averageBitRate), s.rate.bufferBits});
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
    state_->latestPicture = PixelBuffer{};
    state_->holdsPicture = false;
    state_->owing = false;
}

} // namespace quandrel::platform

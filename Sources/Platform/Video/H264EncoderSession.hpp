#pragma once

#include "Platform/Core/Bytes.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quandrel::platform {

// The parameter sets of an encoded stream and the size of the length field in
// front of every NAL unit of its samples.
struct H264FormatDescription {
    std::vector<Bytes> parameterSets; // sequence parameter set first, then picture parameter set
    int nalUnitHeaderLength = 4;
};

// One encoded access unit: NAL units each behind a big-endian length field,
// without parameter sets or start codes.
struct H264EncodedSample {
    bool dataReady = true;
    std::optional<H264FormatDescription> formatDescription;
    std::optional<Bytes> data;
    bool isSync = false;
    std::int64_t presentationTimeNs = 0;
    std::optional<std::int64_t> durationNs; // absent when the frame had no duration
};

// A hard cap on the coded data: at most `bytes` in any `windowSeconds` of frames.
struct H264DataRateLimit {
    std::int64_t bytes = 0;
    double windowSeconds = 0;
};

// The rate control as handed to x264 (bits and bits per second; 0 when unset).
struct H264RateControl {
    std::int64_t averageBitRate = 0;
    std::int64_t maxBitRate = 0;
    std::int64_t bufferBits = 0;
};

// The leaky bucket that keeps every window within the limit: at the average as
// peak rate, the buffer is what the window leaves beyond it (8 * bytes - average *
// window); a limit below the average lowers the peak, with a buffer of one frame.
H264RateControl h264RateControlFor(std::int64_t averageBitRate, int fps, const H264DataRateLimit& limit);

struct H264EncoderSettings {
    int width = 0; // coded size: H.264 4:2:0 needs even numbers (odd ones are rounded up)
    int height = 0;
    int fps = 30;
    std::int64_t averageBitRate = 0;
    std::int64_t keyframeInterval = 60;
    // Absent: no cap until a bit-rate change brings one.
    std::optional<H264DataRateLimit> dataRateLimit;
};

// The NAL units of an Annex-B byte stream (3- and 4-byte start codes), without
// start codes and trailing zero bytes.
std::vector<ByteView> splitAnnexBNalUnits(ByteView stream);

// The slice threads of an encoder or decoder for a picture: one per half a megapixel
// (x264 codes a slice per thread, and the decoder runs one thread per slice), at
// least one, at most `cores` (the sessions pass the cores their creating thread may
// run on) and 8. Left to itself libx264 starts about 1.5 per core, whose hand-offs
// cost a 1080p frame more than they give.
int h264SliceThreadCount(int width, int height, unsigned cores);

// A live H.264 encoder (libx264: ultrafast, zero latency, constrained baseline,
// slice threads, no B-frames, no scene-cut keyframes, forced frames are IDR). Every frame in gives one sample
// out, in order, delivered to the output handler on the submitting thread before `encode` returns, never
// under a lock.
class H264EncoderSession {
public:
    // status 0 with a sample, or a failure status (an AVERROR code) without one.
    using OutputHandler = std::function<void(std::int32_t status, std::optional<H264EncodedSample> sample,
                                             std::shared_ptr<void> context)>;

    // Throws VideoError (status an AVERROR code) when libx264 refuses the settings.
    H264EncoderSession(const H264EncoderSettings& settings, OutputHandler output);
    ~H264EncoderSession();
    H264EncoderSession(const H264EncoderSession&) = delete;
    H264EncoderSession& operator=(const H264EncoderSession&) = delete;

    int codedWidth() const { return codedWidth_; }
    int codedHeight() const { return codedHeight_; }

    // Any picture: an NV12 buffer of the coded size is coded as it is, anything
    // else is converted and letterboxed into the coded size first. A picture whose
    // changes are relative to the one coded just before it has the macroblocks
    // outside them skipped. Returns 0 when
    // submitted, else the failure status (the handler is then not called).
    std::int32_t encode(const PixelBuffer& buffer, std::int64_t presentationTimeNs,
                        std::optional<std::int64_t> durationNs, bool forceKeyframe,
                        std::shared_ptr<void> context);
    // A picture the rate control left out (coded as the one before it) is owed: on a
    // screen that then stays still nothing else would carry its change. So is the last
    // picture, as a keyframe, once one is asked for. Codes it again (the rate control
    // decides afresh); 0 when submitted or nothing is owed yet (an asked keyframe waits
    // for its spacing), `submitted` telling which. `owesPicture` takes no lock.
    bool owesPicture() const;
    std::int32_t encodeOwed(std::int64_t presentationTimeNs, std::optional<std::int64_t> durationNs,
                            std::shared_ptr<void> context, bool* submitted = nullptr);
    // The next picture coded is a keyframe, whether it comes from `encode` or `encodeOwed`,
    // once its presentation time is a quarter of a second past the last keyframe's.
    void requestKeyframe();
    // Takes effect from the next frame; without a limit the cap in force stays.
    void setAverageBitRate(std::int64_t averageBitRate, std::optional<H264DataRateLimit> limit);
    H264RateControl rateControl() const;
    // The threads libx264 was opened with (0 once invalidated).
    int threadCount() const;
    // Hands out every sample still pending.
    std::int32_t completeFrames();
    // Ends the session; later frames fail with AVERROR_EOF. Idempotent.
    void invalidate();

private:
    struct State;
    std::unique_ptr<State> state_;
    OutputHandler output_;
    int codedWidth_ = 0;
    int codedHeight_ = 0;
};

} // namespace quandrel::platform

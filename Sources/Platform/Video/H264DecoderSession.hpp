#pragma once

// A live H.264 decoder (libavcodec's h264 decoder, one thread, low delay) fed
// with length-prefixed samples of one stream whose parameter sets are known in
// advance, as a receiver of the display stream has them.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Video/H264EncoderSession.hpp"
#include "Platform/Video/PixelBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace quandrel::platform {

// Four-character codes of the pixel formats a decoder hands out, most
// significant byte first: 'BGRA', '420v' (NV12, video range) and '420f' (NV12,
// full range).
inline constexpr std::uint32_t pixelFormatCodeBGRA = 0x42475241;
inline constexpr std::uint32_t pixelFormatCode420v = 0x34323076;
inline constexpr std::uint32_t pixelFormatCode420f = 0x34323066;
std::uint32_t pixelFormatCode(PixelFormat format);
// The picture's own code: '420f' for NV12 marked full range.
std::uint32_t pixelFormatCode(const PixelBuffer& picture);

// The format of a stream from its sequence and picture parameter sets (each
// without start code). Returns 0, or AVERROR_INVALIDDATA when a set is missing,
// of the wrong type or too long for the avcC record, or the length field is not
// 1, 2 or 4 bytes.
std::int32_t makeH264FormatDescription(ByteView sequenceParameterSet, ByteView pictureParameterSet,
                                       int nalUnitHeaderLength, H264FormatDescription& description);

// Every decoded picture goes to the output handler on the thread that submitted
// its sample, before `decode` or `waitForAsynchronousFrames` returns. A picture
// is a buffer of the session's output format that nobody else holds (a new one,
// or the picture source's); it is written once, and NV12 from a full-range
// stream is marked so.
class H264DecoderSession {
public:
    // status 0 with a picture, or a failure status (an AVERROR) without one.
    using OutputHandler =
        std::function<void(std::int32_t status, PixelBuffer picture, std::int64_t presentationTimeNs)>;
    // Gives the buffer a picture of this size is written into; it must be of the
    // session's output format and hold nothing anyone still reads. An empty or
    // unfitting buffer means a new one. For NV12 the decoder writes the luma
    // straight into it, whole macroblock rows included: `lumaRows` (at least
    // `height`) is how many rows its Y plane must reserve.
    using PictureSource = std::function<PixelBuffer(int width, int height, int lumaRows)>;

    // Throws VideoError (status an AVERROR) when libavcodec refuses the format.
    // `output` is BGRA or NV12.
    // `storage` memfd: pictures another process can map (the virtual camera's sink).
    H264DecoderSession(const H264FormatDescription& description, PixelFormat output, OutputHandler handler,
                       PixelStorage storage = PixelStorage::heap);
    ~H264DecoderSession();
    H264DecoderSession(const H264DecoderSession&) = delete;
    H264DecoderSession& operator=(const H264DecoderSession&) = delete;

    // One access unit whose NAL units sit behind length fields of the
    // description's size. Returns 0 when libavcodec took it, else its status.
    std::int32_t decode(ByteView sample, std::int64_t presentationTimeNs, std::int64_t durationNs);
    // Hands out every picture libavcodec can give for the samples so far without
    // ending the stream: one held back to reorder B-frames stays until later
    // samples or finishDelayedFrames release it.
    std::int32_t waitForAsynchronousFrames();
    // Ends the stream so far and hands out every picture still held back, then
    // clears the decoder: a later sample starts a new stream at a keyframe.
    // Returns 0, or libavcodec's status.
    std::int32_t finishDelayedFrames();
    // Ends the session; later samples fail with AVERROR_EOF. Idempotent.
    void invalidate();
    // The slice threads libavcodec was opened with.
    int threadCount() const;
    // Where later pictures are written (a pool, say); none: a new buffer each.
    void setPictureSource(PictureSource source);

    struct State; // defined by the implementation

private:
    std::unique_ptr<State> state_;
    OutputHandler handler_;
    PixelFormat output_;
    PixelStorage storage_ = PixelStorage::heap;

    void drain();
};

// An immutable BGRA picture shared by reference: what a decoded frame is drawn
// from. Copies share the pixels; nothing writes to them once made.
class VideoImage {
public:
    VideoImage() = default;
    // A BGRA buffer is taken over as it is (its maker must not write to it any
    // more); an NV12 buffer is converted into a new one. Throws VideoError.
    static VideoImage fromPixelBuffer(const PixelBuffer& picture);

    explicit operator bool() const { return static_cast<bool>(buffer_); }
    int width() const { return buffer_.width(); }
    int height() const { return buffer_.height(); }
    int stride() const { return buffer_.stride(0); }
    const std::uint8_t* pixels() const { return buffer_.plane(0); }

private:
    PixelBuffer buffer_;
};

// A decoded planar 4:2:0 picture (BT.601, limited or full range) into a new
// buffer of `format`; throws VideoError. Shared by the decoder and its benchmark.
PixelBuffer convertI420Picture(const std::uint8_t* const planes[3], const int strides[3], int width,
                               int height, bool fullRange, PixelFormat format,
                               PixelStorage storage = PixelStorage::heap);
// The same into `picture`, whose size is the picture's; NV12 keeps the samples'
// range and is marked with it. Throws VideoError.
void convertI420PictureInto(const std::uint8_t* const planes[3], const int strides[3], bool fullRange,
                            PixelBuffer& picture);

} // namespace quandrel::platform

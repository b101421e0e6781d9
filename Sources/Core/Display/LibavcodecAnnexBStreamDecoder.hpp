#pragma once

// The lowest layer of viewing a display stream: the Annex-B NAL units of its
// packets, the stream's format from the first parameter sets, length-prefixed
// samples, and a decoder session whose output is recorded in an output box.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Video/H264DecoderSession.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {

class DisplayStreamH264StreamDecodeError : public Error {
public:
    enum class Case {
        blockBufferCreateFailed,
        blockBufferReplaceFailed,
        decompressionSessionCreateFailed,
        decompressionSessionDecodeFailed,
        decompressionSessionWaitFailed,
        emptySamplePayload,
        formatDescriptionCreateFailed,
        invalidAnnexBPayload,
        sampleBufferCreateFailed,
        emptyPacketSequence,
        missingFormatDescription,
        missingParameterSets,
        previewImageEncodeFailed,
    };

    Case kind;
    std::int32_t status = 0;    // the status cases (an AVERROR)
    std::uint64_t sequence = 0; // emptySamplePayload, invalidAnnexBPayload

    static DisplayStreamH264StreamDecodeError blockBufferCreateFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError blockBufferReplaceFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError decompressionSessionCreateFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError decompressionSessionDecodeFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError decompressionSessionWaitFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError emptySamplePayload(std::uint64_t sequence);
    static DisplayStreamH264StreamDecodeError formatDescriptionCreateFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError invalidAnnexBPayload(std::uint64_t sequence);
    static DisplayStreamH264StreamDecodeError sampleBufferCreateFailed(std::int32_t status);
    static DisplayStreamH264StreamDecodeError emptyPacketSequence();
    static DisplayStreamH264StreamDecodeError missingFormatDescription();
    static DisplayStreamH264StreamDecodeError missingParameterSets();
    static DisplayStreamH264StreamDecodeError previewImageEncodeFailed();

    std::int64_t diagnosticCode() const noexcept override { return status; }
    bool operator==(const DisplayStreamH264StreamDecodeError& other) const {
        return kind == other.kind && status == other.status && sequence == other.sequence;
    }

private:
    DisplayStreamH264StreamDecodeError(Case kind, std::string description);
};

struct AnnexBNalUnit {
    std::int64_t type = 0; // low five bits of the header byte
    Bytes data;            // without start code, header byte included; never empty

    bool operator==(const AnnexBNalUnit&) const = default;
};

struct DecodedAnnexBVideoFrames {
    std::int64_t frameCount = 0;
    std::int64_t width = 0; // of the last frame; 0 when none
    std::int64_t height = 0;
    std::string pixelFormat; // "" when none
    std::optional<Bytes> latestJpegPayload;

    bool operator==(const DecodedAnnexBVideoFrames&) const = default;
};

// One decoded frame as an immutable BGRA image. Equal by size, format and index.
class DisplayStreamDecodedRenderImage {
public:
    DisplayStreamDecodedRenderImage(platform::VideoImage image, std::int64_t width, std::int64_t height,
                                    std::string pixelFormat, std::int64_t frameIndex)
        : image(std::move(image)), width(width), height(height), pixelFormat(std::move(pixelFormat)),
          frameIndex(frameIndex) {}

    const platform::VideoImage image;
    const std::int64_t width;
    const std::int64_t height;
    const std::string pixelFormat;
    const std::int64_t frameIndex; // 1 for the first frame of a session

    bool operator==(const DisplayStreamDecodedRenderImage& other) const {
        return width == other.width && height == other.height && pixelFormat == other.pixelFormat &&
               frameIndex == other.frameIndex;
    }
};

// One decoded frame as the decoder's own buffer, retained. Equal like the image.
class DisplayStreamDecodedPixelBuffer {
public:
    DisplayStreamDecodedPixelBuffer(platform::PixelBuffer pixelBuffer, std::int64_t width,
                                    std::int64_t height, std::string pixelFormat, std::int64_t frameIndex)
        : pixelBuffer(std::move(pixelBuffer)), width(width), height(height),
          pixelFormat(std::move(pixelFormat)), frameIndex(frameIndex) {}

    const platform::PixelBuffer pixelBuffer;
    const std::int64_t width;
    const std::int64_t height;
    const std::string pixelFormat;
    const std::int64_t frameIndex;

    bool operator==(const DisplayStreamDecodedPixelBuffer& other) const {
        return width == other.width && height == other.height && pixelFormat == other.pixelFormat &&
               frameIndex == other.frameIndex;
    }
};

// What the decoder's output callback records; the session's owner keeps it as
// long as the session and reads it only after decoding returned.
struct AnnexBDecoderOutputBox {
    bool encodeJpegPreview = false;
    bool captureRenderImage = false;
    bool capturePixelBuffer = false;
    std::int64_t frameCount = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::string pixelFormat;
    std::optional<Bytes> latestJpegPayload;
    std::shared_ptr<const DisplayStreamDecodedRenderImage> latestRenderImage;
    std::shared_ptr<const DisplayStreamDecodedPixelBuffer> latestPixelBuffer;
    std::optional<DisplayStreamH264StreamDecodeError> error; // the last failure seen
};

// A packet's picture as one sample: NAL units behind 4-byte big-endian lengths,
// times in nanoseconds relative to the stream's start.
struct DisplayStreamSampleBuffer {
    Bytes data;
    std::int64_t presentationTimeNs = 0;
    std::int64_t durationNs = 0;

    bool operator==(const DisplayStreamSampleBuffer&) const = default;
};

namespace LibavcodecAnnexBStreamDecoder {

inline constexpr int nalUnitHeaderLength = 4;
inline constexpr double jpegQuality = 0.78;

// The NAL units of an Annex-B byte stream without start codes; never fails.
// A zero byte right before 00 00 01 belongs to that start code; further zero
// bytes stay at the end of the unit before it.
std::vector<Bytes> splitAnnexB(ByteView bytes);
// The same units as views into `bytes`, without copying.
std::vector<ByteView> splitAnnexBViews(ByteView bytes);
// Throws invalidAnnexBPayload(sequence) for text that is not strict base64 or
// holds no NAL unit.
std::vector<AnnexBNalUnit> annexBNalUnits(const DisplayStreamPacket& packet);
// From the first SPS and the first PPS of the packets.
platform::H264FormatDescription makeFormatDescription(const std::vector<DisplayStreamPacket>& packets);
// Absent when the packet carries no coded slice (types 1 and 5); parameter sets
// never go into a sample, every other unit does.
std::optional<DisplayStreamSampleBuffer>
makeSampleBuffer(const DisplayStreamPacket& packet, const DisplayStreamStart& start,
                 const platform::H264FormatDescription& formatDescription);
// A decoder session with its own output box; `output` BGRA or NV12. Throws
// decompressionSessionCreateFailed.
std::unique_ptr<platform::H264DecoderSession>
makeDecompressionSession(const platform::H264FormatDescription& formatDescription,
                         platform::PixelFormat output, AnnexBDecoderOutputBox& box);
// Decodes one sample and waits for its picture; throws the decode or wait status.
void decodeFrame(platform::H264DecoderSession& session, const DisplayStreamSampleBuffer& sample);
// The whole stream with a session of its own, BGRA out, a JPEG of every frame.
DecodedAnnexBVideoFrames decode(const DisplayStreamStart& start,
                                const std::vector<DisplayStreamPacket>& packets);
// Records one delivered frame (or failure) in the box; never throws.
void decompressionOutputCallback(AnnexBDecoderOutputBox* box, std::int32_t status,
                                 const platform::PixelBuffer& picture);
// "BGRA", "420v"; the code in decimal when its bytes are not printable ASCII.
std::string fourCCString(std::uint32_t code);
// JPEG at quality 0.78 and the picture's own size; absent when encoding fails.
std::optional<Bytes> makeJpegPayload(const platform::PixelBuffer& picture);

} // namespace LibavcodecAnnexBStreamDecoder

} // namespace quandrel

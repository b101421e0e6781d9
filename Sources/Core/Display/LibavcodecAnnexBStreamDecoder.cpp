#include "Core/Display/LibavcodecAnnexBStreamDecoder.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/ImageCodec/ImageCodec.hpp"

#include <climits>
#include <cstring>
#include <utility>

namespace quandrel {

using DecodeError = DisplayStreamH264StreamDecodeError;

DisplayStreamH264StreamDecodeError::DisplayStreamH264StreamDecodeError(Case kind, std::string description)
    : quandrel::Error(std::move(description)), kind(kind) {}

// The status cases share one shape; each factory fills in its operation's name.
#define QUANDREL_DECODE_STATUS_CASE(name, operation)                                                         \
    DecodeError DecodeError::name(std::int32_t status) {                                                     \
        DecodeError error(Case::name,                                                                        \
                          std::string(operation) + " failed with status " + std::to_string(status) + ".");   \
        error.status = status;                                                                               \
        return error;                                                                                        \
    }
QUANDREL_DECODE_STATUS_CASE(blockBufferCreateFailed, "CMBlockBufferCreateWithMemoryBlock")
QUANDREL_DECODE_STATUS_CASE(blockBufferReplaceFailed, "CMBlockBufferReplaceDataBytes")
QUANDREL_DECODE_STATUS_CASE(decompressionSessionCreateFailed, "VTDecompressionSessionCreate")
QUANDREL_DECODE_STATUS_CASE(decompressionSessionDecodeFailed, "VTDecompressionSessionDecodeFrame")
QUANDREL_DECODE_STATUS_CASE(decompressionSessionWaitFailed, "VTDecompressionSessionWaitForAsynchronousFrames")
QUANDREL_DECODE_STATUS_CASE(formatDescriptionCreateFailed,
                            "CMVideoFormatDescriptionCreateFromH264ParameterSets")
QUANDREL_DECODE_STATUS_CASE(sampleBufferCreateFailed, "CMSampleBufferCreateReady")
#undef QUANDREL_DECODE_STATUS_CASE

DecodeError DecodeError::emptySamplePayload(std::uint64_t sequence) {
    DecodeError error(Case::emptySamplePayload, "display.stream.packet " + std::to_string(sequence) +
                                                    " did not contain decodable H.264 sample data.");
    error.sequence = sequence;
    return error;
}

DecodeError DecodeError::invalidAnnexBPayload(std::uint64_t sequence) {
    DecodeError error(Case::invalidAnnexBPayload, "display.stream.packet " + std::to_string(sequence) +
                                                      " did not contain valid Annex-B NAL units.");
    error.sequence = sequence;
    return error;
}

DecodeError DecodeError::emptyPacketSequence() {
    return DecodeError(Case::emptyPacketSequence,
                       "display.stream preview rendering requires at least one packet.");
}

DecodeError DecodeError::missingFormatDescription() {
    return DecodeError(Case::missingFormatDescription,
                       "The libavcodec H.264 decoder did not take the stream's format.");
}

DecodeError DecodeError::missingParameterSets() {
    return DecodeError(Case::missingParameterSets,
                       "H.264 stream did not include SPS and PPS parameter sets.");
}

DecodeError DecodeError::previewImageEncodeFailed() {
    return DecodeError(Case::previewImageEncodeFailed,
                       "libavcodec decoded a frame but it could not be encoded as a preview image.");
}

namespace LibavcodecAnnexBStreamDecoder {

namespace {

constexpr std::int64_t nalTypeNonIdrSlice = 1;
constexpr std::int64_t nalTypeIdrSlice = 5;
constexpr std::int64_t nalTypeSps = 7;
constexpr std::int64_t nalTypePps = 8;

struct StartCode {
    std::size_t position = 0;
    std::size_t length = 0;
};

// The first position at or after `from` where 00 00 00 01 or 00 00 01 begins (the
// 4-byte form tried first at each position). Every start code ends in a 01 byte, so
// the scan jumps between 01 bytes with memchr and looks back at most three bytes.
std::optional<StartCode> findStartCode(ByteView b, std::size_t from) {
    const std::size_t n = b.size();
    std::size_t j = from + 2; // the earliest 01 that can close a code beginning at `from`
    while (j < n) {
        const void* hit = std::memchr(b.data() + j, 1, n - j);
        if (hit == nullptr) {
            return std::nullopt;
        }
        j = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b.data());
        if (b[j - 1] == 0 && b[j - 2] == 0) {
            if (j >= from + 3 && b[j - 3] == 0) {
                return StartCode{j - 3, 4};
            }
            return StartCode{j - 2, 3};
        }
        ++j;
    }
    return std::nullopt;
}

void appendBigEndian32(Bytes& out, std::size_t value) {
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}

} // namespace

std::vector<ByteView> splitAnnexBViews(ByteView bytes) {
    std::vector<ByteView> units;
    if (bytes.size() < 3) {
        return units;
    }
    std::optional<StartCode> code = findStartCode(bytes, 0);
    while (code) {
        const std::size_t begin = code->position + code->length;
        std::optional<StartCode> next = findStartCode(bytes, begin);
        const std::size_t end = next ? next->position : bytes.size();
        if (end > begin) {
            units.push_back(bytes.subspan(begin, end - begin));
        }
        code = next;
    }
    return units;
}

std::vector<Bytes> splitAnnexB(ByteView bytes) {
    std::vector<Bytes> units;
    for (ByteView unit : splitAnnexBViews(bytes)) {
        units.emplace_back(unit.begin(), unit.end());
    }
    return units;
}

std::vector<AnnexBNalUnit> annexBNalUnits(const DisplayStreamPacket& packet) {
    std::optional<Bytes> payload = platform::base64Decode(packet.payloadBase64);
    if (!payload) {
        throw DecodeError::invalidAnnexBPayload(packet.sequence);
    }
    std::vector<AnnexBNalUnit> units;
    for (Bytes& data : splitAnnexB(*payload)) {
        const std::int64_t type = data.front() & 0x1F;
        units.push_back(AnnexBNalUnit{type, std::move(data)});
    }
    if (units.empty()) {
        throw DecodeError::invalidAnnexBPayload(packet.sequence);
    }
    return units;
}

platform::H264FormatDescription makeFormatDescription(const std::vector<DisplayStreamPacket>& packets) {
    std::optional<Bytes> sps;
    std::optional<Bytes> pps;
    for (const DisplayStreamPacket& packet : packets) {
        for (AnnexBNalUnit& unit : annexBNalUnits(packet)) {
            if (unit.type == nalTypeSps && !sps) {
                sps = std::move(unit.data);
            } else if (unit.type == nalTypePps && !pps) {
                pps = std::move(unit.data);
            }
        }
    }
    if (!sps || !pps) {
        throw DecodeError::missingParameterSets();
    }
    platform::H264FormatDescription description;
    if (std::int32_t status =
            platform::makeH264FormatDescription(*sps, *pps, nalUnitHeaderLength, description);
        status != 0) {
        throw DecodeError::formatDescriptionCreateFailed(status);
    }
    return description;
}

std::optional<DisplayStreamSampleBuffer> makeSampleBuffer(const DisplayStreamPacket& packet,
                                                          const DisplayStreamStart& start,
                                                          const platform::H264FormatDescription&) {
    DisplayStreamSampleBuffer sample;
    bool hasCodedSlice = false;
    for (const AnnexBNalUnit& unit : annexBNalUnits(packet)) {
        if (unit.type == nalTypeSps || unit.type == nalTypePps) {
            continue;
        }
        if (unit.type == nalTypeNonIdrSlice || unit.type == nalTypeIdrSlice) {
            hasCodedSlice = true;
        }
        appendBigEndian32(sample.data, unit.data.size());
        sample.data.insert(sample.data.end(), unit.data.begin(), unit.data.end());
    }
    if (!hasCodedSlice) {
        return std::nullopt;
    }
    if (sample.data.empty()) {
        throw DecodeError::emptySamplePayload(packet.sequence);
    }
    // The decoder takes one padded copy of at most INT_MAX bytes.
    if (sample.data.size() > static_cast<std::size_t>(INT_MAX) / 2) {
        throw DecodeError::blockBufferCreateFailed(-22);
    }
    sample.durationNs = packet.durationNs;
    // Stream-relative; the wrap of a hostile pair is defined, not undefined.
    sample.presentationTimeNs = static_cast<std::int64_t>(static_cast<std::uint64_t>(packet.timestampNs) -
                                                          static_cast<std::uint64_t>(start.startedAtNs));
    return sample;
}

std::unique_ptr<platform::H264DecoderSession>
makeDecompressionSession(const platform::H264FormatDescription& formatDescription,
                         platform::PixelFormat output, AnnexBDecoderOutputBox& box) {
    try {
        return std::make_unique<platform::H264DecoderSession>(
            formatDescription, output,
            [&box](std::int32_t status, platform::PixelBuffer picture, std::int64_t) {
                decompressionOutputCallback(&box, status, picture);
            });
    } catch (const platform::VideoError& error) {
        throw DecodeError::decompressionSessionCreateFailed(error.status);
    }
}

void decodeFrame(platform::H264DecoderSession& session, const DisplayStreamSampleBuffer& sample) {
    if (std::int32_t status = session.decode(sample.data, sample.presentationTimeNs, sample.durationNs);
        status != 0) {
        throw DecodeError::decompressionSessionDecodeFailed(status);
    }
    if (std::int32_t status = session.waitForAsynchronousFrames(); status != 0) {
        throw DecodeError::decompressionSessionWaitFailed(status);
    }
}

DecodedAnnexBVideoFrames decode(const DisplayStreamStart& start,
                                const std::vector<DisplayStreamPacket>& packets) {
    const platform::H264FormatDescription formatDescription = makeFormatDescription(packets);
    AnnexBDecoderOutputBox box;
    box.encodeJpegPreview = true;
    std::unique_ptr<platform::H264DecoderSession> session =
        makeDecompressionSession(formatDescription, platform::PixelFormat::bgra, box);
    for (const DisplayStreamPacket& packet : packets) {
        std::optional<DisplayStreamSampleBuffer> sample = makeSampleBuffer(packet, start, formatDescription);
        if (sample) {
            decodeFrame(*session, *sample);
        }
    }
    // The stream is whole: the pictures held back to reorder B-frames come out too.
    if (std::int32_t status = session->finishDelayedFrames(); status != 0) {
        throw DecodeError::decompressionSessionWaitFailed(status);
    }
    if (box.error) {
        throw *box.error;
    }
    return DecodedAnnexBVideoFrames{box.frameCount, box.width, box.height, box.pixelFormat,
                                    std::move(box.latestJpegPayload)};
}

void decompressionOutputCallback(AnnexBDecoderOutputBox* box, std::int32_t status,
                                 const platform::PixelBuffer& picture) {
    if (box == nullptr) {
        return;
    }
    if (status != 0) {
        box->error = DecodeError::decompressionSessionDecodeFailed(status);
        return;
    }
    if (!picture) {
        box->error = DecodeError::emptySamplePayload(0);
        return;
    }
    box->frameCount += 1;
    box->width = picture.width();
    box->height = picture.height();
    box->pixelFormat = fourCCString(platform::pixelFormatCode(picture.format()));
    if (box->captureRenderImage) {
        try {
            box->latestRenderImage = std::make_shared<const DisplayStreamDecodedRenderImage>(
                platform::VideoImage::fromPixelBuffer(picture), box->width, box->height, box->pixelFormat,
                box->frameCount);
        } catch (const platform::VideoError&) {
            box->error = DecodeError::previewImageEncodeFailed();
            return;
        }
    }
    if (box->capturePixelBuffer) {
        box->latestPixelBuffer = std::make_shared<const DisplayStreamDecodedPixelBuffer>(
            picture, box->width, box->height, box->pixelFormat, box->frameCount);
    }
    if (box->encodeJpegPreview) {
        box->latestJpegPayload = makeJpegPayload(picture);
    }
}

std::string fourCCString(std::uint32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        if (byte < 0x20 || byte > 0x7E) {
            return std::to_string(code);
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

std::optional<Bytes> makeJpegPayload(const platform::PixelBuffer& picture) {
    try {
        Bytes jpeg = platform::encodeJpeg(picture, jpegQuality);
        if (jpeg.empty()) {
            return std::nullopt;
        }
        return jpeg;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace LibavcodecAnnexBStreamDecoder

} // namespace quandrel

#include "HarnessKit/Display/DisplayStreamContractSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"

namespace quandrel {

namespace {

constexpr std::string_view sessionId = "session-display-001";
constexpr std::string_view streamId = "display-stream-h264-001";

DisplayStreamPacket packet(std::uint64_t sequence, std::int64_t timestampNs, bool isKeyframe,
                           const Bytes& payload) {
    DisplayStreamPacket p;
    p.type = std::string(ProtocolConstants::MessageTypes::displayStreamPacket);
    p.sessionId = std::string(sessionId);
    p.streamId = std::string(streamId);
    p.sequence = sequence;
    p.timestampNs = timestampNs;
    p.durationNs = 16'666'667;
    p.isKeyframe = isKeyframe;
    p.byteLength = static_cast<std::int64_t>(payload.size());
    p.sha256 = hexEncodeLower(platform::sha256(payload));
    p.payloadBase64 = platform::base64Encode(payload);
    return p;
}

} // namespace

namespace DisplayStreamContractSmoke {

DisplayStreamContractSmokeResult run() {
    DisplayStreamStart start;
    start.type = std::string(ProtocolConstants::MessageTypes::displayStreamStart);
    start.sessionId = std::string(sessionId);
    start.streamId = std::string(streamId);
    start.codec = std::string(ProtocolConstants::DisplayCodecs::h264AnnexB);
    start.width = 1920;
    start.height = 1080;
    start.fpsTarget = 60;
    start.timescale = 1'000'000'000;
    start.transport = std::string(ProtocolConstants::DisplayTransports::lengthPrefixedJSON);
    start.fallbackMessageType = std::string(DisplayStreamContractCore::fallbackMessageType);
    start.startedAtNs = 1'234'569'000;

    const Bytes keyframe{0,    0,    0,    1,    0x67, 0x42, 0x00, 0x1F, 0xE5,
                         0x88, 0x80, 0x78, 0x02, 0x27, 0xE5, 0xC0,              // SPS
                         0,    0,    0,    1,    0x68, 0xCE, 0x3C, 0x80,        // PPS
                         0,    0,    0,    1,    0x65, 0x88, 0x84, 0x21, 0xA0}; // IDR slice
    const Bytes delta{0, 0, 0, 1, 0x41, 0x9A, 0x22, 0x11, 0x00, 0x2F, 0x10};    // non-IDR slice
    const std::vector<DisplayStreamPacket> packets{packet(1, 1'234'569'000, true, keyframe),
                                                   packet(2, 1'234'585'667, false, delta)};

    DisplayStreamStop stop;
    stop.type = std::string(ProtocolConstants::MessageTypes::displayStreamStop);
    stop.sessionId = std::string(sessionId);
    stop.streamId = std::string(streamId);
    stop.reason = "fallback_to_display_frame";
    stop.stoppedAtNs = 1'234'602'334;

    DisplayStreamContractCore::validate(start);
    for (const DisplayStreamPacket& p : packets) {
        DisplayStreamContractCore::validate(p);
    }
    DisplayStreamContractCore::validate(stop);
    DisplayStreamContractCore::validateSequence(start, packets, stop);

    DisplayStreamContractSmokeResult result;
    result.marker = std::string(marker);
    result.start = start;
    result.packets = packets;
    result.stop = stop;
    result.packetCount = static_cast<std::int64_t>(packets.size());
    for (const DisplayStreamPacket& p : packets) {
        result.keyframeCount += p.isKeyframe ? 1 : 0;
        result.totalBytes += p.byteLength;
    }
    result.codec = start.codec;
    result.fallbackMessageType = start.fallbackMessageType;
    result.boundary = std::string(boundary);
    return result;
}

} // namespace DisplayStreamContractSmoke

} // namespace quandrel

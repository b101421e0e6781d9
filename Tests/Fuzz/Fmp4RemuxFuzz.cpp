// Exists for: DisplayStreamFmp4Remuxer::append, the remux of packets into fragmented MP4.
// Reach: DisplayStreamFmp4Remuxer::append@17 DisplayStreamFmp4BoxWriter::initializationSegment
// Reach: DisplayStreamFmp4BoxWriter::mediaFragment
// Packets with arbitrary Annex-B payloads through the remuxer: every fragment it
// returns parses back as a 100-byte moof and an mdat that hold exactly the sample.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "HarnessKit/LiveReceiver/DisplayStreamFmp4Remuxer.hpp"

#include <cstdlib>
#include <exception>

namespace {

using namespace quandrel;

std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 |
           b[at + 3];
}

void checkFragment(const DisplayStreamFmp4MediaFragment& fragment) {
    const Bytes& d = fragment.data;
    if (d.size() < 108 || u32(d, 0) != 100 || std::string(d.begin() + 4, d.begin() + 8) != "moof" ||
        u32(d, 100) != d.size() - 100 || std::string(d.begin() + 104, d.begin() + 108) != "mdat" ||
        u32(d, 92) != d.size() - 108 ||
        static_cast<std::int64_t>(d.size() - 108) != fragment.samplePayloadBytes || u32(d, 84) != 108 ||
        u32(d, 20) != fragment.sequenceNumber) {
        std::abort();
    }
    // The sample is a run of length-prefixed units that ends exactly at the end.
    std::size_t at = 108;
    while (at < d.size()) {
        if (at + 4 > d.size()) {
            std::abort();
        }
        const std::uint32_t length = u32(d, at);
        if (length == 0 || at + 4 + length > d.size()) {
            std::abort();
        }
        const int type = d[at + 4] & 0x1F;
        if (type == 7 || type == 8) {
            std::abort();
        }
        at += 4 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DisplayStreamStart start;
    start.type = "display.stream.start";
    start.sessionId = "s";
    start.streamId = "t";
    start.codec = "video/h264-annexb";
    start.width = 640;
    start.height = 480;
    start.fpsTarget = 60;
    start.timescale = 90'000;
    start.transport = "tcp.length-prefixed-binary-display-stream";
    start.fallbackMessageType = "display.frame";
    DisplayStreamFmp4Remuxer remuxer(4096, 4096);
    // The input is split into packets at each 0xFF 0xFF pair; a byte after it sets the flags.
    std::uint64_t sequence = 1;
    std::size_t at = 0;
    while (at < size) {
        std::size_t end = at;
        while (end + 1 < size && !(data[end] == 0xFF && data[end + 1] == 0xFF)) {
            ++end;
        }
        if (end + 1 >= size) {
            end = size;
        }
        Bytes payload(data + at, data + end);
        at = end + 2;
        const bool keyframe = !payload.empty() && (payload.back() & 1) != 0;
        DisplayStreamPacket packet;
        packet.type = "display.stream.packet";
        packet.sessionId = "s";
        packet.streamId = "t";
        packet.sequence = sequence;
        packet.timestampNs = static_cast<std::int64_t>(sequence) * 16'666'667;
        packet.durationNs = 16'666'667;
        packet.isKeyframe = keyframe;
        packet.byteLength = static_cast<std::int64_t>(payload.size());
        packet.sha256 = hexEncodeLower(platform::sha256(payload));
        packet.payloadBase64 = platform::base64Encode(payload);
        try {
            const DisplayStreamFmp4RemuxResult result =
                remuxer.append(start, packet, "g", static_cast<std::int64_t>(sequence) * 10'000'000);
            if (result.initializationSegment && !result.mediaFragment) {
                std::abort();
            }
            if (result.mediaFragment) {
                checkFragment(*result.mediaFragment);
            }
            ++sequence;
        } catch (const std::exception&) {
            // Refused packets leave the sequence where it was.
        }
    }
    return 0;
}

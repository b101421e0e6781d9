// Exists for: the viewer's Annex-B split and its live renderer's decode of a peer's packets.
// Reach: LibavcodecAnnexBStreamDecoder::splitAnnexB LibavcodecAnnexBStreamDecoder::makeFormatDescription
// Reach: DisplayStreamH264LivePreviewRenderer::render DisplayStreamH264LivePreviewRenderer::makePreview
// The decoding runs in the system's uninstrumented libavcodec: coverage guides only our own code around it.
// A peer's packet payloads through the viewer's decoding: the Annex-B split (no
// empty unit, nothing longer than the input), then the live renderer, which either
// throws one of its declared errors or hands out a picture of a sane size. The
// input is cut into packets at every 0xFF 0xFE pair in front of a start code.
//
// The viewer keeps one renderer (and its decoder) for a stream's life, so inputs
// that bring the same parameter sets go on with the same renderer, as packets of
// one stream would; an input without parameter sets gets a new one.
#include "FuzzInput.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/Display/DisplayStreamH264LivePreview.hpp"

#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace quandrel;

DisplayStreamStart start() {
    DisplayStreamStart s;
    s.type = "display.stream.start";
    s.sessionId = "s";
    s.streamId = "t";
    s.codec = "video/h264-annexb";
    s.width = 64;
    s.height = 64;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-display-stream";
    s.fallbackMessageType = "display.frame";
    s.startedAtNs = 1;
    return s;
}

DisplayStreamPacket packet(const Bytes& payload, std::uint64_t sequence) {
    DisplayStreamPacket p;
    p.type = "display.stream.packet";
    p.sessionId = "s";
    p.streamId = "t";
    p.sequence = sequence;
    p.timestampNs = 1 + static_cast<std::int64_t>(sequence);
    p.durationNs = 1;
    p.isKeyframe = fuzzing::hasIdrSlice(payload);
    p.byteLength = static_cast<std::int64_t>(payload.size());
    p.sha256 = hexEncodeLower(platform::sha256(payload));
    p.payloadBase64 = platform::base64Encode(payload);
    return p;
}

using Renderer = DisplayStreamH264LivePreviewRenderer;

struct KeptRenderer {
    Bytes parameterSets; // the first SPS, then the first PPS, of the input that made it
    std::unique_ptr<Renderer> renderer;
    std::uint64_t sequence = 0;
};

std::unique_ptr<Renderer> makeRenderer() {
    return std::make_unique<Renderer>(start(), false, DisplayStreamLivePreviewRenderSurface::cgImage);
}

// The first SPS and PPS of the input, one after the other; empty without both.
Bytes parameterSetsOf(const std::vector<Bytes>& units) {
    const Bytes* sps = nullptr;
    const Bytes* pps = nullptr;
    for (const Bytes& unit : units) {
        const int type = unit.front() & 0x1F;
        if (type == 7 && sps == nullptr) {
            sps = &unit;
        } else if (type == 8 && pps == nullptr) {
            pps = &unit;
        }
    }
    if (sps == nullptr || pps == nullptr) {
        return {};
    }
    Bytes key(sps->begin(), sps->end());
    key.insert(key.end(), {0, 0, 1});
    key.insert(key.end(), pps->begin(), pps->end());
    return key;
}

// The renderer for these parameter sets: kept from an earlier input, or new
// (and then kept, the oldest of eight given up).
KeptRenderer& rendererFor(const Bytes& parameterSets, KeptRenderer& scratch) {
    static auto* kept = new std::deque<KeptRenderer>(); // lives for the process
    if (parameterSets.empty()) {
        scratch.renderer = makeRenderer();
        return scratch;
    }
    for (auto& entry : *kept) {
        if (entry.parameterSets == parameterSets) {
            return entry;
        }
    }
    if (kept->size() >= 8) {
        kept->pop_front();
    }
    kept->push_back(KeptRenderer{parameterSets, makeRenderer(), 0});
    return kept->back();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    const std::vector<Bytes> units = LibavcodecAnnexBStreamDecoder::splitAnnexB(input);
    std::size_t total = 0;
    for (const Bytes& unit : units) {
        if (unit.empty()) {
            std::abort();
        }
        total += unit.size();
    }
    if (total > size) {
        std::abort();
    }
    KeptRenderer scratch;
    KeptRenderer& kept = rendererFor(parameterSetsOf(units), scratch);
    // A cut is 0xFF 0xFE in front of a start code, which no NAL unit can hold
    // inside it, so that a real stream's slice data is never cut.
    const auto startCodeAt = [&](std::size_t at) {
        return (at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) ||
               (at + 4 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 0 &&
                data[at + 3] == 1);
    };
    std::vector<Bytes> payloads(1, Bytes{0, 0, 0, 1});
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE && startCodeAt(i + 2)) {
            payloads.emplace_back();
            ++i;
        } else {
            payloads.back().push_back(data[i]);
        }
    }
    for (const Bytes& payload : payloads) {
        try {
            if (auto frame = kept.renderer->render(packet(payload, ++kept.sequence))) {
                if (frame->decodedFrameCount < 1 || frame->preview.frame.width < 1 ||
                    frame->preview.frame.width > 16384 || frame->preview.frame.height < 1 ||
                    frame->preview.frame.height > 16384 || !frame->renderImage) {
                    std::abort();
                }
                fuzzing::countPicture();
            }
        } catch (const DisplayStreamH264StreamDecodeError&) {
        } catch (const DisplayStreamContractError&) {
        }
    }
    return 0;
}

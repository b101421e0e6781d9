// A peer's packet payloads through the viewer's decoding: the Annex-B split (no
// empty unit, nothing longer than the input), then the live renderer, which either
// throws one of its declared errors or hands out a picture of a sane size. The
// input is cut into packets at every 0xFF 0xFE pair.
#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "QuandrelApple/Display/DisplayStreamVideoToolboxLivePreview.hpp"

#include <cstdlib>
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
    p.isKeyframe = sequence == 1;
    p.byteLength = static_cast<std::int64_t>(payload.size());
    p.sha256 = hexEncodeLower(platform::sha256(payload));
    p.payloadBase64 = platform::base64Encode(payload);
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    std::size_t total = 0;
    for (const Bytes& unit : VideoToolboxAnnexBStreamDecoder::splitAnnexB(input)) {
        if (unit.empty()) {
            std::abort();
        }
        total += unit.size();
    }
    if (total > size) {
        std::abort();
    }
    DisplayStreamVideoToolboxLivePreviewRenderer renderer(start(), false,
                                                          DisplayStreamLivePreviewRenderSurface::cgImage);
    std::vector<Bytes> payloads(1, Bytes{0, 0, 0, 1});
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE) {
            payloads.push_back(Bytes{0, 0, 0, 1});
            ++i;
        } else {
            payloads.back().push_back(data[i]);
        }
    }
    std::uint64_t sequence = 0;
    for (const Bytes& payload : payloads) {
        try {
            if (auto frame = renderer.render(packet(payload, ++sequence))) {
                if (frame->decodedFrameCount < 1 || frame->preview.frame.width < 1 ||
                    frame->preview.frame.width > 16384 || !frame->renderImage) {
                    std::abort();
                }
            }
        } catch (const DisplayStreamVideoToolboxStreamDecodeSmokeError&) {
        } catch (const DisplayStreamContractError&) {
        }
    }
    return 0;
}

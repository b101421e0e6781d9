#pragma once

// What the display stream benchmarks feed their paths: the start of a 1080p60 stream
// and two seconds of moving bars encoded as the host encodes them.

#include "Platform/Video/PixelBuffer.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace quandrel::bench {

inline DisplayStreamStart displayStreamStart1080p60(std::int64_t timescale) {
    DisplayStreamStart start;
    start.type = "display.stream.start";
    start.sessionId = "session-1";
    start.streamId = "stream-1";
    start.codec = "video/h264-annexb";
    start.width = 1920;
    start.height = 1080;
    start.fpsTarget = 60;
    start.timescale = timescale;
    start.transport = "tcp.length-prefixed-binary-display-stream";
    start.fallbackMessageType = "display.frame";
    return start;
}

// 120 pictures of bars moving 8 pixels a frame over a gradient: enough motion that
// P frames carry real data, with one key frame a second.
inline std::vector<EncodedH264AnnexBFrame> movingBars1080p60() {
    std::vector<EncodedH264AnnexBFrame> frames;
    X264AnnexBEncoder encoder(1920, 1080, 60, std::nullopt, 60, 1, false, false,
                              [&frames](X264AnnexBEncoder::Result result) {
                                  if (auto* f = std::get_if<EncodedH264AnnexBFrame>(&result)) {
                                      frames.push_back(std::move(*f));
                                  }
                              });
    platform::PixelBuffer picture = platform::PixelBuffer::make(platform::PixelFormat::bgra, 1920, 1080);
    for (int i = 0; i < 120; ++i) {
        for (int y = 0; y < 1080; ++y) {
            std::uint8_t* row = picture.plane(0) + static_cast<std::ptrdiff_t>(y) * picture.stride(0);
            for (int x = 0; x < 1920; ++x) {
                const bool bar = ((x + i * 8) / 32) % 6 == 0;
                row[x * 4 + 0] = static_cast<std::uint8_t>(bar ? 255 : (x * 3 + y) & 0xFF);
                row[x * 4 + 1] = static_cast<std::uint8_t>((y + i) & 0xFF);
                row[x * 4 + 2] = static_cast<std::uint8_t>(bar ? 0 : 128);
                row[x * 4 + 3] = 255;
            }
        }
        encoder.encode(picture, std::int64_t(i) * 16'666'667, 16'666'667, std::nullopt, std::nullopt, 0,
                       std::nullopt);
    }
    encoder.complete();
    return frames;
}

} // namespace quandrel::bench

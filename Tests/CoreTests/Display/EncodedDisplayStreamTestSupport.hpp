#pragma once

// Real encoder output as display-stream packets, for the decoding side's tests.

#include "DisplayStreamTestSupport.hpp"
#include "Platform/Video/PixelBuffer.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstring>
#include <stdexcept>
#include <variant>
#include <vector>

namespace quandrel::testing {

inline constexpr std::int64_t encodedStreamStartedAtNs = 1'000'000'000;

inline DisplayStreamStart encodedStreamStart(std::int64_t width, std::int64_t height) {
    DisplayStreamStart start = sampleStart();
    start.width = width;
    start.height = height;
    start.fpsTarget = 30;
    start.startedAtNs = encodedStreamStartedAtNs;
    return start;
}

// A picture that changes every frame: a bar that moves across a gradient.
inline platform::PixelBuffer movingPicture(int width, int height, int index) {
    platform::PixelBuffer buffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer.plane(0) + static_cast<std::ptrdiff_t>(y) * buffer.stride(0);
        for (int x = 0; x < width; ++x) {
            const bool bar = ((x + index * 8) / 16) % 8 == 0;
            row[x * 4 + 0] = static_cast<std::uint8_t>(bar ? 255 : x * 255 / width);
            row[x * 4 + 1] = static_cast<std::uint8_t>(y * 255 / height);
            row[x * 4 + 2] = static_cast<std::uint8_t>(bar ? 0 : 128);
            row[x * 4 + 3] = 255;
        }
    }
    return buffer;
}

// `count` frames of the encoder at 30 fps, keyframes at the start and every
// `keyframeInterval`, as the packets a host sends (sequence from 1).
inline std::vector<DisplayStreamPacket> encodedStreamPackets(int width, int height, int count,
                                                             std::int64_t keyframeInterval = 60) {
    std::vector<EncodedH264AnnexBFrame> frames;
    X264AnnexBEncoder encoder(width, height, 30, std::nullopt, keyframeInterval, 1, false, false,
                              [&frames](X264AnnexBEncoder::Result result) {
                                  if (auto* frame = std::get_if<EncodedH264AnnexBFrame>(&result)) {
                                      frames.push_back(std::move(*frame));
                                  }
                              });
    for (int i = 0; i < count; ++i) {
        encoder.encode(movingPicture(width, height, i), encodedStreamStartedAtNs + i * 33'333'333LL,
                       std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt);
    }
    encoder.complete();
    if (frames.size() != static_cast<std::size_t>(count)) {
        throw std::runtime_error("the encoder lost frames");
    }
    std::vector<DisplayStreamPacket> packets;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        packets.push_back(DisplayStreamPacketFactory::make("session-1", "stream-1", i + 1, frames[i], 0));
    }
    return packets;
}

// The receive report a client gives after `packet`.
inline DisplayStreamBinaryTcpReceiveProgress
progressFor(const DisplayStreamStart& start, const DisplayStreamPacket& packet, std::int64_t packetCount) {
    DisplayStreamBinaryTcpReceiveProgress progress;
    progress.host = "198.18.0.1";
    progress.port = 48224;
    progress.start = start;
    progress.latestPacket = packet;
    progress.packetCount = packetCount;
    progress.framesReceived = packetCount + 1;
    return progress;
}

} // namespace quandrel::testing

#pragma once

// Internal to the display-stream frames and the display-stream server: the one
// place a frame is put together.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"

#include <cstdint>
#include <string>

namespace quandrel::displaystreamframes {

// A packet message without "payload_base64": the payload travels raw behind it.
struct PacketMetadata {
    std::string type;
    std::string sessionId;
    std::string streamId;
    std::uint64_t sequence = 0;
    std::int64_t timestampNs = 0;
    std::int64_t durationNs = 0;
    bool isKeyframe = false;
    std::int64_t byteLength = 0;
    std::string sha256;

    static PacketMetadata of(const DisplayStreamPacket& packet);
    platform::Json toJson() const;
};

// kind, the metadata's JSON length and text, the raw payload, wrapped in the
// 4-byte length framing. Throws DisplayStreamTcpTransportError::invalidBinaryFrame
// for metadata of 2^32 bytes or more and FrameError::invalidLength
// for a frame payload over 1 MiB.
Bytes encode(DisplayStreamBinaryFrameKind kind, const platform::Json& metadata, ByteView rawPayload = {});

} // namespace quandrel::displaystreamframes

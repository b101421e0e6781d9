#pragma once

// The binary frames of a display stream: 4-byte big-endian length L, one kind
// byte, 4-byte big-endian metadata length M, M bytes of JSON metadata, and for
// packet frames only the raw Annex-B payload (L - 5 - M bytes).

#include "Platform/Core/Bytes.hpp"
#include "Platform/Json/JsonFwd.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <string>

namespace quandrel {

enum class DisplayStreamBinaryFrameKind : std::uint8_t {
    start = 1,
    packet = 2,
    stop = 3,
    heartbeat = 4,
    cursor = 5,
};

// Turns a start, packet, stop or cursor message into one complete frame after
// checking it against the display-stream contract. Stateless.
struct DisplayStreamBinaryFrameCodec {
    Bytes encodeStart(const DisplayStreamStart& start) const;
    Bytes encodePacket(const DisplayStreamPacket& packet) const;
    Bytes encodeStop(const DisplayStreamStop& stop) const;
    Bytes encodeCursor(const DisplayStreamCursor& cursor) const;
};

// The metadata of a heartbeat frame, shared with the stream's readers.
struct DisplayStreamBinaryHeartbeatMetadata {
    std::string type;
    std::string sessionID;
    std::string streamID;
    std::int64_t timestampNs = 0;

    platform::Json toJson() const;
    static DisplayStreamBinaryHeartbeatMetadata fromJson(const platform::Json& json);
    // Plain length tests (a session of one space is not empty); throws
    // DisplayStreamTcpTransportError::invalidBinaryFrame.
    void validate() const;
    bool operator==(const DisplayStreamBinaryHeartbeatMetadata&) const = default;
};

// Builds the packet message of one encoded access unit; the result has passed
// the contract.
namespace DisplayStreamPacketFactory {
DisplayStreamPacket make(const std::string& sessionID, const std::string& streamID, std::uint64_t sequence,
                         const EncodedH264AnnexBFrame& frame, std::int64_t timestampOffsetNs);
}

} // namespace quandrel

#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+FrameEncoding.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels+Fields.hpp"

#include <limits>

namespace quandrel {

namespace displaystreamframes {

namespace {
using wirefields::field;

const auto packetMetadataFields = std::make_tuple(
    field("type", &PacketMetadata::type), field("session_id", &PacketMetadata::sessionId),
    field("stream_id", &PacketMetadata::streamId), field("sequence", &PacketMetadata::sequence),
    field("timestamp_ns", &PacketMetadata::timestampNs), field("duration_ns", &PacketMetadata::durationNs),
    field("is_keyframe", &PacketMetadata::isKeyframe), field("byte_length", &PacketMetadata::byteLength),
    field("sha256", &PacketMetadata::sha256));

void appendBigEndian32(Bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value >> 24));
    out.push_back(std::uint8_t(value >> 16));
    out.push_back(std::uint8_t(value >> 8));
    out.push_back(std::uint8_t(value));
}
} // namespace

PacketMetadata PacketMetadata::of(const DisplayStreamPacket& p) {
    return {p.type,       p.sessionId,  p.streamId,   p.sequence, p.timestampNs,
            p.durationNs, p.isKeyframe, p.byteLength, p.sha256};
}

platform::Json PacketMetadata::toJson() const {
    return wirefields::encodeRecord(*this, packetMetadataFields);
}

Bytes encode(DisplayStreamBinaryFrameKind kind, const platform::Json& metadata, ByteView rawPayload) {
    const std::string json = platform::writeJson(metadata);
    if (json.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary metadata exceeds UInt32 length.");
    }
    const std::size_t payloadLength = 5 + json.size() + rawPayload.size();
    if (payloadLength > std::size_t(FrameCodec::maxPayloadLength)) {
        throw FrameError::invalidLength(static_cast<std::int64_t>(payloadLength));
    }
    // Framed here in one buffer: the length rule is the framing codec's, checked above.
    Bytes frame;
    frame.reserve(FrameCodec::headerLength + payloadLength);
    appendBigEndian32(frame, static_cast<std::uint32_t>(payloadLength));
    frame.push_back(static_cast<std::uint8_t>(kind));
    appendBigEndian32(frame, static_cast<std::uint32_t>(json.size()));
    frame.insert(frame.end(), json.begin(), json.end());
    frame.insert(frame.end(), rawPayload.begin(), rawPayload.end());
    return frame;
}

} // namespace displaystreamframes

namespace {
using displaystreamframes::encode;
using Kind = DisplayStreamBinaryFrameKind;

const auto heartbeatFields =
    std::make_tuple(wirefields::field("type", &DisplayStreamBinaryHeartbeatMetadata::type),
                    wirefields::field("session_id", &DisplayStreamBinaryHeartbeatMetadata::sessionID),
                    wirefields::field("stream_id", &DisplayStreamBinaryHeartbeatMetadata::streamID),
                    wirefields::field("timestamp_ns", &DisplayStreamBinaryHeartbeatMetadata::timestampNs));
} // namespace

Bytes DisplayStreamBinaryFrameCodec::encodeStart(const DisplayStreamStart& start) const {
    DisplayStreamContractCore::validate(start);
    if (start.transport != ProtocolConstants::DisplayTransports::lengthPrefixedBinaryDisplayStream) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream binary start must use the binary transport.");
    }
    return encode(Kind::start, start.toJson());
}

Bytes DisplayStreamBinaryFrameCodec::encodePacket(const DisplayStreamPacket& packet) const {
    DisplayStreamContractCore::validate(packet);
    const std::optional<Bytes> payload = platform::base64Decode(packet.payloadBase64);
    if (!payload) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream packet payload_base64 could not be decoded.");
    }
    return encode(Kind::packet, displaystreamframes::PacketMetadata::of(packet).toJson(), *payload);
}

Bytes DisplayStreamBinaryFrameCodec::encodeStop(const DisplayStreamStop& stop) const {
    DisplayStreamContractCore::validate(stop);
    return encode(Kind::stop, stop.toJson());
}

Bytes DisplayStreamBinaryFrameCodec::encodeCursor(const DisplayStreamCursor& cursor) const {
    DisplayStreamContractCore::validate(cursor);
    return encode(Kind::cursor, cursor.toJson());
}

platform::Json DisplayStreamBinaryHeartbeatMetadata::toJson() const {
    return wirefields::encodeRecord(*this, heartbeatFields);
}

DisplayStreamBinaryHeartbeatMetadata
DisplayStreamBinaryHeartbeatMetadata::fromJson(const platform::Json& json) {
    return wirefields::decodeRecord<DisplayStreamBinaryHeartbeatMetadata>(json, heartbeatFields);
}

void DisplayStreamBinaryHeartbeatMetadata::validate() const {
    if (type != ProtocolConstants::MessageTypes::displayStreamHeartbeat || sessionID.empty() ||
        streamID.empty() || timestampNs < 1) {
        throw DisplayStreamTcpTransportError::invalidBinaryFrame(
            "display.stream.heartbeat metadata is invalid.");
    }
}

namespace DisplayStreamPacketFactory {

DisplayStreamPacket make(const std::string& sessionID, const std::string& streamID, std::uint64_t sequence,
                         const EncodedH264AnnexBFrame& frame, std::int64_t timestampOffsetNs) {
    const auto byteCount = static_cast<std::int64_t>(frame.payload.size());
    if (byteCount > DisplayStreamContractCore::maxPacketBytes) {
        throw DisplayStreamContractError::invalidByteLength(byteCount);
    }
    std::int64_t timestamp = 0;
    if (__builtin_add_overflow(frame.presentationTimestampNs, timestampOffsetNs, &timestamp) ||
        timestamp < 0) {
        throw DisplayStreamContractError::invalidTimestamp(timestamp); // the wrapped sum on overflow
    }
    DisplayStreamPacket packet;
    packet.type = std::string(ProtocolConstants::MessageTypes::displayStreamPacket);
    packet.sessionId = sessionID;
    packet.streamId = streamID;
    packet.sequence = sequence;
    packet.timestampNs = timestamp;
    packet.durationNs = frame.durationNs;
    packet.isKeyframe = frame.isKeyframe;
    packet.byteLength = byteCount;
    packet.sha256 = hexEncodeLower(platform::sha256(frame.payload));
    packet.payloadBase64 = platform::base64Encode(frame.payload);
    DisplayStreamContractCore::validateBuilt(packet, frame.payload);
    return packet;
}

} // namespace DisplayStreamPacketFactory

} // namespace quandrel

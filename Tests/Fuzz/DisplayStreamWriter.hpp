#pragma once

// The bytes a display-stream host sends, written from a fuzz input's records, for
// the targets that feed a receive of that stream:
//   a flags byte (bit 0: no start first, bit 1: cursor metadata on; the other bits
//   are the target's), then records of an operation byte and a 2-byte length:
//   0 packet: the bytes are an Annex-B payload, the metadata is made to match
//   1 packet with one field spoiled (the first byte picks which)
//   2 heartbeat   3 stop   4 cursor   5 start (the first two bytes give the width)
//   6 an envelope of the first byte's kind with the rest as metadata
//   7 the bytes as they are (framing, truncation)

#include "FuzzInput.hpp"

#include "Platform/Crypto/Crypto.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace quandrel::fuzzing {

constexpr std::uint8_t startKind = 1, packetKind = 2, stopKind = 3, heartbeatKind = 4, cursorKind = 5;

std::string text(const platform::Json& json) {
    return platform::writeJson(json);
}

DisplayStreamStart start(bool cursor, std::int64_t width) {
    DisplayStreamStart s;
    s.type = "display.stream.start";
    s.sessionId = "s";
    s.streamId = "t";
    s.codec = "video/h264-annexb";
    s.width = width;
    s.height = 64;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-display-stream";
    s.fallbackMessageType = "display.frame";
    s.startedAtNs = 1;
    if (cursor) {
        s.cursorMode = "metadata_v1";
    }
    return s;
}

class DisplayStreamWriter {
public:
    explicit DisplayStreamWriter(bool cursor) : cursor_(cursor) {}
    Bytes bytes;

    void startFrame(std::int64_t width) {
        append(streamEnvelope(startKind, text(start(cursor_, width).toJson()), {}));
    }
    // `spoil` picks the one field made wrong; none: all of them right.
    void packet(ByteView payload, std::optional<std::uint8_t> spoil) {
        DisplayStreamBinaryPacketMetadata m;
        m.type = "display.stream.packet";
        m.sessionId = "s";
        m.streamId = "t";
        m.sequence = ++sequence_;
        m.timestampNs = 1 + static_cast<std::int64_t>(sequence_) * 33'333'333;
        m.durationNs = 33'333'333;
        m.isKeyframe = hasIdrSlice(payload);
        m.byteLength = static_cast<std::int64_t>(payload.size());
        m.sha256 = hexEncodeLower(platform::sha256(payload));
        switch (spoil.value_or(8) % 9) {
        case 0:
            m.sha256[0] = m.sha256[0] == '0' ? '1' : '0';
            break;
        case 1:
            m.byteLength += 1;
            break;
        case 2:
            m.sequence += 1;
            break;
        case 3:
            m.streamId = "other";
            break;
        case 4:
            m.timestampNs = -1;
            break;
        case 5:
            m.type = "display.stream.start";
            break;
        case 6:
            m.durationNs = -1;
            break;
        default:
            m.isKeyframe = !m.isKeyframe;
            break;
        }
        append(streamEnvelope(packetKind, text(m.toJson()), payload));
    }
    void heartbeat() {
        DisplayStreamBinaryHeartbeatMetadata h{"display.stream.heartbeat", "s", "t", 5};
        append(streamEnvelope(heartbeatKind, text(h.toJson()), {}));
    }
    void stop() {
        DisplayStreamStop s{"display.stream.stop", "s", "t", "stopped", 9};
        append(streamEnvelope(stopKind, text(s.toJson()), {}));
    }
    void cursor(ByteView data) {
        InputReader in(data);
        DisplayStreamCursor c;
        c.type = "display.stream.cursor";
        c.sessionId = "s";
        c.streamId = "t";
        c.sequence = ++cursors_ + (in.byte() == 0xFF ? 1 : 0);
        c.timestampNs = 3;
        c.visible = in.byte() & 1;
        c.normalizedX = in.byte() / 255.0;
        c.normalizedY = in.byte() / 128.0;
        c.imageWidthPoints = in.byte();
        c.imageHeightPoints = in.byte();
        c.appearanceId = "a";
        c.kind = "arrow";
        append(streamEnvelope(cursorKind, text(c.toJson()), {}));
    }
    void append(const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

private:
    bool cursor_;
    std::uint64_t sequence_ = 0;
    std::uint64_t cursors_ = 0;
};

// The stream the records after `flags` describe.
inline Bytes writeDisplayStream(InputReader& in, std::uint8_t flags) {
    DisplayStreamWriter writer((flags & 2) != 0);
    if ((flags & 1) == 0) {
        writer.startFrame(64);
    }
    while (!in.empty()) {
        const std::uint8_t operation = in.byte();
        const ByteView record = in.record();
        switch (operation % 8) {
        case 0:
            writer.packet(record, std::nullopt);
            break;
        case 1:
            writer.packet(record.empty() ? record : record.subspan(1), record.empty() ? 0 : record[0] % 8);
            break;
        case 2:
            writer.heartbeat();
            break;
        case 3:
            writer.stop();
            break;
        case 4:
            writer.cursor(record);
            break;
        case 5:
            writer.startFrame(record.size() >= 2 ? (record[0] << 8 | record[1]) - 1 : 0);
            break;
        case 6:
            if (!record.empty()) {
                writer.append(streamEnvelope(
                    record[0],
                    std::string_view(reinterpret_cast<const char*>(record.data()) + 1, record.size() - 1),
                    {}));
            }
            break;
        default:
            writer.append(Bytes(record.begin(), record.end()));
            break;
        }
    }
    return std::move(writer.bytes);
}

} // namespace quandrel::fuzzing

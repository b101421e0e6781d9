#pragma once

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Crypto/Crypto.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <string>

namespace quandrel::testing {

inline Bytes idrPayload(std::size_t size = 9) {
    Bytes payload{0, 0, 0, 1, 0x65};
    payload.resize(std::max<std::size_t>(size, 5), 0x88);
    return payload;
}

inline DisplayStreamStart sampleStart() {
    DisplayStreamStart start;
    start.type = "display.stream.start";
    start.sessionId = "session-1";
    start.streamId = "stream-1";
    start.codec = "video/h264-annexb";
    start.width = 1280;
    start.height = 720;
    start.fpsTarget = 60;
    start.timescale = 1'000'000'000;
    start.transport = "tcp.length-prefixed-binary-display-stream";
    start.fallbackMessageType = "display.frame";
    start.startedAtNs = 1'000;
    return start;
}

inline DisplayStreamPacket samplePacket(std::uint64_t sequence = 1, const Bytes& payload = idrPayload()) {
    DisplayStreamPacket packet;
    packet.type = "display.stream.packet";
    packet.sessionId = "session-1";
    packet.streamId = "stream-1";
    packet.sequence = sequence;
    packet.timestampNs = 2'000;
    packet.durationNs = 16'666'667;
    packet.isKeyframe = true;
    packet.byteLength = static_cast<std::int64_t>(payload.size());
    packet.sha256 = hexEncodeLower(platform::sha256(payload));
    packet.payloadBase64 = platform::base64Encode(payload);
    return packet;
}

inline DisplayStreamStop sampleStop() {
    DisplayStreamStop stop;
    stop.type = "display.stream.stop";
    stop.sessionId = "session-1";
    stop.streamId = "stream-1";
    stop.reason = "user_stop";
    stop.stoppedAtNs = 3'000;
    return stop;
}

inline DisplayStreamCursor sampleCursor() {
    DisplayStreamCursor cursor;
    cursor.type = "display.stream.cursor";
    cursor.sessionId = "session-1";
    cursor.streamId = "stream-1";
    cursor.sequence = 1;
    cursor.timestampNs = 5;
    cursor.visible = true;
    cursor.normalizedX = 0.5;
    cursor.normalizedY = 0.25;
    cursor.hotspotX = 0;
    cursor.hotspotY = 1;
    cursor.imageWidthPoints = 16;
    cursor.imageHeightPoints = 16;
    cursor.appearanceId = "arrow";
    cursor.kind = "image";
    cursor.imagePngBase64 = platform::base64Encode(Bytes{0x89, 'P', 'N', 'G'});
    return cursor;
}

inline EncodedH264AnnexBFrame sampleFrame(bool keyframe, std::int64_t ptsNs = 0,
                                          Bytes payload = idrPayload()) {
    EncodedH264AnnexBFrame frame;
    frame.payload = std::move(payload);
    frame.presentationTimestampNs = ptsNs;
    frame.durationNs = 16'666'667;
    frame.isKeyframe = keyframe;
    return frame;
}

} // namespace quandrel::testing

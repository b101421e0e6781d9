#pragma once

#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/Camera/CameraStreamMessages.hpp"
#include "Core/Camera/WorkspaceCameraFrames.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"

#include <string>

namespace quandrel::testing {

template <class Message> void fillStreamHead(Message& m, std::string type) {
    m.type = std::move(type);
    m.protocolVersion = "0.1";
    m.requestId = "request-1";
    m.hostDeviceId = "mac-1";
    m.clientDeviceId = "phone-1";
    m.sessionId = "session-1";
    m.connectionInstanceId = "connection-1";
    m.cameraOperationId = "camera-op-1";
    if constexpr (requires { m.cameraStreamId = std::string(); }) {
        m.cameraStreamId = "camera-stream-1";
    }
}

inline WorkspaceCameraRequest cameraRequest() {
    WorkspaceCameraRequest r;
    fillStreamHead(r, "workspace.camera.request");
    r.sourceDeviceId = "phone-1";
    r.receiverDeviceId = "mac-1";
    r.requestedWidth = 1920;
    r.requestedHeight = 1080;
    r.targetFPS = 30;
    r.videoCodec = "video/h264-annexb";
    r.requestedAtNs = 1'000;
    r.sourceKind = CameraSourceKind::camera;
    return r;
}

inline WorkspaceCameraDecision cameraDecision() {
    WorkspaceCameraDecision d;
    fillStreamHead(d, "workspace.camera.decision");
    d.allowed = true;
    d.cameraStreamId = "camera-stream-1";
    d.reason = "allowed";
    d.decidedAtNs = 2'000;
    return d;
}

inline WorkspaceCameraState cameraState() {
    WorkspaceCameraState s;
    fillStreamHead(s, "workspace.camera.state");
    s.cameraStreamId = "camera-stream-1";
    s.state = "active";
    s.reason = "first_frame";
    s.timestampNs = 3'000;
    return s;
}

inline WorkspaceCameraCommand cameraCommand() {
    WorkspaceCameraCommand c;
    fillStreamHead(c, "workspace.camera.command");
    c.command = "pause";
    c.requestedAtNs = 4'000;
    return c;
}

inline CameraStreamStart streamStart() {
    CameraStreamStart s;
    fillStreamHead(s, "camera.stream.start");
    s.codec = "video/h264-annexb";
    s.width = 1280;
    s.height = 720;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-camera-stream";
    s.mediaPort = 48227;
    s.startedAtNs = 5'000;
    s.sourceKind = CameraSourceKind::screen;
    return s;
}

inline Bytes annexBPayload(std::size_t size = 9) {
    Bytes payload(std::max<std::size_t>(size, 5), 0x88);
    payload[0] = payload[1] = payload[2] = 0;
    payload[3] = 1;
    payload[4] = 0x65;
    return payload;
}

inline CameraStreamPacket streamPacket(std::uint64_t sequence = 1, const Bytes& payload = annexBPayload()) {
    CameraStreamPacket p;
    fillStreamHead(p, "camera.stream.packet");
    p.sequence = sequence;
    p.timestampNs = 33'333'333 * static_cast<std::int64_t>(sequence);
    p.durationNs = 33'333'333;
    p.isKeyframe = sequence == 1;
    p.byteLength = static_cast<std::int64_t>(payload.size());
    p.sha256 = FileTransferChunkValidator::sha256Hex(payload);
    return p;
}

inline CameraStreamHeartbeat streamHeartbeat(std::uint64_t lastSequence = 0) {
    CameraStreamHeartbeat h;
    fillStreamHead(h, "camera.stream.heartbeat");
    h.lastSequence = lastSequence;
    h.timestampNs = 6'000;
    return h;
}

inline CameraStreamStop streamStop(std::string reason = "user_stop") {
    CameraStreamStop s;
    fillStreamHead(s, "camera.stream.stop");
    s.reason = std::move(reason);
    s.stoppedAtNs = 7'000;
    return s;
}

inline CameraStreamBinaryDecodedFrame packetFrame(std::uint64_t sequence,
                                                  const Bytes& payload = annexBPayload()) {
    return CameraStreamBinaryPacketFrame{streamPacket(sequence, payload), payload};
}

} // namespace quandrel::testing

#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"

#include "Platform/Json/Json.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

namespace quandrel {

namespace {

using Kind = CameraStreamBinaryFrameKind;
using ReceiverCase = CameraStreamBinaryReceiverError::Case;

std::string receiverCaseName(ReceiverCase kind) {
    switch (kind) {
    case ReceiverCase::invalidEnvelope:
        return "invalidEnvelope";
    case ReceiverCase::noncontiguousSequence:
        return "noncontiguousSequence";
    case ReceiverCase::staleHeartbeat:
        return "staleHeartbeat";
    case ReceiverCase::unexpectedFrame:
        return "unexpectedFrame";
    case ReceiverCase::staleOwner:
        return "staleOwner";
    case ReceiverCase::terminal:
        return "terminal";
    }
    return "invalidEnvelope";
}

Bytes encodeFrame(Kind kind, const platform::Json& metadata, ByteView rawPayload) {
    const std::string json = platform::writeJson(metadata);
    if (json.empty() || json.size() > cameraStreamMaxMetadataBytes) {
        throw CameraStreamBinaryTcpSenderError::invalidBinaryFrame("metadata exceeds its bounded envelope");
    }
    Bytes payload;
    payload.reserve(5 + json.size() + rawPayload.size());
    payload.push_back(static_cast<std::uint8_t>(kind));
    const auto n = static_cast<std::uint32_t>(json.size());
    payload.push_back(std::uint8_t(n >> 24));
    payload.push_back(std::uint8_t(n >> 16));
    payload.push_back(std::uint8_t(n >> 8));
    payload.push_back(std::uint8_t(n));
    payload.insert(payload.end(), json.begin(), json.end());
    payload.insert(payload.end(), rawPayload.begin(), rawPayload.end());
    return FrameCodec().encodePayload(payload);
}

[[noreturn]] void envelope(const char* message) {
    throw CameraStreamBinaryReceiverError::invalidEnvelope(message);
}

template <class Message> Message decodeMessage(ByteView metadata) {
    Message message = Message::fromJson(platform::parseJsonObject(textViewOf(metadata)));
    CameraProtocolContract::validate(message);
    return message;
}

} // namespace

CameraStreamBinaryReceiverError::CameraStreamBinaryReceiverError(Case c, std::string description)
    : Error(std::move(description)), kind(c) {}

CameraStreamBinaryReceiverError CameraStreamBinaryReceiverError::invalidEnvelope(std::string message) {
    CameraStreamBinaryReceiverError error(Case::invalidEnvelope, message);
    error.message = std::move(message);
    return error;
}

CameraStreamBinaryReceiverError CameraStreamBinaryReceiverError::noncontiguousSequence(std::uint64_t expected,
                                                                                       std::uint64_t actual) {
    CameraStreamBinaryReceiverError error(Case::noncontiguousSequence,
                                          receiverCaseName(Case::noncontiguousSequence));
    error.expected = expected;
    error.actual = actual;
    return error;
}

CameraStreamBinaryReceiverError CameraStreamBinaryReceiverError::staleHeartbeat(std::uint64_t expected,
                                                                                std::uint64_t actual) {
    CameraStreamBinaryReceiverError error(Case::staleHeartbeat, receiverCaseName(Case::staleHeartbeat));
    error.expected = expected;
    error.actual = actual;
    return error;
}

CameraStreamBinaryReceiverError CameraStreamBinaryReceiverError::unexpectedFrame() {
    return {Case::unexpectedFrame, receiverCaseName(Case::unexpectedFrame)};
}
CameraStreamBinaryReceiverError CameraStreamBinaryReceiverError::staleOwner() {
    return {Case::staleOwner, receiverCaseName(Case::staleOwner)};
}
CameraStreamBinaryReceiverError CameraStreamBinaryReceiverError::terminal() {
    return {Case::terminal, receiverCaseName(Case::terminal)};
}

CameraStreamBinaryTcpSenderError::CameraStreamBinaryTcpSenderError(Case c, std::string message,
                                                                   std::string description)
    : Error(std::move(description)), kind(c), message(std::move(message)) {}

CameraStreamBinaryTcpSenderError CameraStreamBinaryTcpSenderError::invalidBinaryFrame(std::string message) {
    std::string description = "Invalid camera.stream binary frame: " + message;
    return {Case::invalidBinaryFrame, std::move(message), std::move(description)};
}
CameraStreamBinaryTcpSenderError CameraStreamBinaryTcpSenderError::invalidTransition() {
    return {Case::invalidTransition, "", "The Camera TCP writer is not active."};
}
CameraStreamBinaryTcpSenderError CameraStreamBinaryTcpSenderError::receiverDisconnected() {
    return {Case::receiverDisconnected, "", "The Windows Camera receiver disconnected."};
}

bool startsWithAnnexBStartCode(ByteView p) noexcept {
    return p.size() >= 3 && p[0] == 0 && p[1] == 0 &&
           (p[2] == 1 || (p.size() >= 4 && p[2] == 0 && p[3] == 1));
}

Bytes CameraStreamBinaryFrameCodec::encodeStart(const CameraStreamStart& start) const {
    CameraProtocolContract::validate(start);
    return encodeFrame(Kind::start, start.toJson(), {});
}

Bytes CameraStreamBinaryFrameCodec::encodePacket(const CameraStreamPacket& packet, ByteView payload) const {
    CameraProtocolContract::validate(packet);
    if (packet.byteLength != static_cast<std::int64_t>(payload.size())) {
        throw CameraStreamBinaryTcpSenderError::invalidBinaryFrame(
            "packet byte_length does not match the raw payload");
    }
    if (!FileTransferChunkValidator::sha256HexMatches(payload, packet.sha256)) {
        throw CameraStreamBinaryTcpSenderError::invalidBinaryFrame(
            "packet sha256 does not match the raw payload");
    }
    if (!startsWithAnnexBStartCode(payload)) {
        throw CameraStreamBinaryTcpSenderError::invalidBinaryFrame(
            "packet payload does not start with an Annex-B start code");
    }
    return encodeFrame(Kind::packet, packet.toJson(), payload);
}

Bytes CameraStreamBinaryFrameCodec::encodeHeartbeat(const CameraStreamHeartbeat& heartbeat) const {
    CameraProtocolContract::validate(heartbeat);
    return encodeFrame(Kind::heartbeat, heartbeat.toJson(), {});
}

Bytes CameraStreamBinaryFrameCodec::encodeStop(const CameraStreamStop& stop) const {
    CameraProtocolContract::validate(stop);
    return encodeFrame(Kind::stop, stop.toJson(), {});
}

CameraStreamBinaryDecodedFrame CameraStreamBinaryFrameDecoder::decode(ByteView frame) const {
    const Bytes payload = FrameCodec().decodePayload(frame);
    const ByteView bytes(payload);
    if (bytes.size() < 5) {
        envelope("camera frame is shorter than its typed header");
    }
    const std::uint64_t n = (std::uint64_t(bytes[1]) << 24) | (std::uint64_t(bytes[2]) << 16) |
                            (std::uint64_t(bytes[3]) << 8) | std::uint64_t(bytes[4]);
    if (n < 1 || n > cameraStreamMaxMetadataBytes || bytes.size() - 5 < n) {
        envelope("camera metadata length is outside its envelope");
    }
    const ByteView metadata = bytes.subspan(5, n);
    const ByteView raw = bytes.subspan(5 + n);
    switch (bytes[0]) {
    case std::uint8_t(Kind::start):
        if (!raw.empty()) {
            envelope("camera start must not carry raw pixels");
        }
        return decodeMessage<CameraStreamStart>(metadata);
    case std::uint8_t(Kind::stop):
        if (!raw.empty()) {
            envelope("camera stop must not carry raw pixels");
        }
        return decodeMessage<CameraStreamStop>(metadata);
    case std::uint8_t(Kind::heartbeat):
        if (!raw.empty()) {
            envelope("camera heartbeat must not carry raw pixels");
        }
        return decodeMessage<CameraStreamHeartbeat>(metadata);
    case std::uint8_t(Kind::packet): {
        CameraStreamPacket packet = decodeMessage<CameraStreamPacket>(metadata);
        if (packet.byteLength != static_cast<std::int64_t>(raw.size()) ||
            !FileTransferChunkValidator::sha256HexMatches(raw, packet.sha256) ||
            !startsWithAnnexBStartCode(raw)) {
            envelope("camera packet payload does not match metadata");
        }
        return CameraStreamBinaryPacketFrame{std::move(packet), Bytes(raw.begin(), raw.end())};
    }
    default:
        envelope("unknown camera frame kind");
    }
}

namespace CameraStreamPacketFactory {

CameraStreamPacket make(const CameraStreamStart& start, std::uint64_t sequence,
                        const EncodedH264AnnexBFrame& frame) {
    CameraStreamPacket packet;
    packet.type = std::string(ProtocolConstants::MessageTypes::cameraStreamPacket);
    packet.protocolVersion = std::string(ProtocolConstants::version);
    packet.requestId = start.requestId;
    packet.hostDeviceId = start.hostDeviceId;
    packet.clientDeviceId = start.clientDeviceId;
    packet.sessionId = start.sessionId;
    packet.connectionInstanceId = start.connectionInstanceId;
    packet.cameraOperationId = start.cameraOperationId;
    packet.cameraStreamId = start.cameraStreamId;
    packet.sequence = sequence;
    packet.timestampNs = frame.presentationTimestampNs;
    packet.durationNs = frame.durationNs;
    packet.isKeyframe = frame.isKeyframe;
    packet.byteLength = static_cast<std::int64_t>(frame.payload.size());
    packet.sha256 = FileTransferChunkValidator::sha256Hex(frame.payload);
    if (frame.contentRect && frame.contentRect->fits(start.width, start.height)) {
        packet.contentRect = frame.contentRect;
    }
    CameraProtocolContract::validate(packet);
    return packet;
}

} // namespace CameraStreamPacketFactory

namespace CameraScreenSampleOrientation {

int clockwiseDegrees(std::optional<int> exif) noexcept {
    if (!exif) {
        return 0;
    }
    switch (*exif) {
    case 3:
        return 180;
    case 6:
        return 270;
    case 8:
        return 90;
    default:
        return 0;
    }
}

} // namespace CameraScreenSampleOrientation

} // namespace quandrel

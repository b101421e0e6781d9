// Exists for: the camera stream's binary frame decoder and its receive validator.
// Reach: CameraStreamBinaryFrameDecoder::decode@5 CameraStreamReceiveValidator::accept
// Reach: CameraProtocolContract::validate(quandrel::CameraStreamPacket
// Binary camera stream frames from a peer. A decode either refuses the frame with
// the framing's, JSON's, the contract's or the envelope's error, or gives a frame
// that encodes again (unless "/" escaping pushed its metadata past the bound) and
// decodes to the same value. A few decoded frames also pass through a receive
// validator, whose refusals must leave its counters untouched.
#include "Platform/Json/Json.hpp"
#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/Camera/CameraStreamReceiveValidator.hpp"
#include "Core/Protocol/FrameTransport.hpp"

#include <cstdlib>

namespace {

using namespace quandrel;

std::optional<CameraStreamBinaryDecodedFrame> decodeOrRefuse(ByteView input) {
    try {
        return CameraStreamBinaryFrameDecoder().decode(input);
    } catch (const FrameError&) {
    } catch (const platform::JsonReadError&) {
    } catch (const CameraProtocolError&) {
    } catch (const CameraStreamBinaryReceiverError& error) {
        if (error.kind != CameraStreamBinaryReceiverError::Case::invalidEnvelope) {
            std::abort();
        }
    }
    return std::nullopt;
}

std::optional<Bytes> encodeAgain(const CameraStreamBinaryDecodedFrame& frame) {
    const CameraStreamBinaryFrameCodec codec;
    try {
        return std::visit(
            [&](const auto& value) -> Bytes {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, CameraStreamStart>) {
                    return codec.encodeStart(value);
                } else if constexpr (std::is_same_v<T, CameraStreamBinaryPacketFrame>) {
                    return codec.encodePacket(value.metadata, value.payload);
                } else if constexpr (std::is_same_v<T, CameraStreamHeartbeat>) {
                    return codec.encodeHeartbeat(value);
                } else {
                    return codec.encodeStop(value);
                }
            },
            frame);
    } catch (const CameraStreamBinaryTcpSenderError& error) {
        if (error.message != "metadata exceeds its bounded envelope") {
            std::abort();
        }
        return std::nullopt;
    }
}

CameraStreamStart expectedStart() {
    CameraStreamStart s;
    s.type = "camera.stream.start";
    s.protocolVersion = "0.1";
    s.requestId = "r";
    s.hostDeviceId = "h";
    s.clientDeviceId = "c";
    s.sessionId = "s";
    s.connectionInstanceId = "i";
    s.cameraOperationId = "o";
    s.cameraStreamId = "t";
    s.codec = "video/h264-annexb";
    s.width = 1280;
    s.height = 720;
    s.fpsTarget = 30;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-binary-camera-stream";
    s.mediaPort = 48227;
    s.sourceKind = CameraSourceKind::screen;
    return s;
}

void feed(CameraStreamReceiveValidator& validator, const CameraStreamBinaryDecodedFrame& frame) {
    const auto before = validator.snapshot();
    try {
        const auto after = validator.accept(frame);
        if (after.packetCount < before.packetCount || after.keyframeCount > after.packetCount) {
            std::abort();
        }
    } catch (const CameraStreamBinaryReceiverError&) {
        if (!(validator.snapshot() == before)) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    if (const auto decoded = decodeOrRefuse(input)) {
        if (const auto again = encodeAgain(*decoded)) {
            const auto redecoded = decodeOrRefuse(*again);
            if (!redecoded || !(*redecoded == *decoded)) {
                std::abort();
            }
        }
        CameraStreamReceiveValidator validator(expectedStart());
        feed(validator, expectedStart());
        feed(validator, *decoded);
        feed(validator, *decoded);
    }
    return 0;
}

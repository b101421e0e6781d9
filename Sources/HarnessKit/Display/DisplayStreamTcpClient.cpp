#include "HarnessKit/Display/DisplayStreamTcpClient.hpp"

#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <sys/socket.h>

namespace quandrel {

namespace {

namespace Types = ProtocolConstants::MessageTypes;

std::int64_t totalSize(const std::vector<Bytes>& frames) {
    std::int64_t total = 0;
    for (const auto& frame : frames) {
        total += static_cast<std::int64_t>(frame.size());
    }
    return total;
}

std::vector<Bytes> sampleStreamFrames(const FrameCodec& codec) {
    return DisplayStreamTcpLoopbackReceiver::encodeFixtureFrames(DisplayStreamContractSmoke::run(), codec);
}

std::int64_t writeFramesAndFinish(const std::vector<Bytes>& frames, int socket) {
    const std::int64_t written = DisplayStreamTcpLoopbackReceiver::writeFrames(frames, socket);
    ::shutdown(socket, SHUT_WR);
    return written;
}

} // namespace

DisplayStreamTcpClientResult receiveDisplayStream(int socket, std::string_view host, std::uint16_t port,
                                                  const DisplayStreamRetentionCap& cap) {
    const FrameCodec codec;
    std::optional<DisplayStreamStart> start;
    std::optional<DisplayStreamStop> stop;
    std::vector<DisplayStreamPacket> packets;
    std::int64_t framesReceived = 0;
    std::int64_t receivedFrameBytes = 0;
    std::int64_t keptPayloadTextBytes = 0;

    for (;;) {
        Bytes payload;
        try {
            payload = readFramedPayload(codec, socket);
        } catch (const FrameError& error) {
            if (error.kind != FrameError::Case::truncatedHeader) {
                throw;
            }
            break;
        }
        framesReceived += 1;
        receivedFrameBytes += static_cast<std::int64_t>(payload.size());
        const auto json = platform::parseJsonObject(textViewOf(payload));
        const auto probe = DisplayStreamMessageTypeProbe::fromJson(json);
        if (probe.type == Types::displayStreamStart) {
            if (start || !packets.empty() || stop) {
                throw DisplayStreamTcpTransportError::invalidFrameOrder(
                    "display.stream.start must be first.");
            }
            auto decoded = DisplayStreamStart::fromJson(json);
            DisplayStreamContractCore::validate(decoded);
            start = std::move(decoded);
        } else if (probe.type == Types::displayStreamPacket) {
            if (!start || stop) {
                throw DisplayStreamTcpTransportError::invalidFrameOrder(
                    "display.stream.packet must arrive after start and before stop.");
            }
            auto decoded = DisplayStreamPacket::fromJson(json);
            DisplayStreamContractCore::validate(decoded);
            keptPayloadTextBytes += static_cast<std::int64_t>(decoded.payloadBase64.size());
            cap.check(static_cast<std::int64_t>(packets.size()) + 1, keptPayloadTextBytes);
            packets.push_back(std::move(decoded));
        } else if (probe.type == Types::displayStreamStop) {
            if (!start || stop) {
                throw DisplayStreamTcpTransportError::invalidFrameOrder(
                    "display.stream.stop must arrive once after start.");
            }
            auto decoded = DisplayStreamStop::fromJson(json);
            DisplayStreamContractCore::validate(decoded);
            stop = std::move(decoded);
        } else {
            throw DisplayStreamTcpTransportError::unexpectedType(probe.type);
        }
    }

    if (!start || !stop || packets.empty()) {
        throw DisplayStreamTcpTransportError::incompleteSequence();
    }
    DisplayStreamContractCore::validateSequence(*start, packets, *stop);

    DisplayStreamTcpClientResult result;
    result.host = std::string(host);
    result.port = port;
    result.framesReceived = framesReceived;
    result.receivedFrameBytes = receivedFrameBytes;
    result.packetCount = static_cast<std::int64_t>(packets.size());
    for (const auto& packet : packets) {
        result.keyframeCount += packet.isKeyframe ? 1 : 0;
        result.totalPacketBytes += packet.byteLength;
    }
    result.firstPacketSha256 = packets.front().sha256;
    result.start = std::move(*start);
    result.stop = std::move(*stop);
    result.packets = std::move(packets);
    return result;
}

DisplayStreamTcpClientResult DisplayStreamTcpClient::connect(std::string_view host, std::uint16_t port,
                                                             double timeout) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    return receiveDisplayStream(socket.get(), host, port);
}

std::vector<Bytes>
DisplayStreamTcpLoopbackReceiver::encodeFixtureFrames(const DisplayStreamContractSmokeResult& fixture,
                                                      const FrameCodec& codec) {
    std::vector<Bytes> frames;
    frames.reserve(fixture.packets.size() + 2);
    frames.push_back(codec.encodeJSON(fixture.start.toJson()));
    for (const auto& packet : fixture.packets) {
        frames.push_back(codec.encodeJSON(packet.toJson()));
    }
    frames.push_back(codec.encodeJSON(fixture.stop.toJson()));
    return frames;
}

std::int64_t DisplayStreamTcpLoopbackReceiver::writeFrames(const std::vector<Bytes>& frames, int socket) {
    for (const auto& frame : frames) {
        writeAll(frame, socket);
    }
    return totalSize(frames);
}

DisplayStreamTcpLoopbackReceiverResult DisplayStreamTcpLoopbackReceiver::run(double timeout) const {
    const std::vector<Bytes> frames = sampleStreamFrames(codec);
    const std::int64_t encodedFrameBytes = totalSize(frames);
    auto stream = runOneShotLoopback<DisplayStreamTcpClientResult>(
        timeout,
        [](LoopbackServingSide& side) {
            auto connection = side.accept();
            return receiveDisplayStream(connection.fd(), "127.0.0.1", side.port());
        },
        [&](std::uint16_t port) {
            const auto socket = connectToServer(port);
            writeFramesAndFinish(frames, socket.get());
        });
    return {std::move(stream), encodedFrameBytes};
}

namespace DisplayStreamTcpConnectSmoke {

DisplayStreamTcpConnectSmokeResult run(double timeout) {
    const auto frames =
        std::make_shared<const std::vector<Bytes>>(sampleStreamFrames(FrameCodec{}));
    const std::int64_t encodedFrameBytes = totalSize(*frames);
    std::optional<DisplayStreamTcpClientResult> client;
    const std::int64_t written = runOneShotLoopback<std::int64_t>(
        timeout,
        [frames](LoopbackServingSide& side) {
            auto connection = side.accept();
            return writeFramesAndFinish(*frames, connection.fd());
        },
        [&](std::uint16_t port) {
            const auto socket = connectToHost("127.0.0.1", port, timeout);
            client = receiveDisplayStream(socket.get(), "127.0.0.1", port);
        });
    if (written != encodedFrameBytes) {
        throw FrameError::truncatedPayload(encodedFrameBytes, written);
    }
    return {std::move(*client), encodedFrameBytes};
}

} // namespace DisplayStreamTcpConnectSmoke

} // namespace quandrel

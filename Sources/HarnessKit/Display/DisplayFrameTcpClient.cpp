#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient.hpp"

#include "Core/Protocol/ClientPlatform.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <sys/socket.h>

namespace quandrel {

namespace {

constexpr std::string_view clientDeviceId = "mac-display-frame-tcp-client";
constexpr std::string_view clientDisplayName = "Apple Display Frame TCP Client";
constexpr std::string_view dataChannelDeviceId = "mac-display-frame-data-channel";
constexpr std::string_view dataChannelDisplayName = "Apple Display Data Channel";
constexpr std::string_view loopbackDeviceId = "mac-display-frame-tcp-loopback-receiver";
constexpr std::string_view loopbackDisplayName = "Apple Display Frame TCP Loopback Receiver";

bool isTruncatedHeader(const FrameError& error) {
    return error.kind == FrameError::Case::truncatedHeader;
}

// Writes every byte, then shuts the sending direction so the reader sees the
// end of the stream after the last frame.
std::int64_t sendAndFinish(ByteView bytes, int socket) {
    writeAll(bytes, socket);
    ::shutdown(socket, SHUT_WR);
    return static_cast<std::int64_t>(bytes.size());
}

} // namespace

std::int64_t sendDisplayFrameOnce(LoopbackServingSide& side, ByteView encodedFrame, double timeout) {
    auto connection = side.accept();
    configureSocketTimeout(timeout, connection.fd());
    return sendAndFinish(encodedFrame, connection.fd());
}

DisplayFrameTcpClientResult makeDisplayFrameTcpClientResult(ByteView framePayload, std::string_view host,
                                                            std::uint16_t port, std::string_view deviceId,
                                                            std::string_view displayName) {
    const DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(framePayload);
    DisplayFramePreviewCore::validate(frame);
    ClientShellViewModel model(ClientIdentity{
        ClientPlatform::macOS, std::string(deviceId), std::string(displayName),
        std::string(ProtocolConstants::version), defaultCapabilities(ClientPlatform::macOS)});
    DisplayPreviewState state = model.recordDisplayFrame(frame);
    if (!state.preview) {
        throw DisplayFramePreviewError::artifactStateMismatch();
    }
    return {std::string(host), port, std::move(*state.preview),
            static_cast<std::int64_t>(framePayload.size()), state.phase};
}

DisplayFrameTcpClientResult DisplayFrameTcpClient::connect(std::string_view host, std::uint16_t port,
                                                           double timeout) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    const Bytes payload = readFramedPayload(codec, socket.get());
    return makeDisplayFrameTcpClientResult(payload, host, port, clientDeviceId, clientDisplayName);
}

std::int64_t DisplayFrameTcpClient::receiveStream(
    std::string_view host, std::uint16_t port, double timeout,
    const std::function<void(const DisplayFrameTcpClientResult&)>& onFrame) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    std::int64_t delivered = 0;
    for (;;) {
        Bytes payload;
        try {
            payload = readFramedPayload(codec, socket.get());
        } catch (const FrameError& error) {
            if (isTruncatedHeader(error)) {
                return delivered;
            }
            throw;
        }
        const auto result =
            makeDisplayFrameTcpClientResult(payload, host, port, dataChannelDeviceId, dataChannelDisplayName);
        if (onFrame) {
            onFrame(result);
        }
        delivered += 1;
    }
}

Bytes encodedSampleDisplayFrame(const FrameCodec& codec) {
    return codec.encodeJSON(WindowsDisplayFrameArtifactSmoke::run().preview.frame.toJson());
}

DisplayFrameTcpLoopbackReceiverResult DisplayFrameTcpLoopbackReceiver::run(double timeout) const {
    const FrameCodec frameCodec = codec;
    Bytes encoded;
    auto received = runOneShotLoopback<DisplayFrameTcpLoopbackReceiverResult>(
        timeout,
        [frameCodec](LoopbackServingSide& side) {
            auto connection = side.accept();
            const Bytes payload = readFramedPayload(frameCodec, connection.fd());
            auto client = makeDisplayFrameTcpClientResult(payload, "127.0.0.1", 0, loopbackDeviceId,
                                                          loopbackDisplayName);
            return DisplayFrameTcpLoopbackReceiverResult{std::move(client.preview), client.receivedFrameBytes,
                                                         client.state, 0};
        },
        [&](std::uint16_t port) {
            const auto socket = connectToServer(port);
            encoded = encodedSampleDisplayFrame(frameCodec);
            sendAndFinish(encoded, socket.get());
        });
    received.encodedFrameBytes = static_cast<std::int64_t>(encoded.size());
    return received;
}

namespace DisplayFrameTcpConnectSmoke {

DisplayFrameTcpConnectSmokeResult run(double timeout) {
    const FrameCodec codec;
    const auto encoded = std::make_shared<const Bytes>(encodedSampleDisplayFrame(codec));
    const auto encodedSize = static_cast<std::int64_t>(encoded->size());
    std::optional<DisplayFrameTcpClientResult> client;
    const std::int64_t written = runOneShotLoopback<std::int64_t>(
        timeout,
        [encoded, timeout](LoopbackServingSide& side) {
            return sendDisplayFrameOnce(side, *encoded, timeout);
        },
        [&](std::uint16_t port) {
            const auto socket = connectToHost("127.0.0.1", port, timeout);
            const Bytes payload = readFramedPayload(codec, socket.get());
            client = makeDisplayFrameTcpClientResult(payload, "127.0.0.1", port, clientDeviceId,
                                                     clientDisplayName);
        });
    if (written != encodedSize) {
        throw FrameError::truncatedPayload(encodedSize, written);
    }
    return {std::move(*client), encodedSize};
}

} // namespace DisplayFrameTcpConnectSmoke

} // namespace quandrel

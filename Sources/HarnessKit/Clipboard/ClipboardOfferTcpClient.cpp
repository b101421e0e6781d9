#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "Platform/Json/Json.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "Core/Protocol/ClientPlatform.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Display/DisplayFrameTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <memory>
#include <optional>

namespace quandrel {

namespace {

constexpr std::string_view clientDeviceId = "mac-clipboard-offer-tcp-client";
constexpr std::string_view clientDisplayName = "Apple Clipboard Offer TCP Client";
constexpr std::string_view fixtureText = "hello clipboard from windows cli";

ClientIdentity offerClientIdentity(std::string_view deviceId, std::string_view displayName) {
    return ClientIdentity{ClientPlatform::macOS,
                               std::string(deviceId),
                               std::string(displayName),
                               std::string(ProtocolConstants::version),
                               {std::string(ProtocolConstants::Capabilities::fileReceive),
                                std::string(ProtocolConstants::Capabilities::inputPointer),
                                std::string(ProtocolConstants::Capabilities::displayDecode)}};
}

} // namespace

ClipboardOfferTcpClientResult makeClipboardOfferTcpClientResult(ByteView offerPayload, std::string_view host,
                                                                std::uint16_t port, std::string_view deviceId,
                                                                std::string_view displayName) {
    const ClipboardOffer offer = ClipboardClientCore::parseOffer(offerPayload);
    std::string text = ClipboardClientCore::payloadText(offer);
    ClientShellViewModel model(offerClientIdentity(deviceId, displayName));
    const ClipboardClientState state = model.recordClipboardOffer(offer);
    const std::string& expectedPreview = offer.previewText ? *offer.previewText : text;
    if (state.phase != ClipboardClientPhase::offerReceived || state.offer != offer ||
        state.payloadPreview != expectedPreview || state.request) {
        throw ClipboardClientError::artifactStateMismatch();
    }
    return {std::string(host),
            port,
            offer,
            std::move(text),
            static_cast<std::int64_t>(offerPayload.size()),
            ClipboardClientPhase::offerReceived};
}

ClipboardOfferTcpClientResult ClipboardOfferTcpClient::connect(std::string_view host, std::uint16_t port,
                                                               double timeout) const {
    const platform::UniqueFd socket = connectToHost(host, port, timeout);
    const Bytes payload = readFramedPayload(codec, socket.get());
    return makeClipboardOfferTcpClientResult(payload, host, port, clientDeviceId, clientDisplayName);
}

ClipboardOffer clipboardOfferFixture() {
    const Bytes content = bytesOf(fixtureText);
    ClipboardOffer offer;
    offer.type = std::string(ClipboardClientCore::offerType);
    offer.sessionId = "session-clipboard-live-current";
    offer.clipboardId = "clipboard-live-current";
    offer.format = std::string(ClipboardClientCore::textPlainFormat);
    offer.byteLength = static_cast<std::int64_t>(content.size());
    offer.sha256 = FileTransferChunkValidator::sha256Hex(content);
    offer.payloadBase64 = platform::base64Encode(content);
    offer.previewText = std::string(fixtureText);
    offer.userActionRequired = true;
    offer.timestampNs = 1'234'568'220;
    ClipboardClientCore::validate(offer);
    return offer;
}

namespace ClipboardOfferTcpConnectSmoke {

ClipboardOfferTcpConnectSmokeResult run(double timeout) {
    const FrameCodec codec;
    const auto encoded = std::make_shared<const Bytes>(codec.encodeJSON(clipboardOfferFixture().toJson()));
    const auto encodedSize = static_cast<std::int64_t>(encoded->size());
    std::optional<ClipboardOfferTcpClientResult> client;
    const std::int64_t written = runOneShotLoopback<std::int64_t>(
        timeout,
        [encoded, timeout](LoopbackServingSide& side) {
            return sendDisplayFrameOnce(side, *encoded, timeout);
        },
        [&](std::uint16_t port) {
            const auto socket = connectToHost("127.0.0.1", port, timeout);
            const Bytes payload = readFramedPayload(codec, socket.get());
            client = makeClipboardOfferTcpClientResult(payload, "127.0.0.1", port, clientDeviceId,
                                                       clientDisplayName);
        });
    if (written != encodedSize) {
        throw FrameError::truncatedPayload(encodedSize, written);
    }
    return {std::move(*client), encodedSize};
}

} // namespace ClipboardOfferTcpConnectSmoke

} // namespace quandrel

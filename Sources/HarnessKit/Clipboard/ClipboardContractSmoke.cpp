#include "HarnessKit/Clipboard/ClipboardContractSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

namespace quandrel {

namespace {

Bytes builtInOffer(std::string_view sessionId, std::string_view clipboardId, std::string_view text) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ClipboardOffer offer;
    offer.type = std::string(ClipboardClientCore::offerType);
    offer.sessionId = std::string(sessionId);
    offer.clipboardId = std::string(clipboardId);
    offer.format = std::string(ClipboardClientCore::textPlainFormat);
    offer.byteLength = static_cast<std::int64_t>(text.size());
    offer.sha256 = FileTransferChunkValidator::sha256Hex(bytes);
    offer.payloadBase64 = platform::base64Encode(bytes);
    offer.previewText = std::string(text);
    offer.userActionRequired = true;
    offer.timestampNs = 1'234'567'890;
    return bytesOf(platform::writeJson(offer.toJson()));
}

} // namespace

namespace ClipboardContractSmoke {

ClipboardContractSmokeResult run() {
    ClipboardRequest request;
    request.type = std::string(ClipboardClientCore::requestType);
    request.sessionId = "session-clipboard-001";
    request.clipboardId = "clipboard-001";
    request.requestId = "clipboard-request-001";
    request.acceptedFormats = {std::string(ClipboardClientCore::textPlainFormat)};
    request.userActionRequired = true;
    request.timestampNs = 1'234'567'990;
    return run(builtInOffer("session-clipboard-001", "clipboard-001", "hello clipboard from windows"),
               bytesOf(platform::writeJson(request.toJson())));
}

ClipboardContractSmokeResult run(ByteView offerData, ByteView requestData) {
    ClipboardContractSmokeResult result;
    result.offer = ClipboardClientCore::parseOffer(offerData);
    result.request = ClipboardClientCore::parseRequest(requestData);
    result.payloadText = ClipboardClientCore::payloadText(result.offer);
    result.generatedRequest = ClipboardClientCore::makeUserActionRequest(result.offer, result.request.requestId,
                                                                         result.request.timestampNs);
    if (!(result.generatedRequest == result.request)) {
        throw ClipboardClientError::generatedRequestMismatch();
    }
    return result;
}

} // namespace ClipboardContractSmoke

namespace WindowsClipboardOfferArtifactSmoke {

WindowsClipboardOfferArtifactSmokeResult run() {
    return run(builtInOffer("session-clipboard-cli-001", "clipboard-cli-001", "hello clipboard from windows cli"));
}

WindowsClipboardOfferArtifactSmokeResult run(ByteView artifactData) {
    WindowsClipboardOfferArtifactSmokeResult result;
    result.offer = ClipboardClientCore::parseOffer(artifactData);
    result.payloadText = ClipboardClientCore::payloadText(result.offer);
    ClientShellViewModel model(ClientIdentity{ClientPlatform::macOS,
                                                      "mac-windows-clipboard-artifact-smoke",
                                                      "Apple Windows Clipboard Artifact Smoke",
                                                      "0.1",
                                                      {"file.receive", "input.pointer", "display.decode"}});
    result.state = model.recordClipboardOffer(result.offer);
    const std::string expectedPreview = result.offer.previewText.value_or(result.payloadText);
    if (result.state.phase != ClipboardClientPhase::offerReceived || result.state.offer != result.offer ||
        result.state.payloadPreview != expectedPreview) {
        throw ClipboardClientError::artifactStateMismatch();
    }
    return result;
}

} // namespace WindowsClipboardOfferArtifactSmoke

} // namespace quandrel

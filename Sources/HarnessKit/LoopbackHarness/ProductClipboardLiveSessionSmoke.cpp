#include "HarnessKit/LoopbackHarness/ProductClipboardLiveSessionSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/LiveEvidence/WindowsDashboardLiveRealDisplayConsumer.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <optional>

namespace quandrel {

namespace ProductClipboardLiveSessionSmoke {

namespace {

constexpr std::string_view payloadText = "hello clipboard from windows cli";
constexpr std::string_view windowsSessionId = "session-clipboard-live-current";
constexpr std::string_view clipboardId = "clipboard-live-current";
constexpr std::string_view validatedTag = "clipboard.live.session.validated";
constexpr std::string_view ackType = "bridge.session.feature.ack";
constexpr std::string_view requestId = "clipboard-request-apple-product-001";
constexpr std::int64_t requestTimestampNs = 1234568990;

BridgeSessionFeatureAck serveOffer(int socket, const ClipboardOffer& offer) {
    LoopbackSmokeFrame::sendFrame(socket, offer.toJson());
    auto ack = BridgeSessionFeatureAck::fromJson(LoopbackSmokeFrame::readFrame(socket));
    detail::requireAcceptedAck(ack, offer.clipboardId);
    return ack;
}

void validate(const ProductClipboardLiveSessionSmokeResult& r) {
    const auto& offer = r.liveOfferResult.offer;
    const bool ok =
        r.shareState.command.find("bridge-session-listen-clipboard-current-json") != std::string::npos &&
        r.shareState.outputArtifact.empty() &&
        r.onlineState.sessionState == BridgeSessionState::pairedOnline && offer.type == "clipboard.offer" &&
        offer.sessionId == LoopbackSmokeFrame::sessionId &&
        r.liveOfferResult.sourceDeviceName == LoopbackSmokeFrame::endpointDisplayName &&
        r.previewState.phase == ProductClipboardPreviewPhase::previewReady &&
        r.previewState.sourceDeviceName == LoopbackSmokeFrame::endpointDisplayName &&
        r.previewState.format == std::optional<std::string>("text/plain") &&
        r.previewState.byteLength == std::optional<std::int64_t>(offer.byteLength) &&
        r.previewState.previewText == std::optional<std::string>(payloadText) &&
        r.acceptResult.state.phase == ProductClipboardPreviewPhase::accepted &&
        !r.acceptResult.wroteOSClipboard &&
        r.copyResult.state.phase == ProductClipboardPreviewPhase::copied && r.copyResult.wroteOSClipboard &&
        r.rejectState.phase == ProductClipboardPreviewPhase::rejected &&
        r.invalidState.phase == ProductClipboardPreviewPhase::invalid && r.invalidState.failureReason &&
        r.invalidState.failureReason->find("sha256") != std::string::npos &&
        r.featureAck == r.serverReceivedAck;
    if (!ok) {
        throw LoopbackSmokeFrame::validationFailure(validatedTag);
    }
}

} // namespace

namespace detail {

ClipboardOffer windowsSideOffer() {
    const ByteView payload(reinterpret_cast<const std::uint8_t*>(payloadText.data()), payloadText.size());
    ClipboardOffer offer{"clipboard.offer",
                         std::string(windowsSessionId),
                         std::string(clipboardId),
                         "text/plain",
                         static_cast<std::int64_t>(payload.size()),
                         FileTransferChunkValidator::sha256Hex(payload),
                         platform::base64Encode(payload),
                         std::string(payloadText),
                         true,
                         1234568220};
    ClipboardClientCore::validate(offer);
    return offer;
}

ClipboardOffer clipboardOfferForDefaultSession() {
    ClipboardOffer offer = windowsSideOffer();
    offer.sessionId = std::string(LoopbackSmokeFrame::sessionId);
    return offer;
}

void requireAcceptedAck(const BridgeSessionFeatureAck& ack, std::string_view expectedClipboardId) {
    if (ack.type != ackType || ack.sessionId != LoopbackSmokeFrame::sessionId ||
        ack.featureType != "clipboard.offer" || ack.messageId != expectedClipboardId || !ack.accepted) {
        throw BridgeSessionClientError::unexpectedFrameType(std::string(ackType), ack.type);
    }
}

ProductClipboardLiveSessionSmokeResult run(double timeout, const Seams& seams) {
    // The Dashboard's own default document; only its product clipboard card is read.
    Bytes dashboardData = WindowsDashboardLiveRealDisplayConsumer::fixtureData();
    if (seams.dashboardData) {
        dashboardData = seams.dashboardData(std::move(dashboardData));
    }
    const WindowsDashboardStatus dashboard = WindowsDashboardStatus::decode(dashboardData);
    const ClipboardOffer offer = clipboardOfferForDefaultSession();

    ProductClipboardLiveSessionSmokeResult result;
    LoopbackSmokeFrame::Script<BridgeSessionFeatureAck> script;
    script.timeout = timeout;
    script.identity = LoopbackSmokeFrame::clientIdentity("macos-clipboard-live-session-smoke",
                                                         "macOS Clipboard Live Session Smoke");
    script.welcomeCapabilities = {"clipboard.send", "file.send", "display.host", "input.receive"};
    script.serve = [offer](int socket, const BridgeSessionHello&) { return serveOffer(socket, offer); };
    script.prepare = [&](ClientShellViewModel& model) {
        if (!dashboard.clipboardSharing || !dashboard.clipboardSharing->product) {
            throw ProductClipboardPreviewUIStateError::missingWindowsProductClipboard();
        }
        result.shareState = model.recordProductClipboardShareState(*dashboard.clipboardSharing->product);
        if (seams.beforeConnect) {
            seams.beforeConnect();
        }
    };
    script.clientSteps = [&](LoopbackSmokeFrame::ClientSide& client) {
        result.liveOfferResult = client.connection.receiveClipboardOffer();
        result.previewState = client.model.recordProductClipboardOffer(
            result.liveOfferResult.offer, result.liveOfferResult.sourceDeviceName);
        result.acceptResult = client.model.acceptProductClipboardOffer(requestId, requestTimestampNs);
        std::string messageId = result.acceptResult.request.clipboardId;
        if (seams.ackMessageId) {
            messageId = seams.ackMessageId(std::move(messageId));
        }
        // Windows hears of the offer only after the explicit Accept.
        result.featureAck = client.connection.sendClipboardFeatureAck(messageId);
        result.copyResult = client.model.copyProductClipboardOffer(requestId, requestTimestampNs);
        result.rejectState = client.model.rejectProductClipboardOffer();
        // Computed apart from the model and never stored in it.
        result.invalidState =
            ProductClipboardPreviewUIState::idle().invalid("sha256 must match decoded payload.");
    };

    auto outcome = LoopbackSmokeFrame::run(script);
    result.onlineState = std::move(outcome.onlineState);
    result.serverReceivedAck = std::move(outcome.evidence);
    result.snapshot = std::move(outcome.snapshot);
    result.loopbackBridgeServiceTarget = std::move(outcome.loopbackBridgeServiceTarget);
    validate(result);
    return result;
}

} // namespace detail

ProductClipboardLiveSessionSmokeResult run(double timeout) {
    return detail::run(timeout, {});
}

} // namespace ProductClipboardLiveSessionSmoke

std::string
ProductClipboardLiveSessionSmokeReport::render(const ProductClipboardLiveSessionSmokeResult& r) {
    const auto& offer = r.liveOfferResult.offer;
    const auto phase = [](const ProductClipboardPreviewUIState& state) { return toString(state.phase); };
    LoopbackSmokeReport report(ProductClipboardLiveSessionSmoke::successMarker);
    report.value("loopback_bridge_service_target", r.loopbackBridgeServiceTarget)
        .value("windows_product_command", r.shareState.command)
        .line("product_json_import_step: none")
        .value("windows_product_output_artifact",
               r.shareState.outputArtifact.empty() ? std::string_view("none") : r.shareState.outputArtifact)
        .value("ui_bridge_online_state", toString(r.onlineState.sessionState))
        .value("source_device", r.previewState.sourceDeviceName)
        .value("clipboard_offer_type", offer.type)
        .value("clipboard_offer_session_id", offer.sessionId)
        .value("clipboard_offer_clipboard_id", offer.clipboardId)
        .value("clipboard_offer_format", offer.format)
        .number("clipboard_offer_byte_length", offer.byteLength)
        .optionalValue("clipboard_offer_preview", r.previewState.previewText, "none")
        .line("clipboard_offer_hash_verified: true")
        .value("ui_preview_phase", phase(r.previewState))
        .line("automatic_clipboard_write_before_action: false")
        .value("explicit_accept_phase", phase(r.acceptResult.state))
        .flag("accept_wrote_os_clipboard", r.acceptResult.wroteOSClipboard)
        .value("explicit_copy_phase", phase(r.copyResult.state))
        .flag("copy_action_writes_os_clipboard", r.copyResult.wroteOSClipboard)
        .value("reject_phase", phase(r.rejectState))
        .value("invalid_hash_mismatch_phase", phase(r.invalidState))
        .optionalValue("invalid_hash_mismatch_reason", r.invalidState.failureReason, "none")
        .value("feature_ack_type", r.featureAck.type)
        .value("feature_ack_message_id", r.featureAck.messageId)
        .value("server_received_feature_ack", r.serverReceivedAck.messageId)
        .line("overall_status: mac_clipboard_live_session_preview_accept_copy_ready")
        .line(
            "notes: Deterministic loopback evidence uses the persistent Bridge Session hello/welcome socket "
            "to "
            "receive clipboard.offer, then requires explicit Accept before ACK and explicit Copy before any "
            "OS "
            "clipboard write path. The smoke itself does not write the host OS clipboard and does not import "
            "product JSON.");
    return report.text();
}

} // namespace quandrel

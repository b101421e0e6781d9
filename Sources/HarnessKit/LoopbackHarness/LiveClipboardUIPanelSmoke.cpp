#include "HarnessKit/LoopbackHarness/LiveClipboardUIPanelSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Json/Json.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

namespace quandrel {

LiveClipboardUIPanelSmokeError LiveClipboardUIPanelSmokeError::invalidOperatorState() {
    return {Case::invalidOperatorState,
            "Mac live clipboard UI operator state did not match Windows Dashboard liveClipboardOperator."};
}

LiveClipboardUIPanelSmokeError LiveClipboardUIPanelSmokeError::invalidClipboardPreviewState() {
    return {Case::invalidClipboardPreviewState,
            "Mac live clipboard UI did not preserve received clipboard.offer preview as user-action state."};
}

namespace LiveClipboardUIPanelSmoke {

namespace {

bool contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

void validate(const LiveClipboardOperatorState& op, const ClipboardClientState& clipboard,
              const ClipboardOffer& offer) {
    if (op.status != "Ready to share" ||
        !(contains(op.command, "clipboard-offer-current-json") ||
          contains(op.command, "clipboard-offer-serve-current-json")) ||
        op.outputArtifact != WindowsDashboardLiveRealDisplayConsumer::expectedClipboardArtifact ||
        op.pairingTarget != "Windows-IP:48223" || !contains(op.macInstruction, "connect")) {
        throw LiveClipboardUIPanelSmokeError::invalidOperatorState();
    }
    if (offer.sessionId != "session-clipboard-live-current" ||
        offer.clipboardId != "clipboard-live-current" || !offer.userActionRequired ||
        clipboard.phase != ClipboardClientPhase::offerReceived ||
        clipboard.offer != std::optional<ClipboardOffer>(offer) ||
        clipboard.payloadPreview != std::optional<std::string>(clipboardPayloadText) || clipboard.request) {
        throw LiveClipboardUIPanelSmokeError::invalidClipboardPreviewState();
    }
}

} // namespace

ClipboardOffer makeCurrentClipboardOffer(std::int64_t timestampNs) {
    const ByteView payload(reinterpret_cast<const std::uint8_t*>(clipboardPayloadText.data()),
                           clipboardPayloadText.size());
    ClipboardOffer offer{"clipboard.offer",
                         "session-clipboard-live-current",
                         "clipboard-live-current",
                         "text/plain",
                         static_cast<std::int64_t>(payload.size()),
                         FileTransferChunkValidator::sha256Hex(payload),
                         platform::base64Encode(payload),
                         std::string(clipboardPayloadText),
                         true,
                         timestampNs};
    ClipboardClientCore::validate(offer);
    return offer;
}

LiveClipboardUIPanelSmokeResult run(ByteView dashboardData, const std::optional<Bytes>& offerData) {
    WindowsDashboardStatus dashboard = WindowsDashboardStatus::decode(dashboardData);
    ClientShellViewModel model(
        LoopbackSmokeFrame::clientIdentity("macos-live-clipboard-ui-panel", "macOS Live Clipboard UI Panel"));
    const LiveClipboardOperatorState operatorState = model.recordLiveClipboardOperator(dashboard);

    ClipboardOffer offer;
    std::string receiveSource;
    std::optional<ClipboardOfferTcpConnectSmokeResult> tcpResult;
    if (offerData) {
        offer = ClipboardOffer::fromJson(platform::parseJsonObject(
            std::string_view(reinterpret_cast<const char*>(offerData->data()), offerData->size())));
        ClipboardClientCore::validate(offer);
        receiveSource = "artifact_json_fallback";
    } else {
        tcpResult = ClipboardOfferTcpConnectSmoke::run(10);
        offer = tcpResult->client.offer;
        receiveSource = "live_framed_tcp_loopback";
    }
    const ClipboardClientState clipboardState = model.recordClipboardOffer(offer);
    validate(operatorState, clipboardState, offer);
    return {.dashboard = std::move(dashboard),
            .operatorState = operatorState,
            .clipboardOffer = std::move(offer),
            .clipboardState = clipboardState,
            .receiveSource = std::move(receiveSource),
            .tcpResult = std::move(tcpResult),
            .snapshot = model.snapshot()};
}

} // namespace LiveClipboardUIPanelSmoke

std::string LiveClipboardUIPanelSmokeReport::render(const LiveClipboardUIPanelSmokeResult& r,
                                                       const std::optional<std::string>& dashboardPath) {
    const auto& op = r.operatorState;
    const auto& offer = r.clipboardOffer;
    const auto& snapshotOperator = r.snapshot.liveClipboardOperator;
    LoopbackSmokeReport report(LiveClipboardUIPanelSmoke::successMarker);
    report
        .value("dashboard_path", dashboardPath ? std::string_view(*dashboardPath)
                                               : "embedded-windows-dashboard-live-clipboard-operator-fixture")
        .value("operator_status", op.status)
        .value("operator_command", op.command)
        .value("operator_output_artifact", op.outputArtifact)
        .value("operator_pairing_target", op.pairingTarget)
        .value("operator_mac_instruction", op.macInstruction)
        .line("operator_button_semantics: Generate Clipboard Offer")
        .value("clipboard_offer_type", offer.type)
        .value("clipboard_offer_session_id", offer.sessionId)
        .value("clipboard_offer_clipboard_id", offer.clipboardId)
        .value("clipboard_offer_format", offer.format)
        .flag("clipboard_offer_user_action_required", offer.userActionRequired)
        .optionalValue("clipboard_preview", r.clipboardState.payloadPreview, "none")
        .value("clipboard_ui_phase", toString(r.clipboardState.phase))
        .value("clipboard_receive_source", r.receiveSource)
        .number("clipboard_tcp_default_port", 48225)
        .value("clipboard_tcp_received_frame_bytes",
               r.tcpResult ? platform::decimal(r.tcpResult->client.receivedFrameBytes)
                           : std::string("not_run"))
        .value("snapshot_operator_status",
               snapshotOperator ? std::string_view(snapshotOperator->status) : "none")
        .value("snapshot_clipboard_phase", toString(r.snapshot.clipboard.phase))
        .line("overall_status: mac_live_clipboard_ui_panel_ready")
        .line(
            "notes: Apple Mac UI/view-model maps Windows Dashboard live clipboard operator state and "
            "receives a "
            "framed TCP clipboard.offer preview as user-action state without automatically writing to the "
            "macOS "
            "clipboard, changing shared protocol, signing, entitlements, secrets, destructive migrations, or "
            "production launch.");
    return report.text();
}

} // namespace quandrel

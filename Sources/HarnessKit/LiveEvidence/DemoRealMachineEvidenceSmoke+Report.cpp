#include "HarnessKit/HarnessSupport/HarnessReport.hpp"
#include "HarnessKit/LiveEvidence/DemoRealMachineEvidenceSmoke.hpp"

namespace quandrel {

std::string DemoRealMachineEvidenceSmokeReport::render(const DemoRealMachineEvidenceSmokeResult& r) {
    const auto& offer = r.clipboardOffer;
    const auto& preview = r.displayPreview;
    const auto& guided = r.snapshot.guidedMvpSession;
    const auto guidedText = [&](const std::string GuidedMvpSessionState::*field) -> std::string_view {
        return guided ? std::string_view((*guided).*field) : "missing";
    };
    std::string evidence;
    for (std::size_t i = 0; i < r.packet.expectedEvidence.size(); ++i) {
        evidence += (i == 0 ? "" : " | ") + r.packet.expectedEvidence[i];
    }

    // Blockers carry a peer's bytes: the writer escapes them, so none can add a line.
    HarnessReport report(DemoRealMachineEvidenceSmoke::successMarker);
    report.value("packet_source", r.packetSource)
        .value("packet_marker", r.packet.marker)
        .value("task", r.packet.task)
        .value("package_phase", r.packagePhase)
        .value("pairing_target", r.pairingTarget.text())
        .value("pairing_phase", r.pairingPhase)
        .optionalValue("pairing_id", r.pairingId, "none")
        .optionalValue("pin_display", r.pinDisplay, "none")
        .optionalValue("pairing_blocker", r.pairingBlocker, "none")
        .value("clipboard_artifact", r.packet.windowsClipboardArtifact)
        .value("clipboard_source", r.clipboardSource)
        .value("clipboard_phase", r.clipboardPhase)
        .value("clipboard_offer_type", offer.type)
        .value("clipboard_offer_session_id", offer.sessionId)
        .value("clipboard_offer_clipboard_id", offer.clipboardId)
        .flag("clipboard_offer_user_action_required", offer.userActionRequired)
        .value("display_target", r.displayTarget.text())
        .value("display_phase", r.displayPhase)
        .optionalValue("display_blocker", r.displayBlocker, "none")
        .value("display_frame_session_id", preview ? std::string_view(preview->frame.sessionId) : "none")
        .value("display_frame_stream_id", preview ? std::string_view(preview->frame.streamId) : "none")
        .value("display_frame_dimensions", preview ? preview->dimensions() : std::string("none"))
        .number("display_preview_payload_bytes",
                preview ? static_cast<std::int64_t>(preview->payload.size()) : 0)
        .value("snapshot_clipboard_phase", toString(r.snapshot.clipboard.phase))
        .value("snapshot_display_phase", toString(r.snapshot.displayPreview.phase))
        .value("snapshot_live_display_phase", toString(r.snapshot.liveDisplayDemo.phase))
        .value("guided_session_status", guidedText(&GuidedMvpSessionState::overallStatus))
        .value("guided_live_serve_phase", guidedText(&GuidedMvpSessionState::liveServePhase))
        .value("guided_pairing_phase", guidedText(&GuidedMvpSessionState::pairingPhase))
        .value("guided_clipboard_phase", guidedText(&GuidedMvpSessionState::clipboardPhase))
        .value("guided_display_phase", guidedText(&GuidedMvpSessionState::displayPhase))
        .value("guided_direct_helper_output_root", guidedText(&GuidedMvpSessionState::directHelperOutputRoot))
        .value("guided_clipboard_artifact", guidedText(&GuidedMvpSessionState::clipboardArtifact))
        .value("guided_session_manifest_artifact",
               guidedText(&GuidedMvpSessionState::sessionManifestArtifact))
        .value("guided_mac_connect_info_artifact", guidedText(&GuidedMvpSessionState::macConnectInfoArtifact))
        .optionalValue("guided_pairing_blocker", guided ? guided->pairingBlocker : std::nullopt, "none")
        .optionalValue("guided_display_blocker", guided ? guided->displayBlocker : std::nullopt, "none")
        .value("expected_result_path", r.packet.expectedResultPath)
        .value("expected_evidence", evidence)
        .value("windows_live_serve_command", r.packet.windowsLiveServeCommand)
        .value("windows_clipboard_command", r.packet.windowsClipboardCommand)
        .value("overall_status", r.overallStatus())
        .line("notes: Apple read the Windows real-machine evidence packet, attempted live pairing/display "
              "connections, and imported clipboard.offer as user-action preview state without writing the "
              "macOS clipboard, changing shared protocol, signing, entitlements, secrets, destructive "
              "migrations, or production launch.");
    return report.text();
}

} // namespace quandrel

#include "HarnessKit/LoopbackHarness/DisplayCanvasLiveSessionReceiveSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <algorithm>

namespace quandrel {

namespace DisplayCanvasLiveSessionReceiveSmoke {

namespace {

constexpr std::string_view streamId = "display-stream-001";
// One opaque white pixel, 8-bit grey with alpha.
constexpr std::string_view pixelPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mP8/x8AAwMCAO+/p9sAAAAASUVORK5CYII=";
constexpr std::string_view previewSource = "persistent_bridge_session";
constexpr std::string_view degradedReason =
    "Display quality degraded after frame receive; Stop Display remains available.";
constexpr std::string_view validatedTag = "apple.display.live.session.validated";

bool contains(const std::vector<std::string>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

std::string previewDimensions(const BridgeSessionDisplayFrameResult& result) {
    return platform::decimal(result.preview.frame.width) + "x" +
           platform::decimal(result.preview.frame.height);
}

void validate(const DisplayCanvasLiveSessionReceiveSmokeResult& r) {
    const auto& metadata = r.active.metadata;
    const bool ok =
        r.onlineState.sessionState == BridgeSessionState::pairedOnline &&
        contains(r.onlineState.capabilities, "display.host") &&
        contains(r.onlineState.capabilities, "display.capture") &&
        r.waiting.phase == DisplayCanvasPhase::waiting && r.frameResult.frame.type == "display.frame" &&
        r.frameResult.frame.sessionId == LoopbackSmokeFrame::sessionId &&
        r.frameResult.sourceDeviceName == LoopbackSmokeFrame::endpointDisplayName &&
        previewDimensions(r.frameResult) == "1x1" &&
        r.active.phase == DisplayCanvasPhase::previewReceived &&
        r.active.lifecycleState == "display_active" &&
        r.active.mode == std::optional<CanvasDisplayMode>(CanvasDisplayMode::mirrorCapturePreview) &&
        metadata && metadata->source == previewSource && metadata->streamId == streamId &&
        metadata->dimensions == "1x1" && metadata->codec == "image/png" &&
        r.active.qualityStatus == "Preview" && r.active.primaryActionTitle == "Stop Display" &&
        r.active.isStopVisible && r.degraded.phase == DisplayCanvasPhase::degraded &&
        r.degraded.lifecycleState == "display_degraded" && r.degraded.qualityStatus == "Degraded" &&
        r.degraded.isStopVisible && r.stopped.phase == DisplayCanvasPhase::stopped &&
        r.stopped.lifecycleState == "display_stopped" && !r.stopped.isStopVisible &&
        r.stopped.primaryActionTitle == "Open Display" &&
        r.serverEvidence.helloType == "bridge.session.hello" &&
        r.serverEvidence.helloSessionId == LoopbackSmokeFrame::sessionId &&
        r.serverEvidence.sentFrameType == "display.frame" &&
        r.snapshot.displayCanvas.phase == DisplayCanvasPhase::stopped;
    if (!ok) {
        throw LoopbackSmokeFrame::validationFailure(validatedTag);
    }
}

} // namespace

namespace detail {

DisplayFrame sampleFrame() {
    const Bytes png = platform::base64Decode(pixelPng).value();
    return {"display.frame",
            std::string(LoopbackSmokeFrame::sessionId),
            std::string(streamId),
            1,
            1,
            1,
            "image/png",
            "rgba8",
            static_cast<std::int64_t>(png.size()),
            FileTransferChunkValidator::sha256Hex(png),
            std::string(pixelPng),
            1234568090};
}

DisplayCanvasLiveSessionReceiveSmokeResult run(double timeout, const Seams& seams) {
    DisplayFrame frame = sampleFrame();
    if (seams.frame) {
        seams.frame(frame);
    }
    DisplayCanvasLiveSessionReceiveSmokeResult result;
    LoopbackSmokeFrame::Script<DisplayCanvasLiveSessionServerEvidence> script;
    script.timeout = timeout;
    script.identity = LoopbackSmokeFrame::clientIdentity("macos-display-canvas-live-session-receive-smoke",
                                                         "macOS Display Canvas Live Session Receive Smoke");
    script.welcomeCapabilities = {"clipboard.send", "file.send", "display.host", "display.capture",
                                  "input.receive"};
    if (seams.welcomeCapabilities) {
        seams.welcomeCapabilities(script.welcomeCapabilities);
    }
    script.serve = [frame](int socket, const BridgeSessionHello& hello) {
        LoopbackSmokeFrame::sendFrame(socket, frame.toJson());
        return DisplayCanvasLiveSessionServerEvidence{hello.type, hello.sessionId, hello.clientDeviceId,
                                                           frame.type, frame.streamId};
    };
    if (seams.beforeConnect) {
        script.prepare = [&](ClientShellViewModel&) { seams.beforeConnect(); };
    }
    script.clientSteps = [&](LoopbackSmokeFrame::ClientSide& client) {
        result.waiting = client.model.snapshot().displayCanvas;
        result.frameResult = client.connection.receiveDisplayFrame();
        result.active = client.model.recordDisplayCanvasPreview(result.frameResult.preview,
                                                                CanvasDisplayMode::mirrorCapturePreview, 30,
                                                                std::string(previewSource));
        result.degraded = client.model.recordDisplayCanvasDegraded(degradedReason, "Degraded");
        result.stopped = client.model.stopDisplayCanvas(DisplayCanvasStopReason::userStop);
    };

    auto outcome = LoopbackSmokeFrame::run(script);
    result.loopbackBridgeServiceTarget = std::move(outcome.loopbackBridgeServiceTarget);
    result.onlineState = std::move(outcome.onlineState);
    result.serverEvidence = std::move(outcome.evidence);
    result.snapshot = std::move(outcome.snapshot);
    validate(result);
    return result;
}

} // namespace detail

DisplayCanvasLiveSessionReceiveSmokeResult run(double timeout) {
    return detail::run(timeout, {});
}

} // namespace DisplayCanvasLiveSessionReceiveSmoke

std::string DisplayCanvasLiveSessionReceiveSmokeReport::render(
    const DisplayCanvasLiveSessionReceiveSmokeResult& r) {
    const auto& frame = r.frameResult.frame;
    const auto& metadata = r.active.metadata;
    const std::string metadataSummary =
        (metadata ? metadata->dimensions : std::string("none")) + " / " +
        (metadata ? metadata->codec : std::string("none")) + " / " +
        platform::decimal(metadata ? metadata->byteLength : std::int64_t{-1}) + " bytes";
    LoopbackSmokeReport report(DisplayCanvasLiveSessionReceiveSmoke::successMarker);
    report.line("bridge_service_path: bridge-session-listen-display-frame-json")
        .value("loopback_bridge_service_target", r.loopbackBridgeServiceTarget)
        .line("product_json_import_step: none")
        .line("deterministic_loopback_smoke: true")
        .line("live_cross_device_streaming_claimed: false")
        .value("ui_bridge_online_state", toString(r.onlineState.sessionState))
        .value("source_device", r.frameResult.sourceDeviceName)
        .value("display_frame_type", frame.type)
        .value("display_frame_session_id", frame.sessionId)
        .value("display_frame_stream_id", frame.streamId)
        .number("display_frame_index", frame.frameIndex)
        .value("display_frame_dimensions", platform::decimal(r.frameResult.preview.frame.width) + "x" +
                                               platform::decimal(r.frameResult.preview.frame.height))
        .value("display_frame_codec", frame.codec)
        .value("display_frame_pixel_format", frame.pixelFormat)
        .number("display_frame_byte_length", frame.byteLength)
        .number("display_frame_received_bytes", r.frameResult.receivedFrameBytes)
        .value("ui_waiting_phase", toString(r.waiting.phase))
        .value("ui_active_phase", toString(r.active.phase))
        .value("ui_active_lifecycle", r.active.lifecycleState)
        .value("ui_active_mode", r.active.mode ? toString(*r.active.mode) : std::string_view("none"))
        .value("ui_active_quality", r.active.qualityStatus)
        .flag("ui_active_stop_visible", r.active.isStopVisible)
        .value("ui_active_primary_action", r.active.primaryActionTitle)
        .value("ui_active_target_status", r.active.targetStatus)
        .value("ui_metadata_summary", metadataSummary)
        .value("ui_degraded_phase", toString(r.degraded.phase))
        .value("ui_degraded_lifecycle", r.degraded.lifecycleState)
        .value("ui_degraded_quality", r.degraded.qualityStatus)
        .flag("ui_degraded_stop_visible", r.degraded.isStopVisible)
        .value("ui_stopped_phase", toString(r.stopped.phase))
        .value("ui_stopped_lifecycle", r.stopped.lifecycleState)
        .flag("ui_stopped_stop_visible", r.stopped.isStopVisible)
        .value("ui_stopped_action", r.stopped.primaryActionTitle)
        .value("server_hello_type", r.serverEvidence.helloType)
        .value("server_hello_session_id", r.serverEvidence.helloSessionId)
        .value("server_sent_frame_type", r.serverEvidence.sentFrameType)
        .value("server_sent_stream_id", r.serverEvidence.sentFrameStreamId)
        .value("platform_copy_mac", r.waiting.platformCapabilityCopy)
        .line("platform_copy_ipad_primary_target: Primary extended screen target with touch / Pencil input "
              "overlay.")
        .line(
            "platform_copy_ios_limited_viewer: Limited viewer subset for Preview Frame and Mirror / Capture "
            "Preview only.")
        .line("stop_display_shutdown_protocol_claimed: false")
        .line("overall_status: apple_display_canvas_live_session_receive_ready")
        .line("notes: Deterministic loopback evidence uses the persistent Bridge Session hello/welcome "
              "socket to "
              "receive one display.frame into Display Canvas preview state, keeps Stop Display visible while "
              "active/degraded, and stops the local canvas from UI without claiming live streaming, IDD, "
              "driver, "
              "or production extended desktop readiness.");
    return report.text();
}

} // namespace quandrel

#include "HarnessKit/LoopbackHarness/DisplayCanvasRepeatedPreviewSmoke.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Platform/Text/Text.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKit/LoopbackHarness/LoopbackSmokeFrame.hpp"

#include <array>
#include <set>

namespace quandrel {

namespace DisplayCanvasRepeatedPreviewSmoke {

namespace {

constexpr std::string_view streamId = "display-stream-001";
constexpr std::string_view previewSource = "persistent_bridge_session_repeated_preview";
constexpr std::string_view validatedTag = "apple.display.repeated.preview.validated";

struct SamplePixel {
    std::string_view png; // one opaque pixel, 8-bit RGBA
    std::int64_t timestampNs;
};
constexpr std::array samplePixels{
    SamplePixel{
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==",
        1234568091}, // red
    SamplePixel{
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNg+M/wHwAEAQH/cetH5QAAAABJRU5ErkJggg==",
        1234568092}, // green
    SamplePixel{
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPj/HwADAgH/5ncLrgAAAABJRU5ErkJggg==",
        1234568093}, // blue
};

std::vector<std::int64_t> receivedIndices(const DisplayCanvasRepeatedPreviewSmokeResult& r) {
    std::vector<std::int64_t> out;
    for (const auto& each : r.frameResults) {
        out.push_back(each.frame.frameIndex);
    }
    return out;
}

std::vector<std::string> receivedHashes(const DisplayCanvasRepeatedPreviewSmokeResult& r) {
    std::vector<std::string> out;
    for (const auto& each : r.frameResults) {
        out.push_back(each.frame.sha256);
    }
    return out;
}

std::size_t distinctCount(const std::vector<std::string>& texts) {
    return std::set<std::string>(texts.begin(), texts.end()).size();
}

template <class T, class Show> std::string joined(const std::vector<T>& items, Show show) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) {
            out += ',';
        }
        out += show(item);
    }
    return out;
}

void validate(const DisplayCanvasRepeatedPreviewSmokeResult& r) {
    const std::vector<std::int64_t> oneTwoThree{1, 2, 3};
    const auto hashes = receivedHashes(r);
    std::vector<std::int64_t> activeIndices;
    for (const auto& state : r.activeStates) {
        activeIndices.push_back(state.metadata ? state.metadata->frameIndex : -1);
    }
    const auto& metadata = r.latest.metadata;
    const bool ok =
        r.onlineState.sessionState == BridgeSessionState::pairedOnline &&
        r.waiting.phase == DisplayCanvasPhase::waiting && r.frameResults.size() == 3 &&
        r.activeStates.size() == 3 && receivedIndices(r) == oneTwoThree && hashes.size() == 3 &&
        distinctCount(hashes) == 3 && activeIndices == oneTwoThree &&
        r.latest.phase == DisplayCanvasPhase::previewReceived &&
        r.latest.lifecycleState == "display_active" &&
        r.latest.mode == std::optional<CanvasDisplayMode>(CanvasDisplayMode::mirrorCapturePreview) &&
        metadata && metadata->source == previewSource && metadata->streamId == streamId &&
        metadata->frameIndex == 3 && metadata->byteLength == 70 && !hashes.empty() &&
        metadata->sha256 == hashes.back() && r.latest.isStopVisible &&
        r.latest.primaryActionTitle == "Stop Display" &&
        r.stopped.phase == DisplayCanvasPhase::stopped &&
        r.serverEvidence.helloType == "bridge.session.hello" &&
        r.serverEvidence.helloSessionId == LoopbackSmokeFrame::sessionId &&
        r.serverEvidence.sentFrameType == "display.frame" &&
        r.serverEvidence.sentFrameIndices == oneTwoThree && r.serverEvidence.sentHashes == hashes;
    if (!ok) {
        throw LoopbackSmokeFrame::validationFailure(validatedTag);
    }
}

} // namespace

namespace detail {

std::vector<DisplayFrame> sampleDisplayFrames() {
    std::vector<DisplayFrame> frames;
    std::int64_t index = 1;
    for (const SamplePixel& pixel : samplePixels) {
        const Bytes png = platform::base64Decode(pixel.png).value();
        frames.push_back({"display.frame", std::string(LoopbackSmokeFrame::sessionId), std::string(streamId),
                          index++, 1, 1, "image/png", "rgba8", static_cast<std::int64_t>(png.size()),
                          FileTransferChunkValidator::sha256Hex(png), std::string(pixel.png),
                          pixel.timestampNs});
    }
    return frames;
}

DisplayCanvasRepeatedPreviewServerEvidence evidenceOf(const BridgeSessionHello& hello,
                                                           const std::vector<DisplayFrame>& sent) {
    DisplayCanvasRepeatedPreviewServerEvidence evidence{hello.type,
                                                             hello.sessionId,
                                                             hello.clientDeviceId,
                                                             sent.empty() ? "none" : sent.front().type,
                                                             sent.empty() ? "none" : sent.front().streamId,
                                                             {},
                                                             {}};
    for (const auto& frame : sent) {
        evidence.sentFrameIndices.push_back(frame.frameIndex);
        evidence.sentHashes.push_back(frame.sha256);
    }
    return evidence;
}

DisplayCanvasRepeatedPreviewSmokeResult run(double timeout, const Seams& seams) {
    const std::vector<DisplayFrame> samples = sampleDisplayFrames();
    std::vector<DisplayFrame> sent = samples;
    if (seams.frames) {
        seams.frames(sent);
    }
    DisplayCanvasRepeatedPreviewSmokeResult result;
    LoopbackSmokeFrame::Script<DisplayCanvasRepeatedPreviewServerEvidence> script;
    script.timeout = timeout;
    script.identity = LoopbackSmokeFrame::clientIdentity("macos-display-canvas-repeated-preview-smoke",
                                                         "macOS Display Canvas Repeated Preview Smoke");
    script.welcomeCapabilities = {"clipboard.send", "file.send", "display.host", "display.capture",
                                  "input.receive"};
    script.serve = [sent](int socket, const BridgeSessionHello& hello) {
        for (const auto& frame : sent) {
            LoopbackSmokeFrame::sendFrame(socket, frame.toJson());
        }
        return evidenceOf(hello, sent);
    };
    script.clientSteps = [&](LoopbackSmokeFrame::ClientSide& client) {
        result.waiting = client.model.snapshot().displayCanvas;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            auto received = client.connection.receiveDisplayFrame();
            result.activeStates.push_back(client.model.recordDisplayCanvasPreview(
                received.preview, CanvasDisplayMode::mirrorCapturePreview, 4, std::string(previewSource)));
            result.frameResults.push_back(std::move(received));
        }
        if (result.activeStates.empty()) {
            throw BridgeSessionClientError::unexpectedFrameType("display.frame", "none");
        }
        result.latest = result.activeStates.back();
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

DisplayCanvasRepeatedPreviewSmokeResult run(double timeout) {
    return detail::run(timeout, {});
}

} // namespace DisplayCanvasRepeatedPreviewSmoke

std::string
DisplayCanvasRepeatedPreviewSmokeReport::render(const DisplayCanvasRepeatedPreviewSmokeResult& r) {
    using namespace DisplayCanvasRepeatedPreviewSmoke;
    const auto indices = receivedIndices(r);
    const auto hashes = receivedHashes(r);
    const auto& metadata = r.latest.metadata;
    const auto decimalOf = [](std::int64_t value) { return platform::decimal(value); };
    const auto same = [](const std::string& text) { return text; };
    const auto text = [&](std::string DisplayFrameMetadata::*field) {
        return metadata ? (*metadata).*field : std::string("none");
    };
    LoopbackSmokeReport report(successMarker);
    report.line("bridge_service_path: bridge-session-listen-display-frame-json-repeated")
        .value("loopback_bridge_service_target", r.loopbackBridgeServiceTarget)
        .line("product_json_import_step: none")
        .line("deterministic_loopback_smoke: true")
        .line("live_cross_device_streaming_claimed: false")
        .number("received_frame_count", static_cast<std::int64_t>(r.frameResults.size()))
        .value("received_frame_indices", joined(indices, decimalOf))
        .value("received_payload_hashes", joined(hashes, same))
        .number("unique_payload_hash_count", static_cast<std::int64_t>(distinctCount(hashes)))
        .number("latest_frame_index", metadata ? metadata->frameIndex : -1)
        .value("latest_frame_hash", text(&DisplayFrameMetadata::sha256))
        .value("latest_metadata_stream_id", text(&DisplayFrameMetadata::streamId))
        .value("latest_metadata_dimensions", text(&DisplayFrameMetadata::dimensions))
        .number("latest_metadata_byte_length", metadata ? metadata->byteLength : -1)
        .value("latest_metadata_source", text(&DisplayFrameMetadata::source))
        .value("ui_bridge_online_state", toString(r.onlineState.sessionState))
        .value("ui_waiting_phase", toString(r.waiting.phase))
        .value("ui_active_phase", toString(r.latest.phase))
        .value("ui_active_lifecycle", r.latest.lifecycleState)
        .value("ui_active_mode", r.latest.mode ? toString(*r.latest.mode) : std::string_view("none"))
        .flag("ui_active_stop_visible", r.latest.isStopVisible)
        .value("ui_active_primary_action", r.latest.primaryActionTitle)
        .value("ui_stopped_phase", toString(r.stopped.phase))
        .value("server_hello_type", r.serverEvidence.helloType)
        .value("server_sent_frame_type", r.serverEvidence.sentFrameType)
        .value("server_sent_frame_indices", joined(r.serverEvidence.sentFrameIndices, decimalOf))
        .flag("server_sent_hashes_match_client", r.serverEvidence.sentHashes == hashes)
        .flag("stop_display_visible_during_repeated_preview", r.latest.isStopVisible)
        .line("overall_status: apple_display_canvas_repeated_preview_ready")
        .line("notes: Deterministic loopback evidence sends multiple display.frame messages over one "
              "persistent "
              "Bridge Session and proves Apple Display Canvas updates to the latest frame metadata/payload "
              "hash "
              "while keeping Stop Display visible.");
    return report.text();
}

} // namespace quandrel

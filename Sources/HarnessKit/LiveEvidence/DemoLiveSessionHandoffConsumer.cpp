#include "HarnessKit/LiveEvidence/DemoLiveSessionHandoffConsumer.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

#include <algorithm>
#include <array>

namespace quandrel {

namespace {

using ConsumerError = DemoLiveSessionHandoffConsumerError;

constexpr std::string_view pairingLane = "pairing";
constexpr std::string_view clipboardLane = "clipboard_sharing";
constexpr std::string_view displayLane = "display_transport";
constexpr std::string_view realCaptureLane = "display_transport_real_capture";
constexpr std::string_view laneReady = "ready_for_live_peer";
constexpr std::string_view clipboardReady = "ready_for_user_action_artifact";

bool same(const std::string& a, std::string_view b) {
    return sameHarnessText(a, std::string(b));
}

bool same(const std::optional<std::string>& a, std::string_view b) {
    return a.has_value() && same(*a, b);
}

bool blank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

bool contains(std::string_view text, std::string_view fragment) {
    return text.find(fragment) != std::string_view::npos;
}

bool validPort(std::int64_t port) {
    return port >= 1 && port <= 65535;
}

const WindowsDemoLiveSessionLane* firstLane(const WindowsDemoLiveSessionHandoff& handoff,
                                           std::string_view name) {
    const auto found = std::find_if(handoff.lanes.begin(), handoff.lanes.end(),
                                    [&](const auto& lane) { return same(lane.name, name); });
    return found == handoff.lanes.end() ? nullptr : &*found;
}

const WindowsDemoLiveSessionLane& requireLane(const WindowsDemoLiveSessionHandoff& handoff,
                                             std::string_view name) {
    const WindowsDemoLiveSessionLane* lane = firstLane(handoff, name);
    if (lane == nullptr) {
        throw ConsumerError::missingLane(std::string(name));
    }
    if (blank(lane->windowsCommandFile)) {
        throw ConsumerError::missingCommandFile(std::string(name));
    }
    return *lane;
}

// Lane name to status, the first of each name kept.
std::map<std::string, std::string> laneStatusMap(const WindowsDemoLiveSessionHandoff& handoff) {
    std::map<std::string, std::string> map;
    for (const auto& lane : handoff.lanes) {
        map.emplace(lane.name, lane.status);
    }
    return map;
}

// A repeated name leaves fewer entries than lanes, so it never passes as a
// shorter document.
bool matchesExpectedStatuses(const std::map<std::string, std::string>& statuses, std::size_t lanes) {
    std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {pairingLane, laneReady}, {clipboardLane, clipboardReady}, {displayLane, laneReady}};
    if (statuses.size() == 4) {
        expected.emplace_back(realCaptureLane, laneReady);
    }
    if (statuses.size() != lanes || statuses.size() != expected.size()) {
        return false;
    }
    return std::all_of(expected.begin(), expected.end(), [&](const auto& entry) {
        return std::any_of(statuses.begin(), statuses.end(), [&](const auto& found) {
            return same(found.first, entry.first) && same(found.second, entry.second);
        });
    });
}

DemoLiveSessionEndpoint target(const WindowsDemoLiveSessionLane& lane, std::string_view reportedLane,
                              std::int64_t port) {
    if (!lane.appleTarget) {
        throw ConsumerError::missingAppleTarget(std::string(reportedLane));
    }
    DemoLiveSessionEndpoint endpoint = DemoLiveSessionEndpoint::parse(*lane.appleTarget);
    if (endpoint.port != port) {
        throw ConsumerError::targetPortMismatch(std::string(reportedLane));
    }
    return endpoint;
}

WindowsDemoLiveSessionChallenge
validateChallenge(const std::optional<WindowsDemoLiveSessionChallenge>& challenge) {
    if (!challenge) {
        throw ConsumerError::missingExpectedPayload("expectedChallenge");
    }
    if (!same(challenge->pairingId, "pairing-001") || !same(challenge->pinDisplay, "705162") ||
        !same(challenge->hostState, "ChallengeIssued")) {
        throw ConsumerError::invalidExpectedPayload("expectedChallenge");
    }
    return *challenge;
}

WindowsDemoLiveSessionClipboardArtifact
validateClipboardArtifact(const std::optional<WindowsDemoLiveSessionClipboardArtifact>& artifact) {
    if (!artifact) {
        throw ConsumerError::missingExpectedPayload("expectedArtifact");
    }
    if (!same(artifact->type, "clipboard.offer") ||
        !same(artifact->sessionId, "session-clipboard-live-001") ||
        !same(artifact->clipboardId, "clipboard-live-001") || !same(artifact->format, "text/plain") ||
        !artifact->userActionRequired) {
        throw ConsumerError::invalidExpectedPayload("expectedArtifact");
    }
    return *artifact;
}

WindowsDemoLiveSessionDisplayFrame
validateDisplayFrame(const std::optional<WindowsDemoLiveSessionDisplayFrame>& frame) {
    if (!frame) {
        throw ConsumerError::missingExpectedPayload("expectedFrame");
    }
    const bool common =
        frame->frameIndex == 1 && same(frame->codec, "image/png") && same(frame->pixelFormat, "rgba8");
    const bool sample = same(frame->sessionId, "session-display-001") &&
                        same(frame->streamId, "display-stream-001") && frame->width == 1 &&
                        frame->height == 1 && frame->byteLength == 68;
    const bool capture = same(frame->sessionId, "session-display-capture-001") &&
                         same(frame->streamId, "display-capture-stream-001") &&
                         same(frame->marker, "DISPLAY_FRAME_SERVE_FILE_ONCE_OK") &&
                         same(frame->source, "primary_screen_capture");
    if (!common || !(sample || capture)) {
        throw ConsumerError::invalidExpectedPayload("expectedFrame");
    }
    return *frame;
}

bool anyGateContains(const std::vector<std::string>& gates, std::string_view gate) {
    return std::any_of(gates.begin(), gates.end(), [&](const auto& entry) { return contains(entry, gate); });
}

void requirePermissionGate(const std::vector<std::string>& gates, std::string_view gate) {
    if (!anyGateContains(gates, gate)) {
        throw ConsumerError::missingPermissionGate(std::string(gate));
    }
}

void requireAnyPermissionGate(const std::vector<std::string>& gates,
                              const std::vector<std::string_view>& alternatives) {
    std::string joined;
    for (const auto alternative : alternatives) {
        if (anyGateContains(gates, alternative)) {
            return;
        }
        joined += joined.empty() ? "" : "|";
        joined += alternative;
    }
    throw ConsumerError::missingPermissionGate(joined);
}

} // namespace

namespace DemoLiveSessionHandoffConsumer {

DemoLiveSessionHandoffReadiness validate(const WindowsDemoLiveSessionHandoff& handoff) {
    if (!same(handoff.marker, windowsMarker)) {
        throw ConsumerError::invalidMarker(handoff.marker);
    }
    if (blank(handoff.host.name)) {
        throw ConsumerError::missingHostField("name");
    }
    if (blank(handoff.host.preferredAddress)) {
        throw ConsumerError::missingHostField("preferredAddress");
    }
    if (handoff.host.addressCandidates.empty()) {
        throw ConsumerError::missingHostField("addressCandidates");
    }
    if (!validPort(handoff.ports.pairing)) {
        throw ConsumerError::invalidPort("pairing");
    }
    if (!validPort(handoff.ports.displayFrame)) {
        throw ConsumerError::invalidPort("displayFrame");
    }
    if (handoff.ports.pairing == handoff.ports.displayFrame) {
        throw ConsumerError::duplicatePorts();
    }
    if (handoff.lanes.size() != 3 && handoff.lanes.size() != 4) {
        throw ConsumerError::invalidLaneCount(static_cast<std::int64_t>(handoff.lanes.size()));
    }
    auto statuses = laneStatusMap(handoff);
    if (!matchesExpectedStatuses(statuses, handoff.lanes.size())) {
        throw ConsumerError::invalidLaneStatuses(std::move(statuses));
    }
    const auto& pairing = requireLane(handoff, pairingLane);
    const auto& clipboard = requireLane(handoff, clipboardLane);
    const auto& display = requireLane(handoff, displayLane);
    const WindowsDemoLiveSessionLane* realCapture = firstLane(handoff, realCaptureLane);
    if (!contains(pairing.windowsCommand, "pairing-listen-once-json")) {
        throw ConsumerError::invalidCommand(std::string(pairingLane));
    }
    if (!contains(clipboard.windowsCommand, "clipboard-offer-text-json")) {
        throw ConsumerError::invalidCommand(std::string(clipboardLane));
    }
    if (!contains(display.windowsCommand, "display-frame-serve-once-json")) {
        throw ConsumerError::invalidCommand(std::string(displayLane));
    }
    if (realCapture != nullptr &&
        (!contains(realCapture->windowsCommand, "scripts/smoke/windows-mvp-direct-live-serve.ps1") ||
         !contains(realCapture->windowsCommand, ".tmp\\windows-mvp-direct-live-serve-live"))) {
        throw ConsumerError::invalidCommand(std::string(realCaptureLane));
    }
    DemoLiveSessionEndpoint pairingTarget = target(pairing, pairingLane, handoff.ports.pairing);
    const WindowsDemoLiveSessionLane& displayTargetLane = realCapture != nullptr ? *realCapture : display;
    DemoLiveSessionEndpoint displayTarget = target(displayTargetLane, displayLane, handoff.ports.displayFrame);
    auto challenge = validateChallenge(pairing.expectedChallenge);
    auto artifact = validateClipboardArtifact(clipboard.expectedArtifact);
    auto frame = validateDisplayFrame(displayTargetLane.expectedFrame);
    for (const std::string_view gate :
         {"windows-firewall", "apple-local-network", "same-lan", "no-production"}) {
        requirePermissionGate(handoff.permissionGates, gate);
    }
    requireAnyPermissionGate(handoff.permissionGates, {"local-screen-capture", "no-real-screen-capture"});
    if (!contains(handoff.appleNext.readArtifact, "live-session.json")) {
        throw ConsumerError::invalidAppleNext("readArtifact");
    }
    return {"ready",
            std::move(statuses),
            std::move(pairingTarget),
            std::move(displayTarget),
            std::move(challenge),
            std::move(artifact),
            std::move(frame),
            handoff.permissionGates};
}

DemoLiveSessionHandoffSmokeResult run() {
    return run(fixtureData());
}

DemoLiveSessionHandoffSmokeResult run(ByteView handoffData) {
    WindowsDemoLiveSessionHandoff handoff = WindowsDemoLiveSessionHandoff::decode(handoffData);
    DemoLiveSessionHandoffReadiness readiness = validate(handoff);
    return {std::move(handoff), std::move(readiness)};
}

} // namespace DemoLiveSessionHandoffConsumer

namespace DemoLiveSessionHandoffSmokeReport {

std::string render(const DemoLiveSessionHandoffSmokeResult& result,
                   const std::optional<std::string>& artifactPath) {
    const auto& handoff = result.handoff;
    const auto& readiness = result.readiness;
    const auto& challenge = readiness.expectedChallenge;
    const auto& clipboard = readiness.expectedClipboardArtifact;
    const auto& frame = readiness.expectedDisplayFrame;
    const auto status = [&](std::string_view lane) {
        const auto found = readiness.laneStatuses.find(std::string(lane));
        return found == readiness.laneStatuses.end() ? std::string("missing") : found->second;
    };
    const WindowsDemoLiveSessionLane* realCapture = firstLane(handoff, realCaptureLane);
    std::string gates;
    for (const auto& gate : readiness.permissionGates) {
        gates += gates.empty() ? "" : ", ";
        gates += gate;
    }
    HarnessReport report(DemoLiveSessionHandoffConsumer::successMarker);
    report.value("artifact_path", artifactPath.value_or("embedded-windows-mvp-live-session-handoff-fixture"))
        .value("handoff_marker", handoff.marker)
        .value("host_name", handoff.host.name)
        .value("host_preferred_address", handoff.host.preferredAddress)
        .value("pairing_target", readiness.pairingTarget.text())
        .value("pairing_target_host", readiness.pairingTarget.host)
        .number("pairing_target_port", readiness.pairingTarget.port)
        .value("display_target", readiness.displayTarget.text())
        .value("display_target_host", readiness.displayTarget.host)
        .number("display_target_port", readiness.displayTarget.port)
        .value("expected_pin", challenge.pinDisplay)
        .value("expected_pairing_id", challenge.pairingId)
        .value("expected_host_state", challenge.hostState)
        .value("clipboard_offer_type", clipboard.type)
        .value("clipboard_offer_session_id", clipboard.sessionId)
        .value("clipboard_offer_clipboard_id", clipboard.clipboardId)
        .value("clipboard_offer_format", clipboard.format)
        .flag("clipboard_offer_user_action_required", clipboard.userActionRequired)
        .value("display_frame_session_id", frame.sessionId)
        .value("display_frame_stream_id", frame.streamId)
        .number("display_frame_index", frame.frameIndex)
        .value("display_frame_dimensions",
               platform::decimal(frame.width) + "x" + platform::decimal(frame.height))
        .value("display_frame_codec", frame.codec)
        .value("display_frame_pixel_format", frame.pixelFormat)
        .number("display_frame_byte_length", frame.byteLength)
        .optionalValue("display_frame_marker", frame.marker, "not_provided")
        .optionalValue("display_frame_source", frame.source, "not_provided")
        .number("lane_count", readiness.laneCount())
        .value("lane_pairing_status", status(pairingLane))
        .value("lane_clipboard_sharing_status", status(clipboardLane))
        .value("lane_display_transport_status", status(displayLane))
        .value("lane_display_transport_real_capture_status", status(realCaptureLane))
        .value("lane_display_transport_real_capture_command",
               realCapture != nullptr ? std::string_view(realCapture->windowsCommand) : "missing")
        .number("permission_gate_count", readiness.permissionGateCount())
        .value("permission_gates", gates)
        .value("overall_status", readiness.overallStatus)
        .line("notes: Apple parsed the Windows MVP live-session handoff into typed pairing, clipboard, and "
              "display "
              "targets without shared protocol writes, signing, entitlements, OS clipboard automation, real "
              "capture, "
              "secrets, or production launch.");
    return report.text();
}

} // namespace DemoLiveSessionHandoffSmokeReport

// The client shell's overloads for this consumer's result, declared with the shell (which sits
// below the consumers): each records exactly as the result's document would.

LiveDisplayDemoState
ClientShellViewModel::recordLiveDisplayDemoHandoff(const DemoLiveSessionHandoffSmokeResult& result) {
    return recordLiveDisplayDemoHandoff(result.readiness);
}

} // namespace quandrel

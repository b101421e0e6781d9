#include "HarnessKit/DemoPackage/DemoLaunchpadRealDisplayConsumer.hpp"

#include "Platform/Text/Text.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"
#include "HarnessKit/DemoPackage/DemoPackageConsumer.hpp"
#include "HarnessKit/HarnessSupport/HarnessDocument.hpp"
#include "HarnessKit/HarnessSupport/HarnessReport.hpp"

namespace quandrel {

namespace {

using ConsumerError = DemoLaunchpadRealDisplayConsumerError;
using ReportError = DemoLaunchpadRealDisplayConsumerSmokeReportError;

bool same(const std::string& a, std::string_view b) {
    return sameHarnessText(a, std::string(b));
}

bool blank(std::string_view text) {
    return platform::trimWhitespaceAndNewlines(text).empty();
}

bool namesCaptureScript(std::string_view command) {
    return command.find(DemoLaunchpadRealDisplayConsumer::captureScriptName) != std::string_view::npos;
}

} // namespace

std::string DemoLaunchpadRealDisplayReadiness::dimensions() const {
    return platform::decimal(frame.width) + "x" + platform::decimal(frame.height);
}

DemoLaunchpadRealDisplayConsumerError::DemoLaunchpadRealDisplayConsumerError(Case kind, std::string text,
                                                                           std::string description)
    : Error(std::move(description)), kind(kind), text(std::move(text)) {}

ConsumerError ConsumerError::invalidLaunchpadMarker(std::string marker) {
    auto description = "Unexpected Windows MVP launchpad marker: " + marker;
    return {Case::invalidLaunchpadMarker, std::move(marker), std::move(description)};
}
ConsumerError ConsumerError::invalidPackageMarker(std::string marker) {
    auto description = "Unexpected Windows MVP package marker in launchpad: " + marker;
    return {Case::invalidPackageMarker, std::move(marker), std::move(description)};
}
ConsumerError ConsumerError::invalidRealDisplayMarker(std::string marker) {
    auto description = "Unexpected Windows real display capture marker: " + marker;
    return {Case::invalidRealDisplayMarker, std::move(marker), std::move(description)};
}
ConsumerError ConsumerError::invalidFrameField(std::string field) {
    auto description = "Unexpected Windows real display capture frame field: " + field;
    return {Case::invalidFrameField, std::move(field), std::move(description)};
}
ConsumerError ConsumerError::invalidRealDisplayCommand() {
    return {Case::invalidRealDisplayCommand, {}, "Unexpected Windows real display capture command"};
}
ConsumerError ConsumerError::missingArtifactPath() {
    return {Case::missingArtifactPath, {}, "Missing Windows real display capture artifact path"};
}

ReportError ReportError::missingRealDisplayCapture() {
    return {Case::missingRealDisplayCapture, "Missing real display capture state in Apple shell snapshot"};
}
ReportError ReportError::invalidRealDisplayCommand() {
    return {Case::invalidRealDisplayCommand,
            "Unexpected real display capture command in Apple shell snapshot"};
}

namespace DemoLaunchpadRealDisplayConsumer {

void validate(const WindowsDemoLaunchpad& launchpad) {
    const WindowsDemoRealDisplayCapture& capture = launchpad.realDisplayCapture;
    const WindowsDemoRealDisplayCaptureFrame& frame = capture.frame;
    if (!same(launchpad.marker, windowsLaunchpadMarker)) {
        throw ConsumerError::invalidLaunchpadMarker(launchpad.marker);
    }
    if (!same(launchpad.package.marker, DemoPackageConsumer::windowsPackageMarker)) {
        throw ConsumerError::invalidPackageMarker(launchpad.package.marker);
    }
    if (!same(capture.marker, windowsRealDisplayMarker)) {
        throw ConsumerError::invalidRealDisplayMarker(capture.marker);
    }
    if (!namesCaptureScript(capture.command)) {
        throw ConsumerError::invalidRealDisplayCommand();
    }
    const std::pair<const std::string*, std::string_view> texts[] = {
        {&frame.sessionId, "session-display-capture-001"},
        {&frame.streamId, "display-capture-stream-001"},
        {&frame.codec, "image/png"},
        {&frame.pixelFormat, "rgba8"},
    };
    constexpr std::string_view names[] = {"sessionId", "streamId", "codec", "pixelFormat"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (!same(*texts[i].first, texts[i].second)) {
            throw ConsumerError::invalidFrameField(std::string(names[i]));
        }
    }
    if (frame.width <= 0 || frame.height <= 0 || frame.byteLength <= 0) {
        throw ConsumerError::invalidFrameField("dimensions");
    }
    if (blank(frame.sha256)) {
        throw ConsumerError::invalidFrameField("sha256");
    }
    for (const auto& path : capture.artifacts.requiredPaths()) {
        if (blank(path)) {
            throw ConsumerError::missingArtifactPath();
        }
    }
}

DemoLaunchpadRealDisplayConsumerSmokeResult run() {
    return run(fixtureData());
}

DemoLaunchpadRealDisplayConsumerSmokeResult run(ByteView launchpadData) {
    WindowsDemoLaunchpad launchpad = WindowsDemoLaunchpad::decode(launchpadData);
    validate(launchpad);
    DemoLaunchpadRealDisplayReadiness readiness{
        "ready", launchpad.pairingEndpoint, launchpad.realDisplayCapture.command,
        launchpad.realDisplayCapture.frame, launchpad.realDisplayCapture.artifacts.requiredPaths()};
    ClientShellViewModel model(ClientIdentity::macOSDefault(
        "macos-mvp-launchpad-real-display-consumer", "macOS MVP Launchpad Real Display Consumer"));
    (void)model.recordPairingEndpoint(launchpad.pairingEndpoint);
    (void)model.recordRealDisplayCapture(launchpad);
    ClientShellSnapshot snapshot = model.markPlaceholderPeer(launchpad.host.displayName);
    return {std::move(launchpad), std::move(readiness), std::move(snapshot)};
}

} // namespace DemoLaunchpadRealDisplayConsumer

namespace DemoLaunchpadRealDisplayConsumerSmokeReport {

std::string render(const DemoLaunchpadRealDisplayConsumerSmokeResult& result,
                   const std::optional<std::string>& artifactPath) {
    const auto& state = result.snapshot.realDisplayCapture;
    if (!state) {
        throw ReportError::missingRealDisplayCapture();
    }
    if (!namesCaptureScript(state->command)) {
        throw ReportError::invalidRealDisplayCommand();
    }
    const auto& endpoint = result.snapshot.pairingEndpoint;
    const auto& frame = state->frame;
    HarnessReport report(DemoLaunchpadRealDisplayConsumer::successMarker);
    report.value("artifact_path", artifactPath.value_or("embedded-windows-mvp-launchpad-fixture"))
        .value("launchpad_marker", result.launchpad.marker)
        .value("package_marker", result.launchpad.package.marker)
        .value("pairing_endpoint_host", endpoint ? endpoint->hostName : "")
        .value("pairing_endpoint_port", endpoint ? endpoint->port : "")
        .value("real_display_marker", state->marker)
        .value("real_display_command", state->command)
        .value("real_display_summary", state->summary)
        .value("real_display_frame_session_id", frame.sessionId)
        .value("real_display_frame_stream_id", frame.streamId)
        .number("real_display_frame_index", frame.frameIndex)
        .value("real_display_frame_dimensions", frame.dimensions())
        .value("real_display_frame_codec", frame.codec)
        .value("real_display_frame_pixel_format", frame.pixelFormat)
        .number("real_display_frame_byte_length", frame.byteLength)
        .value("real_display_frame_sha256", frame.sha256)
        .number("real_display_artifact_count", result.readiness.artifactCount())
        .value("real_display_state", result.readiness.overallStatus)
        .line("notes: Apple consumed the Windows MVP launchpad realDisplayCapture metadata into Mac/tool "
              "readiness state without executing Windows capture, shared protocol writes, signing, "
              "entitlements, secrets, destructive migrations, or production launch.");
    return report.text();
}

} // namespace DemoLaunchpadRealDisplayConsumerSmokeReport

// The client shell's overloads for this consumer's result, declared with the shell (which sits
// below the consumers): each records exactly as the result's document would.

RealDisplayCaptureState
ClientShellViewModel::recordRealDisplayCapture(const DemoLaunchpadRealDisplayConsumerSmokeResult& result) {
    return recordRealDisplayCapture(result.launchpad);
}

} // namespace quandrel

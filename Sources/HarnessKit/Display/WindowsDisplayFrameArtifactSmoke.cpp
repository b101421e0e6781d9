#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include "Core/Protocol/ClientPlatform.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

namespace quandrel::WindowsDisplayFrameArtifactSmoke {

namespace {

// A 68-byte PNG of one opaque white pixel (8-bit grey with alpha).
constexpr std::string_view sampleFrame = R"({
  "type": "display.frame",
  "session_id": "session-display-001",
  "stream_id": "display-stream-001",
  "frame_index": 1,
  "width": 1,
  "height": 1,
  "codec": "image/png",
  "pixel_format": "rgba8",
  "byte_length": 68,
  "sha256": "4b5c5c92cec3b23e6a294fc0eea43234ef5126c5a64f4c6c531ac8430ab0b844",
  "payload_base64": "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mP8/x8AAwMCAO+/p9sAAAAASUVORK5CYII=",
  "timestamp_ns": 1234568090
})";

} // namespace

std::string_view sampleFrameJson() {
    return sampleFrame;
}

WindowsDisplayFrameArtifactSmokeResult run() {
    return run(bytesOf(sampleFrame));
}

WindowsDisplayFrameArtifactSmokeResult run(ByteView frameData) {
    const DisplayFrame frame = ProtocolDecoder::decodeDisplayFrame(frameData);
    DisplayFramePreview preview = DisplayFramePreviewCore::makePreview(frame);
    ClientShellViewModel model(ClientIdentity{
        ClientPlatform::macOS, "mac-windows-display-frame-artifact-smoke",
        "Apple Windows Display Frame Artifact Smoke", std::string(ProtocolConstants::version),
        defaultCapabilities(ClientPlatform::macOS)});
    DisplayPreviewState state = model.recordDisplayFrame(frame);
    if (state.phase != DisplayPreviewPhase::frameReady || !state.preview || !(*state.preview == preview)) {
        throw DisplayFramePreviewError::artifactStateMismatch();
    }
    return {std::move(preview), std::move(state)};
}

} // namespace quandrel::WindowsDisplayFrameArtifactSmoke

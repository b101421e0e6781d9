#pragma once

// Several display frames over one persistent bridge session, each updating the
// Display Canvas: the canvas must end on the last frame's metadata and payload
// hash with Stop Display still shown. A scripted Windows side on loopback sends
// three one-pixel frames after its welcome.

#include "QuandrelHarnessKit/BridgeClient/AppleDisplayCanvasUIState.hpp"
#include "QuandrelHarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "QuandrelHarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct AppleDisplayCanvasRepeatedPreviewServerEvidence {
    std::string helloType;
    std::string helloSessionId;
    std::string helloClientDeviceId;
    std::string sentFrameType; // of the first frame sent, "none" without frames
    std::string sentStreamId;  // likewise
    std::vector<std::int64_t> sentFrameIndices;
    std::vector<std::string> sentHashes;

    bool operator==(const AppleDisplayCanvasRepeatedPreviewServerEvidence&) const = default;
};

struct AppleDisplayCanvasRepeatedPreviewSmokeResult {
    std::string loopbackBridgeServiceTarget;
    MacBridgeHubState onlineState;
    AppleDisplayCanvasUIState waiting;
    std::vector<BridgeSessionDisplayFrameResult> frameResults;
    std::vector<AppleDisplayCanvasUIState> activeStates;
    AppleDisplayCanvasUIState latest;
    AppleDisplayCanvasUIState stopped;
    AppleDisplayCanvasRepeatedPreviewServerEvidence serverEvidence;
    MacClientShellSnapshot snapshot;

    bool operator==(const AppleDisplayCanvasRepeatedPreviewSmokeResult&) const = default;
};

namespace AppleDisplayCanvasRepeatedPreviewSmoke {

inline constexpr std::string_view successMarker = "APPLE_DISPLAY_CANVAS_REPEATED_PREVIEW_SMOKE_OK";

AppleDisplayCanvasRepeatedPreviewSmokeResult run(double timeout);

namespace detail {
// Where tests reach into a run: the frames the scripted server sends (the client
// still receives one per sample frame).
struct Seams {
    std::function<void(std::vector<DisplayFrame>& sent)> frames;
};
AppleDisplayCanvasRepeatedPreviewSmokeResult run(double timeout, const Seams& seams);
std::vector<DisplayFrame> sampleDisplayFrames();
AppleDisplayCanvasRepeatedPreviewServerEvidence evidenceOf(const BridgeSessionHello& hello,
                                                           const std::vector<DisplayFrame>& sent);
} // namespace detail

} // namespace AppleDisplayCanvasRepeatedPreviewSmoke

namespace AppleDisplayCanvasRepeatedPreviewSmokeReport {
std::string render(const AppleDisplayCanvasRepeatedPreviewSmokeResult& result);
}

} // namespace quandrel

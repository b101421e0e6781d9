#pragma once

// Several display frames over one persistent bridge session, each updating the
// Display Canvas: the canvas must end on the last frame's metadata and payload
// hash with Stop Display still shown. A scripted Windows side on loopback sends
// three one-pixel frames after its welcome.

#include "HarnessKit/BridgeClient/DisplayCanvasUIState.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DisplayCanvasRepeatedPreviewServerEvidence {
    std::string helloType;
    std::string helloSessionId;
    std::string helloClientDeviceId;
    std::string sentFrameType; // of the first frame sent, "none" without frames
    std::string sentStreamId;  // likewise
    std::vector<std::int64_t> sentFrameIndices;
    std::vector<std::string> sentHashes;

    bool operator==(const DisplayCanvasRepeatedPreviewServerEvidence&) const = default;
};

struct DisplayCanvasRepeatedPreviewSmokeResult {
    std::string loopbackBridgeServiceTarget;
    BridgeHubState onlineState;
    DisplayCanvasUIState waiting;
    std::vector<BridgeSessionDisplayFrameResult> frameResults;
    std::vector<DisplayCanvasUIState> activeStates;
    DisplayCanvasUIState latest;
    DisplayCanvasUIState stopped;
    DisplayCanvasRepeatedPreviewServerEvidence serverEvidence;
    ClientShellSnapshot snapshot;

    bool operator==(const DisplayCanvasRepeatedPreviewSmokeResult&) const = default;
};

namespace DisplayCanvasRepeatedPreviewSmoke {

inline constexpr std::string_view successMarker = "APPLE_DISPLAY_CANVAS_REPEATED_PREVIEW_SMOKE_OK";

DisplayCanvasRepeatedPreviewSmokeResult run(double timeout);

namespace detail {
// Where tests reach into a run: the frames the scripted server sends (the client
// still receives one per sample frame).
struct Seams {
    std::function<void(std::vector<DisplayFrame>& sent)> frames;
};
DisplayCanvasRepeatedPreviewSmokeResult run(double timeout, const Seams& seams);
std::vector<DisplayFrame> sampleDisplayFrames();
DisplayCanvasRepeatedPreviewServerEvidence evidenceOf(const BridgeSessionHello& hello,
                                                           const std::vector<DisplayFrame>& sent);
} // namespace detail

} // namespace DisplayCanvasRepeatedPreviewSmoke

namespace DisplayCanvasRepeatedPreviewSmokeReport {
std::string render(const DisplayCanvasRepeatedPreviewSmokeResult& result);
}

} // namespace quandrel

#pragma once

// The Display Canvas on a persistent bridge session over loopback: a scripted
// Windows side sends one display frame after its welcome; the real connection
// receives it and the client shell model walks the canvas through waiting, preview
// received, degraded and stopped by the user. Renderer states only: no streaming,
// virtual display or stop protocol towards Windows is claimed.

#include "HarnessKit/BridgeClient/DisplayCanvasUIState.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/ClientShell/ClientShellViewModel.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct DisplayCanvasLiveSessionServerEvidence {
    std::string helloType;
    std::string helloSessionId;
    std::string helloClientDeviceId;
    std::string sentFrameType;
    std::string sentFrameStreamId;

    bool operator==(const DisplayCanvasLiveSessionServerEvidence&) const = default;
};

struct DisplayCanvasLiveSessionReceiveSmokeResult {
    std::string loopbackBridgeServiceTarget;
    BridgeHubState onlineState;
    DisplayCanvasUIState waiting;
    BridgeSessionDisplayFrameResult frameResult;
    DisplayCanvasUIState active;
    DisplayCanvasUIState degraded;
    DisplayCanvasUIState stopped;
    DisplayCanvasLiveSessionServerEvidence serverEvidence;
    ClientShellSnapshot snapshot;

    bool operator==(const DisplayCanvasLiveSessionReceiveSmokeResult&) const = default;
};

namespace DisplayCanvasLiveSessionReceiveSmoke {

inline constexpr std::string_view successMarker = "APPLE_DISPLAY_CANVAS_LIVE_SESSION_RECEIVE_SMOKE_OK";

DisplayCanvasLiveSessionReceiveSmokeResult run(double timeout);

namespace detail {
// Where tests reach into a run: what the scripted server announces and sends, and
// a client that fails before it connects.
struct Seams {
    std::function<void(std::vector<std::string>& capabilities)> welcomeCapabilities;
    std::function<void(DisplayFrame& frame)> frame;
    std::function<void()> beforeConnect;
};
DisplayCanvasLiveSessionReceiveSmokeResult run(double timeout, const Seams& seams);
DisplayFrame sampleFrame();
} // namespace detail

} // namespace DisplayCanvasLiveSessionReceiveSmoke

namespace DisplayCanvasLiveSessionReceiveSmokeReport {
std::string render(const DisplayCanvasLiveSessionReceiveSmokeResult& result);
}

} // namespace quandrel

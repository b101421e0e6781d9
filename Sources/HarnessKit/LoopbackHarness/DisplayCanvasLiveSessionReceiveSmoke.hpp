#pragma once

// The Display Canvas on a persistent bridge session over loopback: a scripted
// Windows side sends one display frame after its welcome; the real connection
// receives it and the client shell model walks the canvas through waiting, preview
// received, degraded and stopped by the user. Renderer states only: no streaming,
// virtual display or stop protocol towards Windows is claimed.

#include "QuandrelHarnessKit/BridgeClient/AppleDisplayCanvasUIState.hpp"
#include "QuandrelHarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "QuandrelHarnessKit/ClientShell/MacClientShellViewModel.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

struct AppleDisplayCanvasLiveSessionServerEvidence {
    std::string helloType;
    std::string helloSessionId;
    std::string helloClientDeviceId;
    std::string sentFrameType;
    std::string sentFrameStreamId;

    bool operator==(const AppleDisplayCanvasLiveSessionServerEvidence&) const = default;
};

struct AppleDisplayCanvasLiveSessionReceiveSmokeResult {
    std::string loopbackBridgeServiceTarget;
    MacBridgeHubState onlineState;
    AppleDisplayCanvasUIState waiting;
    BridgeSessionDisplayFrameResult frameResult;
    AppleDisplayCanvasUIState active;
    AppleDisplayCanvasUIState degraded;
    AppleDisplayCanvasUIState stopped;
    AppleDisplayCanvasLiveSessionServerEvidence serverEvidence;
    MacClientShellSnapshot snapshot;

    bool operator==(const AppleDisplayCanvasLiveSessionReceiveSmokeResult&) const = default;
};

namespace AppleDisplayCanvasLiveSessionReceiveSmoke {

inline constexpr std::string_view successMarker = "APPLE_DISPLAY_CANVAS_LIVE_SESSION_RECEIVE_SMOKE_OK";

AppleDisplayCanvasLiveSessionReceiveSmokeResult run(double timeout);

namespace detail {
// Where tests reach into a run: what the scripted server announces and sends, and
// a client that fails before it connects.
struct Seams {
    std::function<void(std::vector<std::string>& capabilities)> welcomeCapabilities;
    std::function<void(DisplayFrame& frame)> frame;
    std::function<void()> beforeConnect;
};
AppleDisplayCanvasLiveSessionReceiveSmokeResult run(double timeout, const Seams& seams);
DisplayFrame sampleFrame();
} // namespace detail

} // namespace AppleDisplayCanvasLiveSessionReceiveSmoke

namespace AppleDisplayCanvasLiveSessionReceiveSmokeReport {
std::string render(const AppleDisplayCanvasLiveSessionReceiveSmokeResult& result);
}

} // namespace quandrel

#pragma once

// The bridge-session client against a scripted Windows side on loopback: hello,
// welcome, then two heartbeats each answered by a state frame. Returns the
// client's own result of the last heartbeat.

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

namespace quandrel::BridgeSessionClientLoopbackSmoke {

BridgeSessionClientResult run(double timeout);

namespace detail {
// The scripted side: answers any hello with the welcome of "bridge-session-001",
// then requires heartbeats 1 and 2 of the hello's session, failing with
// invalidHeartbeatSequence (the number received) on any other. Returns the hello.
BridgeSessionHello runLoopbackServer(LoopbackServingSide& side);
} // namespace detail

} // namespace quandrel::BridgeSessionClientLoopbackSmoke

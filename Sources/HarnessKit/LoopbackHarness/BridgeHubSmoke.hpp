#pragma once

// The Bridge Hub state machine walked without sockets or threads: no paired PC,
// a discovered Windows bridge service, a manual target, connecting, online, offline
// after a lost heartbeat and failed after a refused connection.

#include "QuandrelHarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "QuandrelHarnessKit/BridgeClient/MacBridgeHubState.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct MacBridgeHubSmokeResult {
    MacBridgeHubState noPair;
    MacBridgeHubState discovered;
    MacBridgeHubState connecting;
    MacBridgeHubState online;
    MacBridgeHubState offline;
    MacBridgeHubState failed;

    bool operator==(const MacBridgeHubSmokeResult&) const = default;
};

namespace MacBridgeHubSmoke {
inline constexpr std::string_view successMarker = "APPLE_MAC_BRIDGE_HUB_SMOKE_OK";
// The sample Windows host's private address.
inline constexpr std::string_view sampleHost = "192.168.50.20";

MacBridgeHubSmokeResult run();
} // namespace MacBridgeHubSmoke

namespace MacBridgeHubSmokeReport {
// With a loopback session result, four lines about that session follow.
std::string render(const MacBridgeHubSmokeResult& result,
                   const std::optional<BridgeSessionClientResult>& loopback);
// The status of the first card of that exact title, or "missing".
std::string cardStatus(std::string_view title, const MacBridgeHubState& state);
} // namespace MacBridgeHubSmokeReport

} // namespace quandrel

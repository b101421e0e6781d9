#pragma once

// The Bridge Hub state machine walked without sockets or threads: no paired PC,
// a discovered Windows bridge service, a manual target, connecting, online, offline
// after a lost heartbeat and failed after a refused connection.

#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"
#include "HarnessKit/BridgeClient/BridgeHubState.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct BridgeHubSmokeResult {
    BridgeHubState noPair;
    BridgeHubState discovered;
    BridgeHubState connecting;
    BridgeHubState online;
    BridgeHubState offline;
    BridgeHubState failed;

    bool operator==(const BridgeHubSmokeResult&) const = default;
};

namespace BridgeHubSmoke {
inline constexpr std::string_view successMarker = "APPLE_MAC_BRIDGE_HUB_SMOKE_OK";
// The sample Windows host's private address.
inline constexpr std::string_view sampleHost = "192.168.50.20";

BridgeHubSmokeResult run();
} // namespace BridgeHubSmoke

namespace BridgeHubSmokeReport {
// With a loopback session result, four lines about that session follow.
std::string render(const BridgeHubSmokeResult& result,
                   const std::optional<BridgeSessionClientResult>& loopback);
// The status of the first card of that exact title, or "missing".
std::string cardStatus(std::string_view title, const BridgeHubState& state);
} // namespace BridgeHubSmokeReport

} // namespace quandrel

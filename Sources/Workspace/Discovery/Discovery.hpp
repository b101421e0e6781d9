#pragma once

// The vocabulary this machine uses as a workspace host and client, and the
// IPv4 addresses it may publish to peers.

#include "Platform/Network/Interfaces.hpp"
#include "Core/Protocol/ProtocolModels.hpp"
#include "Workspace/Camera/CameraReceiverReadiness.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace DiscoveryContract {

inline constexpr std::string_view desktopUnifiedRole = "desktop_unified";
inline constexpr std::string_view bridgeSessionEndpoint = "bridge_session";
inline constexpr std::string_view workspaceHostCapability = "workspace.host";
inline constexpr std::string_view workspaceClientCapability = "workspace.client";
inline constexpr std::string_view workspaceHeartbeatEchoCapability = "workspace.heartbeat.echo";
inline constexpr std::string_view screenHostCapability = "screen.host";
inline constexpr std::string_view screenViewerCapability = "screen.viewer";
inline constexpr std::string_view clipboardReceiveCapability = "clipboard.receive";
inline constexpr std::string_view jsonFraming = ProtocolConstants::DisplayTransports::lengthPrefixedJSON;
inline constexpr std::int64_t cadenceSeconds = 2; // between advertisements
inline constexpr std::int64_t expirySeconds = 6;  // an advertisement's validity

// The base host words and the client words, in stored order: the workspace's and
// the screen's own, then those of every registered feature
// (Features/FeatureRegistry.hpp).
const std::vector<std::string>& hostCapabilities();
const std::vector<std::string>& clientCapabilities();

// The base host words, "camera.direct.receive.v1", "camera.virtual.receive" when
// the camera receiver is ready, "secure.channel.v1" when asked; distinct and
// sorted ascending.
std::vector<std::string> hostCapabilities(const CameraReceiverReadiness& cameraReceiverReadiness,
                                          bool advertisesSecureChannel);

} // namespace DiscoveryContract

// One address this machine may publish.
struct HostIPv4Interface {
    std::string name;
    std::string address; // dotted decimal
    bool isPreferred = false;

    bool operator==(const HostIPv4Interface&) const = default;
};

// Which interfaces may publish an address. Both rules also require an IPv4
// address on an interface that is up and running, neither loopback nor
// point-to-point, whose address the shared host rule accepts.
enum class HostInterfaceRule {
    // A physical Ethernet or wireless device (no bridge, tunnel, container or VPN
    // interface); preferred when the IPv4 default route leaves through it.
    physicalDevice,
    // A BSD name "en" followed by a decimal number; en0 and en1 preferred.
    bsdNaming,
};

namespace HostAddressSelector {

// The rule of this system's interface naming.
inline constexpr HostInterfaceRule systemRule = HostInterfaceRule::physicalDevice;

// Eligible addresses, preferred first, then by name and address (plain byte
// order); one entry per address. Asks the system afresh; a failed query gives
// an empty list. An interface the user named (`namedForUse`) is eligible
// whatever its kind, and preferred; the rule's other checks (up, running, no
// loopback or point-to-point, a host address the shared rule accepts) still hold.
std::vector<HostIPv4Interface> eligibleIPv4Interfaces();
std::vector<HostIPv4Interface>
eligibleIPv4Interfaces(const platform::NetworkInterfaceSource& source, HostInterfaceRule rule);

// The address of the first eligible interface.
std::optional<std::string> preferredIPv4();
std::optional<std::string> preferredIPv4(const platform::NetworkInterfaceSource& source,
                                         HostInterfaceRule rule);

} // namespace HostAddressSelector

} // namespace quandrel

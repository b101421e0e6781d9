#pragma once

#include "Core/Protocol/ProtocolModels.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

// What the display host publishes about its listeners: the host rule (shared
// with the discovery of workspace hosts) and the advertisement of a listener.
namespace DisplayServerDiscovery {

inline constexpr std::int64_t cadenceSeconds = 2; // between two advertisements
inline constexpr std::int64_t expirySeconds = 6;  // how long one stays valid

// Whether a host text may be published or dialled: after trimming, a dotted
// IPv4 address other than 0.0.0.0, 255.255.255.255, loopback (127/8) or
// multicast (224-239 first octet); or a name of letters, digits, dots and
// hyphens that begins and ends with a letter or digit and is not "localhost"
// or below ".localhost". IPv6 literals are never accepted.
bool isSupportedHost(std::string_view host);

// The advertisement of a display listener at host:displayPort. Without a
// display name the computer's name is used ("Mac Virtual Screen" when it has
// none). Throws DiscoveryMulticastBrowserError::invalidAdvertisement for a host
// isSupportedHost refuses, or a name or device id that is empty once trimmed.
DiscoveryAdvertisement makeAdvertisement(std::string_view host, std::uint16_t displayPort,
                                         const std::optional<std::string>& displayName,
                                         std::string_view deviceID);

} // namespace DisplayServerDiscovery

// Sends an advertisement as UDP datagrams to the legacy multicast group, one
// JSON object per datagram, time-to-live 1 with loopback on. The socket is
// never bound and joins no group.
struct DiscoveryMulticastBroadcaster {
    std::string group; // dotted IPv4 multicast group
    std::uint16_t port = 0;

    // Sends `repeatCount` datagrams `cadence` seconds apart; blocks for about
    // (repeatCount - 1) x cadence. Throws DiscoveryMulticastBrowserError (or the
    // JSON writer's error) and leaves nothing open.
    void broadcast(const DiscoveryAdvertisement& advertisement, std::int64_t repeatCount,
                   double cadence) const;
};

} // namespace quandrel

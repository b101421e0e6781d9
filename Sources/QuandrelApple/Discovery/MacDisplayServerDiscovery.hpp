#pragma once

#include <string_view>

namespace quandrel {

// What the display host publishes about its listeners. For now only the host
// rule, which the discovery of workspace hosts shares.
namespace MacDisplayServerDiscovery {

// Whether a host text may be published or dialled: after trimming, a dotted
// IPv4 address other than 0.0.0.0, 255.255.255.255, loopback (127/8) or
// multicast (224-239 first octet); or a name of letters, digits, dots and
// hyphens that begins and ends with a letter or digit and is not "localhost"
// or below ".localhost". IPv6 literals are never accepted.
bool isSupportedHost(std::string_view host);

} // namespace MacDisplayServerDiscovery

} // namespace quandrel

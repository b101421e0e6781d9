#pragma once

// The values that DNS-SD advertising and browsing exchange with their callers.

#include "Platform/Core/Bytes.hpp"
#include "Platform/Network/Interfaces.hpp"
#include "Platform/Network/NetworkEndpoint.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quandrel::platform {

// A service a listener advertises: instance name, service type, domain (empty:
// the default domain) and the TXT record's bytes as they go on the wire.
struct DnsSdServiceAdvertisement {
    std::string name;
    std::string type;
    std::string domain;
    Bytes txtRecord;

    bool operator==(const DnsSdServiceAdvertisement&) const = default;
};

// One service a browse found: its endpoint (a service endpoint, bound to an
// interface or not), the raw bytes of its TXT record when the result carries
// one, and the interfaces it was seen on, in the order reported.
struct DnsSdBrowseResult {
    NetworkEndpoint endpoint;
    std::optional<Bytes> txtRecord;
    std::vector<NetworkInterface> interfaces;

    bool operator==(const DnsSdBrowseResult&) const = default;
};

} // namespace quandrel::platform

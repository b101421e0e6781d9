#pragma once

// What a Windows host's status report says about its bridge service. For now
// only the discovery record, with the fields an endpoint is made from.

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel {

struct WindowsBridgeServiceManualFallback {
    std::string status;
    std::string connectInfo;

    bool operator==(const WindowsBridgeServiceManualFallback&) const = default;
};

struct WindowsBridgeServiceDiscovery {
    std::string status; // "discoverable" when selectable
    std::string service;
    std::string deviceId;
    std::string displayName;
    std::string host;
    std::int64_t port = 0;
    std::string target; // expected: host, a colon and the port
    std::string sessionTarget;
    std::vector<std::string> capabilities;
    WindowsBridgeServiceManualFallback manualFallback;

    bool operator==(const WindowsBridgeServiceDiscovery&) const = default;
};

} // namespace quandrel

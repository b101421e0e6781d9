#pragma once

// Who this device is when it acts as a client of a Windows host.

#include "QuandrelApple/Protocol/AppleClientPlatform.hpp"

#include <string>
#include <vector>

namespace quandrel {

struct AppleClientIdentity {
    AppleClientPlatform platform = AppleClientPlatform::macOS;
    std::string deviceId;
    std::string displayName;
    std::string protocolVersion;
    std::vector<std::string> capabilities; // in the order offered

    bool operator==(const AppleClientIdentity&) const = default;
};

} // namespace quandrel

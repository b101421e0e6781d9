#pragma once

// The state of the Mac-as-client shell. For now only the identity the client
// presents to a Windows host.

#include "QuandrelApple/Protocol/AppleClientPlatform.hpp"

#include <string>
#include <vector>

namespace quandrel {

// Who this device is when it acts as a client of a Windows host.
struct AppleClientIdentity {
    AppleClientPlatform platform = AppleClientPlatform::macOS;
    std::string deviceId;
    std::string displayName;
    std::string protocolVersion;
    std::vector<std::string> capabilities; // in the order offered

    bool operator==(const AppleClientIdentity&) const = default;
};

} // namespace quandrel

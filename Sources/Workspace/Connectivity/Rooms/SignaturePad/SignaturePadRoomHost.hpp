#pragma once

// What the signature pad room asks of the service beyond the basics
// (MacUnifiedWorkspaceRoomHost). The service implements it.

#include <string_view>

namespace quandrel {

class MacUnifiedSignaturePadRoomHost {
public:
    // Under serviceLock(): whether the peer of the workspace named the capability
    // when it was admitted.
    virtual bool peerHasCapabilityLocked(std::string_view capability) const = 0;

protected:
    ~MacUnifiedSignaturePadRoomHost() = default;
};

} // namespace quandrel

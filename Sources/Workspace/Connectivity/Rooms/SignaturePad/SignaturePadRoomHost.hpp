#pragma once

// What the signature pad room asks of the service beyond the basics
// (WorkspaceRoomHost). The service implements it.

#include <string_view>

namespace quandrel {

class SignaturePadRoomHost {
public:
    // Under serviceLock(): whether the peer of the workspace named the capability
    // when it was admitted.
    virtual bool peerHasCapabilityLocked(std::string_view capability) const = 0;

protected:
    ~SignaturePadRoomHost() = default;
};

} // namespace quandrel

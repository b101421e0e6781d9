// Pointer control of the peer's screen or of this one, on the service.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

// No pointer-control operation can begin in this build, so there is never one to
// stop: nothing changes and nothing is sent.
bool MacUnifiedWorkspaceService::stopControl(std::string_view) {
    return false;
}

} // namespace quandrel

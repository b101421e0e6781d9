// The camera feature on the service. Until camera streaming is built no camera
// stream exists, so none is ever kept over a lost control connection.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

bool MacUnifiedWorkspaceService::retainScreenBroadcastOnControlLoss(const MacDesktopWorkspaceSnapshot&) {
    return false;
}

} // namespace quandrel

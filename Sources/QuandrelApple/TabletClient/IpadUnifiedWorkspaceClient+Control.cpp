#include "QuandrelApple/TabletClient/IpadUnifiedWorkspaceClient.hpp"

namespace quandrel {

// The control record as the dispatch and the screen clear it.
void IpadUnifiedWorkspaceClient::clearCurrentControl(const IpadUnifiedControlRequestFrame& request) {
    if (currentControlRequest_ != request) {
        return;
    }
    currentControlRequest_.reset();
    controlApprovalActive_ = false;
    controlInputActive_ = false;
    controlInputSuspendedForLifecycle_ = false;
    controlInputEpoch_ = platform::Uuid::random();
    controlInputSendInFlightRequest_.reset();
    pendingControlInput_.reset();
}

} // namespace quandrel

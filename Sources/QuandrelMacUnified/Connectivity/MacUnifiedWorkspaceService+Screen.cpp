// Screen sharing on the service. Until the host screen exists no share ever
// starts, so a stop only makes sure everything is at rest.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

MacUnifiedScreenTransition
MacUnifiedWorkspaceService::stopScreenAssumingScreenStartLifecycleLock(std::string_view reason,
                                                                       const ConnectionPointer&) {
    {
        std::lock_guard guard(lock_);
        if (hostScreenStartDeadlineWorkItem_) {
            hostScreenStartDeadlineWorkItem_->cancel();
            hostScreenStartDeadlineWorkItem_.reset();
        }
        hostScreenStartDeadline_.reset();
    }
    windowReturnCoordinator_->cancel(reason);
    try {
        hostScreenRuntime_->stop(reason);
    } catch (const std::exception& error) {
        recordDiagnostic("screen", "stop", "failed", "ERROR", std::nullopt,
                         {{"reason_code", std::string(reason)}}, &error);
    }
    screenCoordinator_->reset();
    emitScreen();
    return {MacUnifiedScreenTransitionCode::applied, screenCoordinator_->snapshot(),
            "Screen sharing stopped.", std::nullopt};
}

} // namespace quandrel

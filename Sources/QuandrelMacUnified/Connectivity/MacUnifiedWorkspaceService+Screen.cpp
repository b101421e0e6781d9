// Screen sharing on the service. Until the host screen exists no share ever
// starts, so a stop only makes sure everything is at rest.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

#include "Platform/Text/Text.hpp"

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

// ---- Window return ----

MacUnifiedWindowReturnSnapshot MacUnifiedWorkspaceService::windowReturnSnapshot() const {
    return windowReturnCoordinator_->snapshot();
}

MacUnifiedWindowReturnTransition MacUnifiedWorkspaceService::previewWindowReturn() {
    const auto displayID = hostScreenRuntime_->currentDisplayID();
    if (!displayID) {
        auto snapshot = windowReturnCoordinator_->snapshot();
        return {MacUnifiedWindowReturnCode::invalidScreen, std::move(snapshot),
                "There is no Extend display to confirm."};
    }
    const auto transition = windowReturnCoordinator_->preview(coordinator_->current(),
                                                              screenCoordinator_->snapshot(), *displayID);
    const auto& snapshot = transition.snapshot;
    recordDiagnostic(
        "window_return", "preview", transition.applied() ? "confirming" : "rejected", "INFO",
        snapshot.operationID,
        {{"screen_operation_id", snapshot.screenOperationID.value_or("none")},
         {"candidate_count", platform::decimal(static_cast<std::uint64_t>(snapshot.candidates.size()))},
         {"reason_code", std::string(toString(transition.code))}});
    return transition;
}

MacUnifiedWindowReturnTransition
MacUnifiedWorkspaceService::confirmWindowReturn(std::string_view operationID) {
    const auto displayID = hostScreenRuntime_->currentDisplayID();
    if (!displayID) {
        auto snapshot = windowReturnCoordinator_->snapshot();
        return {MacUnifiedWindowReturnCode::staleOperation, std::move(snapshot),
                "The Extend display is gone; this operation was cancelled safely."};
    }
    const auto transition = windowReturnCoordinator_->confirm(operationID, coordinator_->current(),
                                                              screenCoordinator_->snapshot(), *displayID);
    const auto& snapshot = transition.snapshot;
    recordDiagnostic("window_return", "complete", toString(snapshot.phase), "INFO", std::string(operationID),
                     {{"moved_count", platform::decimal(snapshot.movedCount)},
                      {"failed_count", platform::decimal(snapshot.failedCount)},
                      {"reason_code", std::string(toString(transition.code))}});
    return transition;
}

void MacUnifiedWorkspaceService::cancelWindowReturn(std::string_view reason) {
    windowReturnCoordinator_->cancel(reason);
    recordDiagnostic("window_return", "cancel", "cancelled", "INFO", std::nullopt,
                     {{"reason_code", std::string(reason)}});
}

} // namespace quandrel

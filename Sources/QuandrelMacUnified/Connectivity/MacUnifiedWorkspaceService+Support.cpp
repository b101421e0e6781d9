// The wait for the peer's support contribution, on the service.

#include "QuandrelMacUnified/Connectivity/MacUnifiedWorkspaceService.hpp"

namespace quandrel {

void MacUnifiedWorkspaceService::cancelPendingSupportReportContribution() {
    std::optional<std::pair<std::string, SupportContributionContinuation>> pending;
    {
        std::lock_guard guard(lock_);
        pending = std::exchange(pendingSupportReportContribution_, std::nullopt);
    }
    if (pending && pending->second) {
        pending->second(std::nullopt);
    }
}

} // namespace quandrel

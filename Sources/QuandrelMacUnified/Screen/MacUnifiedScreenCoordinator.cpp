#include "QuandrelMacUnified/Screen/MacUnifiedScreenCoordinator.hpp"

namespace quandrel {

MacUnifiedScreenCoordinator::MacUnifiedScreenCoordinator(const std::map<std::string, std::string>&,
                                                         std::int64_t initialTargetFPS) {
    value_.targetFPS = initialTargetFPS;
}

MacUnifiedScreenSnapshot MacUnifiedScreenCoordinator::snapshot() const {
    std::lock_guard lock(lock_);
    return value_;
}

void MacUnifiedScreenCoordinator::reset() {
    std::lock_guard lock(lock_);
    value_.phase = MacUnifiedScreenPhase::stopped;
    value_.offer.reset();
    value_.lastError.reset();
}

} // namespace quandrel

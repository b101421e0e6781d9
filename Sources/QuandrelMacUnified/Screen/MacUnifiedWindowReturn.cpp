#include "QuandrelMacUnified/Screen/MacUnifiedWindowReturn.hpp"

namespace quandrel {

MacUnifiedWindowReturnSnapshot MacUnifiedWindowReturnCoordinator::snapshot() const {
    std::lock_guard lock(lock_);
    return value_;
}

void MacUnifiedWindowReturnCoordinator::cancel(std::string_view reason) {
    std::lock_guard lock(lock_);
    value_ = MacUnifiedWindowReturnSnapshot{MacUnifiedWindowReturnPhase::idle, std::string(reason)};
}

} // namespace quandrel

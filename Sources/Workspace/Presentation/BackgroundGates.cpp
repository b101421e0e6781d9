#include "QuandrelMacUnified/Presentation/MacBackgroundGates.hpp"

namespace quandrel {

MacBackgroundActionGateResult
MacBackgroundExactActionGate::perform(const MacBackgroundExactOwner& expected,
                                      const std::optional<MacBackgroundExactOwner>& current,
                                      const std::function<bool()>& effect) {
    {
        std::lock_guard lock(mutex_);
        if (!current || *current != expected) {
            return MacBackgroundActionGateResult::stale;
        }
        if (performedOwners_.contains(expected)) {
            return MacBackgroundActionGateResult::alreadyPerformed;
        }
        if (!inFlightOwners_.insert(expected).second) {
            return MacBackgroundActionGateResult::alreadyPerformed;
        }
    }

    bool succeeded = false;
    try {
        succeeded = effect && effect();
    } catch (...) {
        succeeded = false;
    }

    std::lock_guard lock(mutex_);
    inFlightOwners_.erase(expected);
    if (!succeeded) {
        return MacBackgroundActionGateResult::notApplied;
    }
    performedOwners_.insert(expected);
    if (performedOwners_.size() > performedOwnerLimit) {
        // Bounded memory: restart from the newest owner.
        performedOwners_.clear();
        performedOwners_.insert(expected);
    }
    return MacBackgroundActionGateResult::applied;
}

std::size_t MacBackgroundExactActionGate::performedOwnerCount() const {
    std::lock_guard lock(mutex_);
    return performedOwners_.size();
}

bool MacBackgroundPresentationRenderGate::shouldRender(const MacBackgroundPresentationSnapshot& snapshot) {
    if (lastSnapshot_ && *lastSnapshot_ == snapshot) {
        return false;
    }
    lastSnapshot_ = snapshot;
    return true;
}

bool MacBackgroundPanelTransitionGate::show() {
    generation_ += 1; // unsigned: wraps to 0
    const bool wasHiding = isHiding_;
    isHiding_ = false;
    return wasHiding;
}

std::optional<std::uint64_t> MacBackgroundPanelTransitionGate::beginHide() {
    if (isHiding_) {
        return std::nullopt;
    }
    generation_ += 1;
    isHiding_ = true;
    return generation_;
}

bool MacBackgroundPanelTransitionGate::finishHide(std::uint64_t token) {
    if (isHiding_ && token == generation_) {
        isHiding_ = false;
        return true;
    }
    return false;
}

} // namespace quandrel

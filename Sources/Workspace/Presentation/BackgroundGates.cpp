#include "Workspace/Presentation/BackgroundGates.hpp"

namespace quandrel {

BackgroundActionGateResult
BackgroundExactActionGate::perform(const BackgroundExactOwner& expected,
                                      const std::optional<BackgroundExactOwner>& current,
                                      const std::function<bool()>& effect) {
    {
        std::lock_guard lock(mutex_);
        if (!current || *current != expected) {
            return BackgroundActionGateResult::stale;
        }
        if (performedOwners_.contains(expected)) {
            return BackgroundActionGateResult::alreadyPerformed;
        }
        if (!inFlightOwners_.insert(expected).second) {
            return BackgroundActionGateResult::alreadyPerformed;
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
        return BackgroundActionGateResult::notApplied;
    }
    performedOwners_.insert(expected);
    if (performedOwners_.size() > performedOwnerLimit) {
        // Bounded memory: restart from the newest owner.
        performedOwners_.clear();
        performedOwners_.insert(expected);
    }
    return BackgroundActionGateResult::applied;
}

std::size_t BackgroundExactActionGate::performedOwnerCount() const {
    std::lock_guard lock(mutex_);
    return performedOwners_.size();
}

bool BackgroundPresentationRenderGate::shouldRender(const BackgroundPresentationSnapshot& snapshot) {
    if (lastSnapshot_ && *lastSnapshot_ == snapshot) {
        return false;
    }
    lastSnapshot_ = snapshot;
    return true;
}

bool BackgroundPanelTransitionGate::show() {
    generation_ += 1; // unsigned: wraps to 0
    const bool wasHiding = isHiding_;
    isHiding_ = false;
    return wasHiding;
}

std::optional<std::uint64_t> BackgroundPanelTransitionGate::beginHide() {
    if (isHiding_) {
        return std::nullopt;
    }
    generation_ += 1;
    isHiding_ = true;
    return generation_;
}

bool BackgroundPanelTransitionGate::finishHide(std::uint64_t token) {
    if (isHiding_ && token == generation_) {
        isHiding_ = false;
        return true;
    }
    return false;
}

} // namespace quandrel

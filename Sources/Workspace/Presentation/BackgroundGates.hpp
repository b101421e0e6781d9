#pragma once

// Three small guards of the background presentation: a decision on an approval card
// acts at most once and only on the current request; an unchanged snapshot is not
// redrawn; the end of an overtaken fade-out does not remove a panel shown again.

#include "Workspace/Presentation/BackgroundPresentation.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_set>

namespace quandrel {

enum class BackgroundActionGateResult { applied, notApplied, stale, alreadyPerformed };

// Shared by its holders; perform may be called from any thread.
class BackgroundExactActionGate {
public:
    static constexpr std::size_t performedOwnerLimit = 128;

    BackgroundExactActionGate() = default;
    BackgroundExactActionGate(const BackgroundExactActionGate&) = delete;
    BackgroundExactActionGate& operator=(const BackgroundExactActionGate&) = delete;

    // Runs `effect` at most once, on the calling thread and without the lock held,
    // when `current` is exactly `expected` and that owner is neither performed nor
    // in flight. An effect that throws counts as a failure (notApplied), so its
    // owner never stays in flight.
    BackgroundActionGateResult perform(const BackgroundExactOwner& expected,
                                          const std::optional<BackgroundExactOwner>& current,
                                          const std::function<bool()>& effect);

    std::size_t performedOwnerCount() const;

private:
    using OwnerSet = std::unordered_set<BackgroundExactOwner, BackgroundExactOwnerHash>;

    mutable std::mutex mutex_;
    OwnerSet inFlightOwners_;
    OwnerSet performedOwners_;
};

// Owned by one main-thread object; no lock.
class BackgroundPresentationRenderGate {
public:
    // False, changing nothing, when the snapshot equals the last rendered one.
    bool shouldRender(const BackgroundPresentationSnapshot& snapshot);
    void reset() { lastSnapshot_.reset(); }

private:
    std::optional<BackgroundPresentationSnapshot> lastSnapshot_;
};

// Orders one panel's show and hide transitions; every generation step wraps at 2^64.
class BackgroundPanelTransitionGate {
public:
    BackgroundPanelTransitionGate() = default;
    // For tests of the wrap-around.
    BackgroundPanelTransitionGate(std::uint64_t generation, bool isHiding)
        : generation_(generation), isHiding_(isHiding) {}

    // Whether a hide was in progress; any pending hide token becomes stale.
    bool show();
    // The token of a new hide; absent while a hide already runs.
    std::optional<std::uint64_t> beginHide();
    // Whether the hide with this token may take the panel off the screen.
    bool finishHide(std::uint64_t token);

    std::uint64_t generation() const { return generation_; }
    bool isHiding() const { return isHiding_; }

private:
    std::uint64_t generation_ = 0;
    bool isHiding_ = false;
};

} // namespace quandrel

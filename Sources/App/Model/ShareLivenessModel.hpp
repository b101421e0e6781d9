#pragma once

// Whether this computer's shared screen still moves, kept apart from the
// application model so that only the views that show it redraw every second.
// Lives on the model's executor.

#include "QuandrelMacUnified/Presentation/MacShareLiveness.hpp"

#include <functional>
#include <optional>

namespace quandrel {

class MacShareLivenessModel {
public:
    const MacShareLivenessDecision& decision() const { return decision_; }
    // Announced through the will-change callback first, equal values included.
    void setDecision(MacShareLivenessDecision decision) {
        if (willChange_) {
            willChange_();
        }
        decision_ = std::move(decision);
    }
    void setWillChange(std::function<void()> willChange) { willChange_ = std::move(willChange); }

    std::optional<MacShareLivenessObservation> previous; // not published
    // The capture's idle samples (nothing changed on the screen) at the last tick.
    std::optional<std::int64_t> idleCaptureSamples; // not published

private:
    MacShareLivenessDecision decision_ = MacShareLivenessDecision::hidden();
    std::function<void()> willChange_;
};

} // namespace quandrel

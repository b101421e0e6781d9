#pragma once

// Whether this computer's shared screen still moves, kept apart from the
// application model so that only the views that show it redraw every second.
// Lives on the model's executor.

#include "Workspace/Presentation/ShareLiveness.hpp"

#include <functional>
#include <optional>

namespace quandrel {

class ShareLivenessModel {
public:
    const ShareLivenessDecision& decision() const { return decision_; }
    // Announced through the will-change callback first, equal values included.
    void setDecision(ShareLivenessDecision decision) {
        if (willChange_) {
            willChange_();
        }
        decision_ = std::move(decision);
    }
    void setWillChange(std::function<void()> willChange) { willChange_ = std::move(willChange); }

    std::optional<ShareLivenessObservation> previous; // not published
    // The capture's idle samples (nothing changed on the screen) at the last tick.
    std::optional<std::int64_t> idleCaptureSamples; // not published

private:
    ShareLivenessDecision decision_ = ShareLivenessDecision::hidden();
    std::function<void()> willChange_;
};

} // namespace quandrel

#include "QuandrelMacApp/Presentation/Kit/MacStudioMotion.hpp"

#include <algorithm>

namespace quandrel {

std::optional<MacTimingCurve> MacStudioBackdrop::driftAnimation() const {
    if (!motionAllowed()) {
        return std::nullopt;
    }
    auto curve = MacTimingCurve::easeInOut(driftDuration);
    curve.repeatsAutoreversing = true;
    return curve;
}

MacLayoutSize MacStudioBackdrop::gradientSize(double viewWidth, double viewHeight) {
    return {std::max(1200.0, viewWidth + 400), std::max(1000.0, viewHeight + 400)};
}

double MacStudioPulse::glowOpacity(bool on) const {
    if (reduceMotion) {
        return 0.5;
    }
    return on ? 0.6 : 0.05;
}

std::optional<MacTimingCurve> MacStudioPulse::breathAnimation() const {
    if (!active || reduceMotion) {
        return std::nullopt;
    }
    auto curve = MacTimingCurve::easeInOut(0.85);
    curve.repeatsAutoreversing = true;
    return curve;
}

} // namespace quandrel

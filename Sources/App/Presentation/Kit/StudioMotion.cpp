#include "App/Presentation/Kit/StudioMotion.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel {

std::optional<TimingCurve> StudioBackdrop::driftAnimation() const {
    if (!motionAllowed()) {
        return std::nullopt;
    }
    auto curve = TimingCurve::easeInOut(driftDuration);
    curve.repeatsAutoreversing = true;
    return curve;
}

namespace {

// The cubic Bezier timing curve's value at `progress` (0...1): the curve's x solved
// for its parameter by bisection (x is monotonic on a timing curve), then its y.
double timingCurveValue(const TimingCurve& curve, double progress) {
    const auto at = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double low = 0;
    double high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (at(mid, curve.x1, curve.x2) < progress ? low : high) = mid;
    }
    return at((low + high) / 2, curve.y1, curve.y2);
}

} // namespace

double StudioBackdrop::driftOffsetAt(double seconds) {
    const double period = 2 * driftDuration;
    // Before the start, or not a number: at the left end.
    const double phase = seconds >= 0 ? std::fmod(seconds, period) : 0;
    const double progress = phase <= driftDuration ? phase / driftDuration : (period - phase) / driftDuration;
    const double eased = timingCurveValue(TimingCurve::easeInOut(driftDuration), progress);
    return -driftOffset + 2 * driftOffset * eased;
}

LayoutSize StudioBackdrop::gradientSize(double viewWidth, double viewHeight) {
    return {std::max(1200.0, viewWidth + 400), std::max(1000.0, viewHeight + 400)};
}

double StudioPulse::glowOpacity(bool on) const {
    if (reduceMotion) {
        return 0.5;
    }
    return on ? 0.6 : 0.05;
}

std::optional<TimingCurve> StudioPulse::breathAnimation() const {
    if (!active || reduceMotion) {
        return std::nullopt;
    }
    auto curve = TimingCurve::easeInOut(0.85);
    curve.repeatsAutoreversing = true;
    return curve;
}

} // namespace quandrel

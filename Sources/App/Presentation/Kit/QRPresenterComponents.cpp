#include "App/Presentation/Kit/QRPresenterComponents.hpp"

#include <cmath>
#include <numbers>

namespace quandrel {

double PresenterAnimationClock::referenceSeconds(std::chrono::system_clock::time_point when) {
    // 2001-01-01 00:00 UTC in Unix seconds.
    constexpr double reference = 978307200.0;
    return std::chrono::duration<double>(when.time_since_epoch()).count() - reference;
}

double StatusPillDot::opacity(double t, bool breathes, bool visible) {
    if (!breathes || !visible) {
        return 1;
    }
    return 0.65 + 0.35 * std::cos(std::numbers::pi * t);
}

double QRStepRing::phase(double t) {
    return std::fmod(t * 0.5, 1.0);
}

QRStepRing QRStepRing::at(double t, bool pulses, bool visible) {
    const double p = phase(t);
    const double eased = 1 - std::pow(1 - p, 3);
    QRStepRing ring;
    ring.scale = 0.88 + 0.27 * eased;
    ring.opacity = pulses && visible ? (1 - eased) * 0.55 : 0;
    return ring;
}

StyleColor QRStepNode::discColor() const {
    return style == QRStepNodeStyle::current ? StyleColor{TessalyTokens::accent}
                                                : StyleColor{TessalyTokens::soft};
}

std::optional<StyleColor> QRStepNode::outlineColor() const {
    if (style == QRStepNodeStyle::current) {
        return std::nullopt;
    }
    return StyleColor{TessalyTokens::line};
}

StyleColor QRStepNode::symbolColor() const {
    return style == QRStepNodeStyle::current ? SystemColor::white : StyleColor{TessalyTokens::muted};
}

TessalyPath QRViewfinderCorner::path(const DrawingRect& rect) {
    const double minX = rect.x + 2, minY = rect.y + 2;
    const double maxX = rect.maxX() - 2, maxY = rect.maxY() - 2;
    // A quarter circle of radius 10 as one cubic: control points 10 * 0.5523 along the tangents.
    constexpr double k = 10 * 0.5522847498;
    using Kind = TessalyPathElement::Kind;
    return {
        {Kind::move, {minX, maxY, 0, 0, 0, 0}},
        {Kind::line, {minX, minY + 10, 0, 0, 0, 0}},
        {Kind::curve, {minX, minY + 10 - k, minX + 10 - k, minY, minX + 10, minY}},
        {Kind::line, {maxX, minY, 0, 0, 0, 0}},
    };
}

} // namespace quandrel

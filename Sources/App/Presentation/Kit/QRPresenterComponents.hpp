#pragma once

// The QR waiting page's pieces: the clock's time, the breathing dot and the step
// node's ring as functions of that time, the step rows' measures and the code
// card's viewfinder corner.

#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Presentation/Kit/CommercialStyle.hpp"
#include "App/Presentation/Kit/StudioDrawings.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string_view>

namespace quandrel {

// One time for every animated element, so elements of a kind stay in phase.
namespace PresenterAnimationClock {
// Seconds since 2001-01-01 00:00 UTC.
double referenceSeconds(std::chrono::system_clock::time_point when);
// Runs only while switched on and shown; paused, the content keeps its last value.
constexpr bool running(bool switchedOn, bool visible) {
    return switchedOn && visible;
}
} // namespace PresenterAnimationClock

struct StatusPillDot {
    static constexpr double side = 8;
    // Period 2 s, between 0.30 and 1; fully opaque when not breathing or not shown.
    static double opacity(double t, bool breathes, bool visible);
};

enum class QRStepNodeStyle { current, upcoming };

struct QRStepRing {
    static constexpr double side = 56;
    static constexpr double lineWidth = 2;
    double scale = 0.88;
    double opacity = 0;

    // The phase p of one 2-second cycle.
    static double phase(double t);
    static QRStepRing at(double t, bool pulses, bool visible);
    bool operator==(const QRStepRing&) const = default;
};

struct QRStepNode {
    static constexpr double side = 44;
    static constexpr double symbolSize = 18;
    QRStepNodeStyle style = QRStepNodeStyle::upcoming;
    bool pulses = false;

    // Only the current step has a ring; it runs only when it pulses.
    bool hasRing() const { return style == QRStepNodeStyle::current; }
    bool clockRunning(bool visible) const {
        return hasRing() && PresenterAnimationClock::running(pulses, visible);
    }
    StyleColor discColor() const;
    std::optional<StyleColor> outlineColor() const; // upcoming: a 1-point line
    StyleColor symbolColor() const;
};

struct QRStepRow {
    QRStepNodeStyle style = QRStepNodeStyle::upcoming;
    bool isLast = false;

    bool showsConnector() const { return !isLast; }
    double titleSize() const { return style == QRStepNodeStyle::current ? 17 : 15; }
    double topPadding() const { return style == QRStepNodeStyle::current ? 2 : 4; }
    double bottomPadding() const { return isLast ? 0 : 16; }
};

struct QRCodeCard {
    static constexpr double imageSide = 240;
    static constexpr double padding = 12;
    static constexpr double cornerRadius = 16;
    static constexpr double viewfinderOutset = 8;
    static constexpr TessalyColor shadowColor = TessalyColor::tessalyHex(0x0A5D4E);
    static constexpr double shadowOpacity = 0.18;
    static constexpr double shadowRadius = 12;
    static constexpr double shadowOffsetY = 4;

    static constexpr double tileSide() { return imageSide + 2 * padding; }
    static constexpr double viewfinderSide() { return tileSide() + 2 * viewfinderOutset; }
};

// The top-left corner mark in `rect`: up the left edge, round a 10-point corner,
// along the top edge, 2 inside the rectangle. The quarter arc is a cubic Bezier.
struct QRViewfinderCorner {
    static constexpr double side = 28;
    static constexpr double lineWidth = 4;
    static TessalyPath path(const DrawingRect& rect);
};

} // namespace quandrel

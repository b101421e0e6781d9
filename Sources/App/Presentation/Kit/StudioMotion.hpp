#pragma once

// The studio's three motion pieces: the backdrop's drifting band of light, the
// breathing pulse over a control, and the staggered entrance of the task cards.

#include "App/Presentation/Kit/CardLayouts.hpp"
#include "App/Presentation/Kit/StudioStyle.hpp"

#include <array>
#include <optional>

namespace quandrel {

// A cubic Bezier timing curve of a duration in seconds, starting after a delay.
struct TimingCurve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    double duration = 0;
    double delay = 0;
    bool repeatsAutoreversing = false;

    static constexpr TimingCurve easeInOut(double duration) {
        return {0.42, 0, 0.58, 1, duration, 0, false};
    }
    static constexpr TimingCurve easeOut(double duration) { return {0, 0, 0.58, 1, duration, 0, false}; }
    bool operator==(const TimingCurve&) const = default;
};

struct StudioBackdrop {
    static constexpr double driftOffset = 70;
    static constexpr double driftDuration = 14;
    static constexpr TessalyColor bandColor = TessalyColor::tessalyHex(0x8FC7B1);

    bool animate = false;
    bool reduceMotion = false;
    bool increasedContrast = false;

    bool motionAllowed() const { return animate && !reduceMotion && !increasedContrast; }
    // Increased contrast leaves the plain canvas.
    bool showsBand() const { return !increasedContrast; }
    // The drift, back and forth for ever; none when motion is not allowed.
    std::optional<TimingCurve> driftAnimation() const;

    // At least 1200 x 1000 and 200 larger than the view on every side.
    static LayoutSize gradientSize(double viewWidth, double viewHeight);
    static double bandOffset(bool drifting) { return drifting ? driftOffset : -driftOffset; }
    // Where a drifting band is `seconds` after it left the left end: over to the right
    // end and back on the ease-in-out curve, `driftDuration` each way, for ever.
    static double driftOffsetAt(double seconds);
    // How often a drifting band moves: at its fastest some 4 points a step, too little
    // for a soft band to be seen stepping, and few enough frames that a screen left
    // alone costs next to nothing.
    static constexpr double driftStepSeconds = 0.25;

    struct Stop {
        double location = 0;
        double opacity = 0; // of `bandColor`
        bool operator==(const Stop&) const = default;
    };
    static constexpr std::array<Stop, 5> stops = {{{0, 0}, {0.24, 0}, {0.5, 52.0 / 255}, {0.76, 0}, {1, 0}}};

    // Which end the band is at: the motion rule from the moment it is shown, still
    // at the left end once it is gone.
    struct State {
        bool drifting = false;
        void appear(const StudioBackdrop& backdrop) { drifting = backdrop.motionAllowed(); }
        void motionAllowedChanged(bool allowed) { drifting = allowed; }
        void disappear() { drifting = false; }
    };
};

struct StudioPulse {
    static constexpr double cornerRadius = 12;
    static constexpr double ringWidth = 2;

    bool active = false;
    bool reduceMotion = false;

    // Both overlays (glow and ring) are there only while active.
    bool showsOverlays() const { return active; }
    // The glow's mint opacity in the phase `on`.
    double glowOpacity(bool on) const;
    std::optional<TimingCurve> breathAnimation() const;
};

struct StudioEntrance {
    static constexpr double rise = 32;
    static constexpr double stagger = 0.09;

    int index = 0;
    bool hidden = false;

    double opacity() const { return hidden ? 0 : 1; }
    double offsetY() const { return hidden ? rise : 0; }
    double delay() const { return index * stagger; }
    TimingCurve fade() const { return {0, 0, 0.58, 1, 0.56, delay(), false}; }
    TimingCurve slide() const { return {0.215, 0.61, 0.355, 1, 0.7, delay(), false}; }
};

} // namespace quandrel

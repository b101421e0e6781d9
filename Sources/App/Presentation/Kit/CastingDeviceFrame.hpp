#pragma once

// How the device casting window frames a peer's picture: the bezel's thickness and
// corners, the picture's insets, the place of the drawn camera decoration for a
// rotated device, the window's fit to a new picture aspect and the aspect-keeping
// resize. Pure functions of one input value; the window only applies the answers.
//
// Frames and visible areas are in root-window coordinates: origin at the top-left,
// y growing downwards.

#include <cstdint>
#include <optional>
#include <vector>

namespace quandrel {

struct MacCastingSize {
    double width = 0;
    double height = 0;
    bool operator==(const MacCastingSize&) const = default;
};

struct MacCastingRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const MacCastingRect&) const = default;
};

// The bezel look last applied; a new look is computed only when this changes.
struct MacCastingAppliedChrome {
    bool device = false;
    bool fullscreen = false;
    int rotation = 0;
    bool operator==(const MacCastingAppliedChrome&) const = default;
};

// The casting window's state that the frame rules read.
struct MacCastingFrameState {
    MacCastingSize frameSize{1280, 720}; // pixels of the shown picture
    bool hasContentGeometry = false;     // the picture came from a content rectangle that fits
    bool fullscreen = false;
    bool screenSource = false; // the peer's screen, not its camera
    bool tablet = false;
    bool phone = false;
    bool apple = false;
    std::optional<std::int64_t> hardwareRotationDegrees;
    std::optional<MacCastingAppliedChrome> appliedChrome;
    std::optional<double> fittedAspect;

    bool operator==(const MacCastingFrameState&) const = default;
};

enum class MacCastingDecorationSide { top, trailing, bottom, leading };

struct MacCastingShellInsets {
    double edge = 0;     // bezel thickness on each side
    double side = 0;     // horizontal chrome around the picture, both sides together
    double vertical = 0; // vertical chrome, the dock under the bezel included
    bool operator==(const MacCastingShellInsets&) const = default;
};

// Constants of the picture's constraints against the bezel: leading and top
// positive, trailing and bottom negative.
struct MacCastingPictureInsets {
    double leading = 0;
    double trailing = 0;
    double top = 0;
    double bottom = 0;
    bool operator==(const MacCastingPictureInsets&) const = default;
};

// The decoration view's place: pinned to `edge` of the bezel and to both edges
// across it, `thickness` wide (leading, trailing) or high (top, bottom).
struct MacCastingDecorationRail {
    MacCastingDecorationSide edge = MacCastingDecorationSide::top;
    double thickness = 0;
    bool operator==(const MacCastingDecorationRail&) const = default;
};

struct MacCastingBezelLook {
    bool decorationShown = false;                           // hide the decoration view otherwise
    std::optional<MacCastingDecorationSide> decorationSide; // set when shown
    double borderWidth = 0;
    double cornerRadius = 0;
    double pictureCornerRadius = 0;
    MacCastingPictureInsets pictureInsets;
    // Applied to the decoration view when the window has one (a camera of a phone
    // or tablet), whether it is shown or not.
    int decorationAngle = 0;
    MacCastingDecorationRail rail;
    MacCastingAppliedChrome appliedChrome; // to store once applied

    bool operator==(const MacCastingBezelLook&) const = default;
};

// What the fit rule needs to know of the window.
struct MacCastingWindowFacts {
    bool miniaturized = false;
    bool zoomed = false;
    MacCastingRect frame;
};

struct MacCastingWindowFit {
    MacCastingRect frame; // the window's new frame
    double fittedAspect = 0;
    bool operator==(const MacCastingWindowFit&) const = default;
};

namespace MacCastingDeviceFrame {

inline constexpr double hardwareRail = 32;
inline constexpr double dockHeight = 32;
inline constexpr MacCastingSize windowMinimumSize{160, 160};
inline constexpr MacCastingRect fallbackVisibleArea{0, 0, 1200, 900};

int rotation(const MacCastingFrameState& state);
bool deviceLook(const MacCastingFrameState& state);
bool decorationShown(const MacCastingFrameState& state);
MacCastingDecorationSide decorationSide(int rotation);

MacCastingShellInsets shellInsets(const MacCastingFrameState& state);

// Nothing without a positive frame size or when the look equals `appliedChrome`.
std::optional<MacCastingBezelLook> bezelLook(const MacCastingFrameState& state);

// Whether a newly shown frame should refit the window: a picture without content
// geometry keeps the size it was first fitted to.
bool fitsAfterFrame(const MacCastingFrameState& state);

// The window's new frame and the aspect it was fitted to, or nothing when the
// window is left as it is.
std::optional<MacCastingWindowFit> fitContentWindow(const MacCastingFrameState& state,
                                                    const MacCastingWindowFacts& window,
                                                    const MacCastingRect& visibleArea);

// The size a user's resize gets: the picture's aspect kept, never below the
// window's minimum and never past the visible area.
MacCastingSize resize(const MacCastingFrameState& state, const MacCastingRect& currentFrame,
                      const MacCastingSize& proposedSize, const MacCastingSize& minimumSize,
                      const MacCastingRect& visibleArea);

// The visible area of the window's screen, else of the primary screen, else the
// fallback; an empty area counts as none.
MacCastingRect visibleArea(const std::optional<MacCastingRect>& windowScreen,
                           const std::optional<MacCastingRect>& primaryScreen);

} // namespace MacCastingDeviceFrame

// Colours are opaque sRGB.
struct MacCastingColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const MacCastingColor&) const = default;
};

enum class MacCastingHardwareElement { housing, lens, speaker };
enum class MacCastingShapeKind { roundedRectangle, oval };

struct MacCastingHardwareShape {
    MacCastingHardwareElement element = MacCastingHardwareElement::housing;
    MacCastingShapeKind kind = MacCastingShapeKind::oval;
    MacCastingRect rect;     // centred coordinates, before the turn
    double cornerRadius = 0; // rounded rectangles only
    std::optional<MacCastingColor> fill;
    std::optional<MacCastingColor> stroke;
    double lineWidth = 0;
    bool operator==(const MacCastingHardwareShape&) const = default;
};

// Shapes in painting order, about the centre of the view, turned clockwise by
// `rotationDegrees` (y down).
struct MacCastingHardwareDrawing {
    double rotationDegrees = 0;
    std::vector<MacCastingHardwareShape> shapes;

    // Where a point of the shapes lands after the turn, relative to the centre.
    struct Point {
        double x = 0;
        double y = 0;
    };
    Point map(double x, double y) const;

    bool operator==(const MacCastingHardwareDrawing&) const = default;
};

// The drawn camera cut-out of a phone (a notch for an Apple phone) or tablet. It
// takes no clicks: they reach the bezel, which drags the window.
struct MacCastingHardwareView {
    bool notch = false; // a phone of an Apple platform
    bool tablet = false;
    int angle = 0; // degrees, the bezel look's rotation

    MacCastingHardwareDrawing drawing() const { return drawing(notch, tablet, angle); }
    static MacCastingHardwareDrawing drawing(bool notch, bool tablet, int angle);

    bool operator==(const MacCastingHardwareView&) const = default;
};

} // namespace quandrel

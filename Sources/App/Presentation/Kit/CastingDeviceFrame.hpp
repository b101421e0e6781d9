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

struct CastingSize {
    double width = 0;
    double height = 0;
    bool operator==(const CastingSize&) const = default;
};

struct CastingRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const CastingRect&) const = default;
};

// The bezel look last applied; a new look is computed only when this changes.
struct CastingAppliedChrome {
    bool device = false;
    bool fullscreen = false;
    int rotation = 0;
    bool operator==(const CastingAppliedChrome&) const = default;
};

// The casting window's state that the frame rules read.
struct CastingFrameState {
    CastingSize frameSize{1280, 720}; // pixels of the shown picture
    bool hasContentGeometry = false;     // the picture came from a content rectangle that fits
    bool fullscreen = false;
    bool screenSource = false; // the peer's screen, not its camera
    bool tablet = false;
    bool phone = false;
    bool apple = false;
    std::optional<std::int64_t> hardwareRotationDegrees;
    std::optional<CastingAppliedChrome> appliedChrome;
    std::optional<double> fittedAspect;

    bool operator==(const CastingFrameState&) const = default;
};

enum class CastingDecorationSide { top, trailing, bottom, leading };

struct CastingShellInsets {
    double edge = 0;     // bezel thickness on each side
    double side = 0;     // horizontal chrome around the picture, both sides together
    double vertical = 0; // vertical chrome, the dock under the bezel included
    bool operator==(const CastingShellInsets&) const = default;
};

// Constants of the picture's constraints against the bezel: leading and top
// positive, trailing and bottom negative.
struct CastingPictureInsets {
    double leading = 0;
    double trailing = 0;
    double top = 0;
    double bottom = 0;
    bool operator==(const CastingPictureInsets&) const = default;
};

// The decoration view's place: pinned to `edge` of the bezel and to both edges
// across it, `thickness` wide (leading, trailing) or high (top, bottom).
struct CastingDecorationRail {
    CastingDecorationSide edge = CastingDecorationSide::top;
    double thickness = 0;
    bool operator==(const CastingDecorationRail&) const = default;
};

struct CastingBezelLook {
    bool decorationShown = false;                           // hide the decoration view otherwise
    std::optional<CastingDecorationSide> decorationSide; // set when shown
    double borderWidth = 0;
    double cornerRadius = 0;
    double pictureCornerRadius = 0;
    CastingPictureInsets pictureInsets;
    // Applied to the decoration view when the window has one (a camera of a phone
    // or tablet), whether it is shown or not.
    int decorationAngle = 0;
    CastingDecorationRail rail;
    CastingAppliedChrome appliedChrome; // to store once applied

    bool operator==(const CastingBezelLook&) const = default;
};

// What the fit rule needs to know of the window.
struct CastingWindowFacts {
    bool miniaturized = false;
    bool zoomed = false;
    CastingRect frame;
};

struct CastingWindowFit {
    CastingRect frame; // the window's new frame
    double fittedAspect = 0;
    bool operator==(const CastingWindowFit&) const = default;
};

namespace CastingDeviceFrame {

inline constexpr double hardwareRail = 32;
inline constexpr double dockHeight = 32;
inline constexpr CastingSize windowMinimumSize{160, 160};
inline constexpr CastingRect fallbackVisibleArea{0, 0, 1200, 900};

int rotation(const CastingFrameState& state);
bool deviceLook(const CastingFrameState& state);
bool decorationShown(const CastingFrameState& state);
CastingDecorationSide decorationSide(int rotation);

CastingShellInsets shellInsets(const CastingFrameState& state);

// Nothing without a positive frame size or when the look equals `appliedChrome`.
std::optional<CastingBezelLook> bezelLook(const CastingFrameState& state);

// Whether a newly shown frame should refit the window: a picture without content
// geometry keeps the size it was first fitted to.
bool fitsAfterFrame(const CastingFrameState& state);

// The window's new frame and the aspect it was fitted to, or nothing when the
// window is left as it is.
std::optional<CastingWindowFit> fitContentWindow(const CastingFrameState& state,
                                                    const CastingWindowFacts& window,
                                                    const CastingRect& visibleArea);

// The size a user's resize gets: the picture's aspect kept, never below the
// window's minimum and never past the visible area.
CastingSize resize(const CastingFrameState& state, const CastingRect& currentFrame,
                      const CastingSize& proposedSize, const CastingSize& minimumSize,
                      const CastingRect& visibleArea);

// The visible area of the window's screen, else of the primary screen, else the
// fallback; an empty area counts as none.
CastingRect visibleArea(const std::optional<CastingRect>& windowScreen,
                           const std::optional<CastingRect>& primaryScreen);

} // namespace CastingDeviceFrame

// Colours are opaque sRGB.
struct CastingColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const CastingColor&) const = default;
};

enum class CastingHardwareElement { housing, lens, speaker };
enum class CastingShapeKind { roundedRectangle, oval };

struct CastingHardwareShape {
    CastingHardwareElement element = CastingHardwareElement::housing;
    CastingShapeKind kind = CastingShapeKind::oval;
    CastingRect rect;     // centred coordinates, before the turn
    double cornerRadius = 0; // rounded rectangles only
    std::optional<CastingColor> fill;
    std::optional<CastingColor> stroke;
    double lineWidth = 0;
    bool operator==(const CastingHardwareShape&) const = default;
};

// Shapes in painting order, about the centre of the view, turned clockwise by
// `rotationDegrees` (y down).
struct CastingHardwareDrawing {
    double rotationDegrees = 0;
    std::vector<CastingHardwareShape> shapes;

    // Where a point of the shapes lands after the turn, relative to the centre.
    struct Point {
        double x = 0;
        double y = 0;
    };
    Point map(double x, double y) const;

    bool operator==(const CastingHardwareDrawing&) const = default;
};

// The drawn camera cut-out of a phone (a notch for an Apple phone) or tablet. It
// takes no clicks: they reach the bezel, which drags the window.
struct CastingHardwareView {
    bool notch = false; // a phone of an Apple platform
    bool tablet = false;
    int angle = 0; // degrees, the bezel look's rotation

    CastingHardwareDrawing drawing() const { return drawing(notch, tablet, angle); }
    static CastingHardwareDrawing drawing(bool notch, bool tablet, int angle);

    bool operator==(const CastingHardwareView&) const = default;
};

} // namespace quandrel

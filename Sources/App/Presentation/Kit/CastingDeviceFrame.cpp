#include "App/Presentation/Kit/CastingDeviceFrame.hpp"

#include "Core/Camera/CameraHardwareRotation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quandrel {

namespace CastingDeviceFrame {

namespace {

constexpr double smallestPicture = 80;
constexpr double screenMargin = 40;
constexpr double largestPictureWidth = 1100;
constexpr double largestPictureHeight = 850;
constexpr double aspectTolerance = 0.02;

bool hasPositiveSize(const CastingSize& size) {
    return size.width > 0 && size.height > 0;
}

double edge(const CastingFrameState& state) {
    if (state.fullscreen) {
        return 0;
    }
    if (deviceLook(state)) {
        return state.phone ? 8 : state.tablet ? 10 : 6;
    }
    return 4;
}

struct BezelShape {
    double borderWidth;
    double cornerRadius;
};

BezelShape bezelShape(const CastingFrameState& state) {
    if (state.fullscreen) {
        return {0, 0};
    }
    if (!deviceLook(state)) {
        return {1, 8};
    }
    if (state.tablet) {
        return {3, 24};
    }
    if (state.phone) {
        return {2, state.apple ? 32.0 : 26.0};
    }
    return {1, 12};
}

} // namespace

int rotation(const CastingFrameState& state) {
    return static_cast<int>(CameraHardwareRotation::resolve(static_cast<std::int64_t>(state.frameSize.width),
                                                            static_cast<std::int64_t>(state.frameSize.height),
                                                            state.hardwareRotationDegrees));
}

bool deviceLook(const CastingFrameState& state) {
    return state.hasContentGeometry && !state.fullscreen;
}

bool decorationShown(const CastingFrameState& state) {
    return deviceLook(state) && !state.screenSource && (state.phone || state.tablet);
}

CastingDecorationSide decorationSide(int rotation) {
    switch (rotation) {
    case 90:
        return CastingDecorationSide::trailing;
    case 180:
        return CastingDecorationSide::bottom;
    case 270:
        return CastingDecorationSide::leading;
    default:
        return CastingDecorationSide::top;
    }
}

CastingShellInsets shellInsets(const CastingFrameState& state) {
    const double e = edge(state);
    const bool shown = decorationShown(state);
    const int turn = rotation(state);
    const bool sideways = turn == 90 || turn == 270;
    const double sideRail = shown && sideways ? hardwareRail : 0;
    const double verticalRail = shown && !sideways ? hardwareRail : 0;
    return {e, 2 * e + sideRail, 2 * e + dockHeight + verticalRail};
}

std::optional<CastingBezelLook> bezelLook(const CastingFrameState& state) {
    if (!hasPositiveSize(state.frameSize)) {
        return std::nullopt;
    }
    const int turn = rotation(state);
    const CastingAppliedChrome chrome{deviceLook(state), state.fullscreen, turn};
    if (state.appliedChrome == chrome) {
        return std::nullopt;
    }

    CastingBezelLook look;
    look.decorationShown = decorationShown(state);
    const CastingDecorationSide side = decorationSide(turn);
    if (look.decorationShown) {
        look.decorationSide = side;
    }
    const BezelShape shape = bezelShape(state);
    const double e = edge(state);
    look.borderWidth = shape.borderWidth;
    look.cornerRadius = shape.cornerRadius;
    look.pictureCornerRadius = std::max(0.0, shape.cornerRadius - e);

    auto inset = [&](CastingDecorationSide which) {
        return look.decorationSide == which ? e + hardwareRail : e;
    };
    look.pictureInsets = {inset(CastingDecorationSide::leading),
                          -inset(CastingDecorationSide::trailing), inset(CastingDecorationSide::top),
                          -inset(CastingDecorationSide::bottom)};
    look.decorationAngle = turn;
    look.rail = {side, hardwareRail};
    look.appliedChrome = chrome;
    return look;
}

bool fitsAfterFrame(const CastingFrameState& state) {
    return state.hasContentGeometry || !state.fittedAspect;
}

std::optional<CastingWindowFit> fitContentWindow(const CastingFrameState& state,
                                                    const CastingWindowFacts& window,
                                                    const CastingRect& visible) {
    if (state.fullscreen || window.miniaturized || window.zoomed || !hasPositiveSize(state.frameSize)) {
        return std::nullopt;
    }
    const double aspect = state.frameSize.width / state.frameSize.height;
    if (state.fittedAspect && std::abs(aspect / *state.fittedAspect - 1) <= aspectTolerance) {
        return std::nullopt;
    }

    const CastingShellInsets insets = shellInsets(state);
    const double largestWidth =
        std::max(smallestPicture, std::min(visible.width - screenMargin, largestPictureWidth) - insets.side);
    const double largestHeight = std::max(
        smallestPicture, std::min(visible.height - screenMargin, largestPictureHeight) - insets.vertical);
    const double pictureHeight = std::min(largestWidth / aspect, largestHeight);

    CastingRect frame;
    frame.width = insets.side + aspect * pictureHeight;
    frame.height = insets.vertical + pictureHeight;
    // The top edge stays where it was (y grows downwards), then the window is
    // pulled inside the visible area.
    frame.x = std::max(visible.x, std::min(visible.x + visible.width - frame.width, window.frame.x));
    frame.y = std::max(visible.y, std::min(visible.y + visible.height - frame.height, window.frame.y));
    return CastingWindowFit{frame, aspect};
}

CastingSize resize(const CastingFrameState& state, const CastingRect& currentFrame,
                      const CastingSize& proposedSize, const CastingSize& minimumSize,
                      const CastingRect& visible) {
    if (state.fullscreen || state.frameSize.width <= 0) {
        return proposedSize;
    }
    const double aspect = state.frameSize.width / std::max(state.frameSize.height, 1.0);
    const CastingShellInsets insets = shellInsets(state);
    const double minimumPicture = std::max(
        {smallestPicture, (minimumSize.width - insets.side) / aspect, minimumSize.height - insets.vertical});

    const double widthChange = std::abs(proposedSize.width - currentFrame.width);
    const double heightChange = std::abs(proposedSize.height - currentFrame.height);
    double pictureHeight = widthChange >= heightChange ? (proposedSize.width - insets.side) / aspect
                                                       : proposedSize.height - insets.vertical;
    pictureHeight = std::max(pictureHeight, minimumPicture);
    // The aspect comes from a rectangle the peer chooses: a sliver would make the
    // minimum alone many screens long. The window stays inside the visible area
    // and keeps its own minimum, letterboxing the picture.
    const double largestPicture =
        std::min(visible.height - insets.vertical, (visible.width - insets.side) / aspect);
    pictureHeight = std::max(0.0, std::min(pictureHeight, largestPicture));

    return {std::max(minimumSize.width, insets.side + aspect * pictureHeight),
            std::max(minimumSize.height, insets.vertical + pictureHeight)};
}

CastingRect visibleArea(const std::optional<CastingRect>& windowScreen,
                           const std::optional<CastingRect>& primaryScreen) {
    for (const auto& area : {windowScreen, primaryScreen}) {
        if (area && area->width > 0 && area->height > 0) {
            return *area;
        }
    }
    return fallbackVisibleArea;
}

} // namespace CastingDeviceFrame

CastingHardwareDrawing::Point CastingHardwareDrawing::map(double x, double y) const {
    const double radians = rotationDegrees * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {x * c - y * s, x * s + y * c};
}

CastingHardwareDrawing CastingHardwareView::drawing(bool notch, bool tablet, int angle) {
    constexpr CastingColor housingFill{0.1, 0.1, 0.1};
    constexpr CastingColor housingStroke{0.28, 0.28, 0.28};
    constexpr CastingColor lensFill{0.09, 0.2, 0.3};
    constexpr CastingColor darkGrey{1.0 / 3, 1.0 / 3, 1.0 / 3};
    using Element = CastingHardwareElement;
    using Kind = CastingShapeKind;

    CastingHardwareDrawing result;
    result.rotationDegrees = angle;
    if (notch) {
        result.shapes.push_back(
            {Element::housing, Kind::roundedRectangle, {-40, -9, 80, 18}, 9, housingFill, housingStroke, 1});
    } else {
        const double size = tablet ? 14 : 16;
        result.shapes.push_back({Element::housing,
                                 Kind::oval,
                                 {-size / 2, -size / 2, size, size},
                                 0,
                                 housingFill,
                                 housingStroke,
                                 1});
    }
    result.shapes.push_back({Element::lens, Kind::oval, {notch ? 20.0 : -3.0, -3, 6, 6}, 0, lensFill, {}, 0});
    if (notch) {
        result.shapes.push_back(
            {Element::speaker, Kind::roundedRectangle, {-23, -1.5, 30, 3}, 1.5, darkGrey, {}, 0});
    }
    return result;
}

} // namespace quandrel

#include "QuandrelMacApp/Presentation/Kit/MacCastingDeviceFrame.hpp"

#include "QuandrelApple/Camera/CameraHardwareRotation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quandrel {

namespace MacCastingDeviceFrame {

namespace {

constexpr double smallestPicture = 80;
constexpr double screenMargin = 40;
constexpr double largestPictureWidth = 1100;
constexpr double largestPictureHeight = 850;
constexpr double aspectTolerance = 0.02;

bool hasPositiveSize(const MacCastingSize& size) {
    return size.width > 0 && size.height > 0;
}

double edge(const MacCastingFrameState& state) {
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

BezelShape bezelShape(const MacCastingFrameState& state) {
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

int rotation(const MacCastingFrameState& state) {
    return static_cast<int>(CameraHardwareRotation::resolve(static_cast<std::int64_t>(state.frameSize.width),
                                                            static_cast<std::int64_t>(state.frameSize.height),
                                                            state.hardwareRotationDegrees));
}

bool deviceLook(const MacCastingFrameState& state) {
    return state.hasContentGeometry && !state.fullscreen;
}

bool decorationShown(const MacCastingFrameState& state) {
    return deviceLook(state) && !state.screenSource && (state.phone || state.tablet);
}

MacCastingDecorationSide decorationSide(int rotation) {
    switch (rotation) {
    case 90:
        return MacCastingDecorationSide::trailing;
    case 180:
        return MacCastingDecorationSide::bottom;
    case 270:
        return MacCastingDecorationSide::leading;
    default:
        return MacCastingDecorationSide::top;
    }
}

MacCastingShellInsets shellInsets(const MacCastingFrameState& state) {
    const double e = edge(state);
    const bool shown = decorationShown(state);
    const int turn = rotation(state);
    const bool sideways = turn == 90 || turn == 270;
    const double sideRail = shown && sideways ? hardwareRail : 0;
    const double verticalRail = shown && !sideways ? hardwareRail : 0;
    return {e, 2 * e + sideRail, 2 * e + dockHeight + verticalRail};
}

std::optional<MacCastingBezelLook> bezelLook(const MacCastingFrameState& state) {
    if (!hasPositiveSize(state.frameSize)) {
        return std::nullopt;
    }
    const int turn = rotation(state);
    const MacCastingAppliedChrome chrome{deviceLook(state), state.fullscreen, turn};
    if (state.appliedChrome == chrome) {
        return std::nullopt;
    }

    MacCastingBezelLook look;
    look.decorationShown = decorationShown(state);
    const MacCastingDecorationSide side = decorationSide(turn);
    if (look.decorationShown) {
        look.decorationSide = side;
    }
    const BezelShape shape = bezelShape(state);
    const double e = edge(state);
    look.borderWidth = shape.borderWidth;
    look.cornerRadius = shape.cornerRadius;
    look.pictureCornerRadius = std::max(0.0, shape.cornerRadius - e);

    auto inset = [&](MacCastingDecorationSide which) {
        return look.decorationSide == which ? e + hardwareRail : e;
    };
    look.pictureInsets = {inset(MacCastingDecorationSide::leading),
                          -inset(MacCastingDecorationSide::trailing), inset(MacCastingDecorationSide::top),
                          -inset(MacCastingDecorationSide::bottom)};
    look.decorationAngle = turn;
    look.rail = {side, hardwareRail};
    look.appliedChrome = chrome;
    return look;
}

bool fitsAfterFrame(const MacCastingFrameState& state) {
    return state.hasContentGeometry || !state.fittedAspect;
}

std::optional<MacCastingWindowFit> fitContentWindow(const MacCastingFrameState& state,
                                                    const MacCastingWindowFacts& window,
                                                    const MacCastingRect& visible) {
    if (state.fullscreen || window.miniaturized || window.zoomed || !hasPositiveSize(state.frameSize)) {
        return std::nullopt;
    }
    const double aspect = state.frameSize.width / state.frameSize.height;
    if (state.fittedAspect && std::abs(aspect / *state.fittedAspect - 1) <= aspectTolerance) {
        return std::nullopt;
    }

    const MacCastingShellInsets insets = shellInsets(state);
    const double largestWidth =
        std::max(smallestPicture, std::min(visible.width - screenMargin, largestPictureWidth) - insets.side);
    const double largestHeight = std::max(
        smallestPicture, std::min(visible.height - screenMargin, largestPictureHeight) - insets.vertical);
    const double pictureHeight = std::min(largestWidth / aspect, largestHeight);

    MacCastingRect frame;
    frame.width = insets.side + aspect * pictureHeight;
    frame.height = insets.vertical + pictureHeight;
    // The top edge stays where it was (y grows downwards), then the window is
    // pulled inside the visible area.
    frame.x = std::max(visible.x, std::min(visible.x + visible.width - frame.width, window.frame.x));
    frame.y = std::max(visible.y, std::min(visible.y + visible.height - frame.height, window.frame.y));
    return MacCastingWindowFit{frame, aspect};
}

MacCastingSize resize(const MacCastingFrameState& state, const MacCastingRect& currentFrame,
                      const MacCastingSize& proposedSize, const MacCastingSize& minimumSize,
                      const MacCastingRect& visible) {
    if (state.fullscreen || state.frameSize.width <= 0) {
        return proposedSize;
    }
    const double aspect = state.frameSize.width / std::max(state.frameSize.height, 1.0);
    const MacCastingShellInsets insets = shellInsets(state);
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

MacCastingRect visibleArea(const std::optional<MacCastingRect>& windowScreen,
                           const std::optional<MacCastingRect>& primaryScreen) {
    for (const auto& area : {windowScreen, primaryScreen}) {
        if (area && area->width > 0 && area->height > 0) {
            return *area;
        }
    }
    return fallbackVisibleArea;
}

} // namespace MacCastingDeviceFrame

MacCastingHardwareDrawing::Point MacCastingHardwareDrawing::map(double x, double y) const {
    const double radians = rotationDegrees * std::numbers::pi / 180;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return {x * c - y * s, x * s + y * c};
}

MacCastingHardwareDrawing MacCastingHardwareView::drawing(bool notch, bool tablet, int angle) {
    constexpr MacCastingColor housingFill{0.1, 0.1, 0.1};
    constexpr MacCastingColor housingStroke{0.28, 0.28, 0.28};
    constexpr MacCastingColor lensFill{0.09, 0.2, 0.3};
    constexpr MacCastingColor darkGrey{1.0 / 3, 1.0 / 3, 1.0 / 3};
    using Element = MacCastingHardwareElement;
    using Kind = MacCastingShapeKind;

    MacCastingHardwareDrawing result;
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

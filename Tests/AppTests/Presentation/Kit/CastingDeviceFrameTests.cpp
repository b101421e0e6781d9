#include "App/Presentation/Kit/CastingDeviceFrame.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quandrel {
namespace casting_device_frame_tests {
namespace {

namespace Frame = CastingDeviceFrame;
using Side = CastingDecorationSide;

// The camera of an Apple phone, 1920 x 1080 after cropping to a fitting content
// rectangle without a rotation of its own.
CastingFrameState phoneCamera() {
    CastingFrameState state;
    state.frameSize = {1920, 1080};
    state.hasContentGeometry = true;
    state.phone = true;
    state.apple = true;
    return state;
}

TEST(CastingDeviceFrame, BezelLooks) {
    CastingFrameState noRect = phoneCamera();
    noRect.hasContentGeometry = false;
    CastingFrameState tabletScreen = phoneCamera();
    tabletScreen.phone = false;
    tabletScreen.tablet = true;
    tabletScreen.screenSource = true;
    CastingFrameState otherPhone = phoneCamera();
    otherPhone.apple = false;
    CastingFrameState otherDevice = phoneCamera();
    otherDevice.phone = false;
    CastingFrameState fullscreen = phoneCamera();
    fullscreen.fullscreen = true;

    const struct {
        const char* name;
        CastingFrameState state;
        CastingShellInsets insets;
        double border, radius, pictureRadius;
        std::optional<Side> decoration;
        CastingPictureInsets pictureInsets;
    } cases[] = {
        {"apple phone", phoneCamera(), {8, 48, 48}, 2, 32, 24, Side::leading, {40, -8, 8, -8}},
        {"no content rectangle", noRect, {4, 8, 40}, 1, 8, 4, std::nullopt, {4, -4, 4, -4}},
        {"tablet screen", tabletScreen, {10, 20, 52}, 3, 24, 14, std::nullopt, {10, -10, 10, -10}},
        {"other phone", otherPhone, {8, 48, 48}, 2, 26, 18, Side::leading, {40, -8, 8, -8}},
        {"neither phone nor tablet", otherDevice, {6, 12, 44}, 1, 12, 6, std::nullopt, {6, -6, 6, -6}},
        {"full screen", fullscreen, {0, 0, 32}, 0, 0, 0, std::nullopt, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Frame::rotation(c.state), 270);
        EXPECT_EQ(Frame::shellInsets(c.state), c.insets);
        const auto look = Frame::bezelLook(c.state);
        ASSERT_TRUE(look.has_value());
        EXPECT_EQ(look->borderWidth, c.border);
        EXPECT_EQ(look->cornerRadius, c.radius);
        EXPECT_EQ(look->pictureCornerRadius, c.pictureRadius);
        EXPECT_EQ(look->decorationShown, c.decoration.has_value());
        EXPECT_EQ(look->decorationSide, c.decoration);
        EXPECT_EQ(look->pictureInsets, c.pictureInsets);
        EXPECT_EQ(look->decorationAngle, 270);
        EXPECT_EQ(look->rail, (CastingDecorationRail{Side::leading, 32}));
        EXPECT_EQ(look->appliedChrome,
                  (CastingAppliedChrome{Frame::deviceLook(c.state), c.state.fullscreen, 270}));
    }
}

TEST(CastingDeviceFrame, RotationPlacesTheRail) {
    const struct {
        CastingSize frame;
        std::optional<std::int64_t> angle;
        int rotation;
        Side side;
        CastingShellInsets insets;
        CastingPictureInsets pictureInsets;
    } cases[] = {
        {{1920, 1080}, 90, 90, Side::trailing, {8, 48, 48}, {8, -40, 8, -8}},
        {{1920, 1080}, 180, 180, Side::bottom, {8, 16, 80}, {8, -8, 8, -40}},
        {{1920, 1080}, 0, 0, Side::top, {8, 16, 80}, {8, -8, 40, -8}},
        {{1920, 1080}, 270, 270, Side::leading, {8, 48, 48}, {40, -8, 8, -8}},
        {{1920, 1080}, 45, 270, Side::leading, {8, 48, 48}, {40, -8, 8, -8}},
        {{1080, 1920}, 45, 0, Side::top, {8, 16, 80}, {8, -8, 40, -8}},
        {{1080, 1080}, std::nullopt, 0, Side::top, {8, 16, 80}, {8, -8, 40, -8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame.width) + " " + std::to_string(c.angle.value_or(-1)));
        CastingFrameState state = phoneCamera();
        state.frameSize = c.frame;
        state.hardwareRotationDegrees = c.angle;
        EXPECT_EQ(Frame::shellInsets(state), c.insets);
        const auto look = Frame::bezelLook(state);
        ASSERT_TRUE(look.has_value());
        EXPECT_EQ(look->decorationAngle, c.rotation);
        EXPECT_EQ(look->decorationSide, c.side);
        EXPECT_EQ(look->rail, (CastingDecorationRail{c.side, 32}));
        EXPECT_EQ(look->pictureInsets, c.pictureInsets);
    }
}

TEST(CastingDeviceFrame, BezelLookSkippedWhenAppliedOrWithoutFrame) {
    CastingFrameState state = phoneCamera();
    const auto look = Frame::bezelLook(state);
    ASSERT_TRUE(look.has_value());
    state.appliedChrome = look->appliedChrome;
    EXPECT_FALSE(Frame::bezelLook(state).has_value());

    state.hardwareRotationDegrees = 90; // a new rotation is a new look
    EXPECT_TRUE(Frame::bezelLook(state).has_value());
    state.hardwareRotationDegrees.reset();
    state.fullscreen = true;
    EXPECT_TRUE(Frame::bezelLook(state).has_value());

    for (CastingSize size : {CastingSize{0, 1080}, CastingSize{1920, 0}, CastingSize{-1, -1}}) {
        CastingFrameState empty = phoneCamera();
        empty.frameSize = size;
        EXPECT_FALSE(Frame::bezelLook(empty).has_value());
    }
}

TEST(CastingDeviceFrame, FitRefitsOnlyForANewAspect) {
    const CastingWindowFacts window{false, false, {100, 50, 440, 650}};
    const CastingRect visible{0, 0, 1440, 900};
    CastingFrameState state = phoneCamera();
    const double aspect = 1920.0 / 1080;

    state.fittedAspect = aspect / 1.015;
    EXPECT_FALSE(Frame::fitContentWindow(state, window, visible).has_value());
    state.fittedAspect = aspect * 1.015;
    EXPECT_FALSE(Frame::fitContentWindow(state, window, visible).has_value());
    state.fittedAspect = aspect / 1.025;
    const auto fit = Frame::fitContentWindow(state, window, visible);
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->fittedAspect, aspect);

    // After a frame, a picture without content geometry keeps the size first fitted.
    EXPECT_TRUE(Frame::fitsAfterFrame(state));
    state.hasContentGeometry = false;
    EXPECT_FALSE(Frame::fitsAfterFrame(state));
    state.fittedAspect.reset();
    EXPECT_TRUE(Frame::fitsAfterFrame(state));
}

TEST(CastingDeviceFrame, FitSizesThePictureToTheVisibleArea) {
    const CastingRect visible{0, 0, 1440, 900};
    CastingFrameState portrait = phoneCamera();
    portrait.frameSize = {1080, 1920}; // rotation 0: rail on top
    const CastingShellInsets insets = Frame::shellInsets(portrait);
    ASSERT_EQ(insets, (CastingShellInsets{8, 16, 80}));

    auto fit = Frame::fitContentWindow(portrait, {false, false, {100, 50, 440, 650}}, visible);
    ASSERT_TRUE(fit.has_value());
    const double pictureHeight = 850 - insets.vertical;
    EXPECT_DOUBLE_EQ(fit->frame.height, insets.vertical + pictureHeight);
    EXPECT_DOUBLE_EQ(fit->frame.width, insets.side + 1080.0 / 1920 * pictureHeight);
    EXPECT_EQ(fit->frame.x, 100); // the top edge and the left edge stay
    EXPECT_EQ(fit->frame.y, 50);

    // Landscape: the width bound (1100 - side) decides.
    fit = Frame::fitContentWindow(phoneCamera(), {false, false, {100, 50, 440, 650}}, visible);
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->frame.width, 1100);
    EXPECT_DOUBLE_EQ(fit->frame.height, 48 + (1100 - 48) * 1080.0 / 1920);

    // A second monitor with a panel on top: the window is pulled inside.
    const CastingRect second{1920, 30, 1440, 870};
    fit = Frame::fitContentWindow(portrait, {false, false, {1800, 10, 440, 650}}, second);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->frame.x, 1920);
    EXPECT_EQ(fit->frame.y, 30);
    fit = Frame::fitContentWindow(portrait, {false, false, {3300, 800, 440, 650}}, second);
    ASSERT_TRUE(fit.has_value());
    EXPECT_DOUBLE_EQ(fit->frame.x + fit->frame.width, 1920 + 1440);
    EXPECT_DOUBLE_EQ(fit->frame.y + fit->frame.height, 30 + 870);
}

TEST(CastingDeviceFrame, FitLeavesFullScreenMiniaturisedAndZoomedWindows) {
    const CastingRect visible{0, 0, 1440, 900};
    const CastingRect frame{100, 50, 440, 650};
    CastingFrameState fullscreen = phoneCamera();
    fullscreen.fullscreen = true;
    CastingFrameState empty = phoneCamera();
    empty.frameSize = {0, 0};
    EXPECT_FALSE(Frame::fitContentWindow(fullscreen, {false, false, frame}, visible).has_value());
    EXPECT_FALSE(Frame::fitContentWindow(phoneCamera(), {true, false, frame}, visible).has_value());
    EXPECT_FALSE(Frame::fitContentWindow(phoneCamera(), {false, true, frame}, visible).has_value());
    EXPECT_FALSE(Frame::fitContentWindow(empty, {false, false, frame}, visible).has_value());
}

TEST(CastingDeviceFrame, VisibleAreaFallsBack) {
    const CastingRect window{1920, 0, 1280, 1000};
    const CastingRect primary{0, 30, 1920, 1050};
    EXPECT_EQ(Frame::visibleArea(window, primary), window);
    EXPECT_EQ(Frame::visibleArea(std::nullopt, primary), primary);
    EXPECT_EQ(Frame::visibleArea(CastingRect{0, 0, 0, 0}, primary), primary);
    EXPECT_EQ(Frame::visibleArea(std::nullopt, std::nullopt), (CastingRect{0, 0, 1200, 900}));
}

TEST(CastingDeviceFrame, ResizeKeepsTheAspect) {
    // A camera without content geometry: side 8, vertical 40, aspect 16:9.
    CastingFrameState state;
    state.frameSize = {1600, 900};
    const CastingRect current{0, 0, 8 + 640, 40 + 360};
    const CastingRect visible{0, 0, 1920, 1080};
    const CastingSize minimum = Frame::windowMinimumSize;
    const struct {
        const char* name;
        CastingSize proposed;
        CastingSize expected;
    } cases[] = {
        {"width changed more", {808, 410}, {808, 40 + 450}},
        {"height changed more", {660, 600}, {8 + 560 * 16.0 / 9, 600}},
        {"a tie follows the width", {700, 452}, {700, 40 + 692 * 9.0 / 16}},
        {"raised to the minimum", {100, 100}, {8 + 120 * 16.0 / 9, 160}},
        {"a shrinking drag", {400, 390}, {400, 40 + 392 * 9.0 / 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CastingSize size = Frame::resize(state, current, c.proposed, minimum, visible);
        EXPECT_DOUBLE_EQ(size.width, c.expected.width);
        EXPECT_DOUBLE_EQ(size.height, c.expected.height);
    }

    state.fullscreen = true;
    EXPECT_EQ(Frame::resize(state, current, {123, 45}, minimum, visible), (CastingSize{123, 45}));
}

TEST(CastingDeviceFrame, ResizeStaysInsideTheVisibleAreaForSliverPictures) {
    // A peer may pick any content rectangle that fits its picture; a sliver gives
    // an extreme aspect whose minimum alone would span many screens.
    const CastingRect visible{0, 30, 1440, 870};
    const CastingSize minimum = Frame::windowMinimumSize;
    const struct {
        const char* name;
        CastingSize frame;
        CastingSize proposed;
    } cases[] = {
        {"1 x 1080, a width drag", {1, 1080}, {170, 600}},
        {"1 x 1080, a height drag", {1, 1080}, {160, 700}},
        {"1920 x 1, a width drag", {1920, 1}, {600, 160}},
        {"1920 x 1, a height drag", {1920, 1}, {160, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CastingFrameState state = phoneCamera();
        state.frameSize = c.frame;
        const CastingSize size = Frame::resize(state, {100, 100, 160, 600}, c.proposed, minimum, visible);
        EXPECT_LE(size.width, visible.width);
        EXPECT_LE(size.height, visible.height);
        EXPECT_GE(size.width, minimum.width);
        EXPECT_GE(size.height, minimum.height);
    }

    // The picture fills the visible area along its long side.
    CastingFrameState tall = phoneCamera();
    tall.frameSize = {1, 1080};
    EXPECT_DOUBLE_EQ(Frame::resize(tall, {0, 0, 160, 600}, {160, 700}, minimum, visible).height, 870);
    CastingFrameState wide = phoneCamera();
    wide.frameSize = {1920, 1};
    EXPECT_DOUBLE_EQ(Frame::resize(wide, {0, 0, 600, 160}, {700, 160}, minimum, visible).width, 1440);

    // A window that fits is sized exactly as without the bound, up to the edge.
    CastingFrameState camera;
    camera.frameSize = {1600, 900};
    const CastingSize edge =
        Frame::resize(camera, {0, 0, 648, 400}, {1440, 400}, minimum, visible); // width 1440 fits
    EXPECT_DOUBLE_EQ(edge.width, 1440);
    EXPECT_DOUBLE_EQ(edge.height, 40 + 1432 * 9.0 / 16);
}

TEST(CastingHardwareView, Shapes) {
    constexpr CastingColor housingFill{0.1, 0.1, 0.1};
    constexpr CastingColor housingStroke{0.28, 0.28, 0.28};
    constexpr CastingColor lensFill{0.09, 0.2, 0.3};
    using E = CastingHardwareElement;
    using K = CastingShapeKind;
    const CastingHardwareShape lensAt20{E::lens, K::oval, {20, -3, 6, 6}, 0, lensFill, {}, 0};
    const CastingHardwareShape lensAtMinus3{E::lens, K::oval, {-3, -3, 6, 6}, 0, lensFill, {}, 0};

    const CastingHardwareDrawing notch = CastingHardwareView::drawing(true, false, 0);
    ASSERT_EQ(notch.shapes.size(), 3u);
    EXPECT_EQ(notch.shapes[0],
              (CastingHardwareShape{
                  E::housing, K::roundedRectangle, {-40, -9, 80, 18}, 9, housingFill, housingStroke, 1}));
    EXPECT_EQ(notch.shapes[1], lensAt20);
    EXPECT_EQ(notch.shapes[2].element, E::speaker);
    EXPECT_EQ(notch.shapes[2].rect, (CastingRect{-23, -1.5, 30, 3}));
    EXPECT_EQ(notch.shapes[2].cornerRadius, 1.5);
    ASSERT_TRUE(notch.shapes[2].fill.has_value());
    EXPECT_NEAR(notch.shapes[2].fill->red, 1.0 / 3, 1e-12);
    EXPECT_EQ(notch.shapes[2].fill->red, notch.shapes[2].fill->blue);
    EXPECT_FALSE(notch.shapes[2].stroke.has_value());

    const CastingHardwareDrawing tablet = CastingHardwareView::drawing(false, true, 0);
    EXPECT_EQ(tablet.shapes,
              (std::vector<CastingHardwareShape>{
                  {E::housing, K::oval, {-7, -7, 14, 14}, 0, housingFill, housingStroke, 1}, lensAtMinus3}));
    const CastingHardwareDrawing phone = CastingHardwareView::drawing(false, false, 0);
    EXPECT_EQ(phone.shapes,
              (std::vector<CastingHardwareShape>{
                  {E::housing, K::oval, {-8, -8, 16, 16}, 0, housingFill, housingStroke, 1}, lensAtMinus3}));
}

TEST(CastingHardwareView, TurnsClockwiseByTheAngle) {
    const struct {
        int angle;
        double x, y; // where the notch lens's inner edge (20, 0) lands
    } cases[] = {{0, 20, 0}, {90, 0, 20}, {180, -20, 0}, {270, 0, -20}};
    for (const auto& c : cases) {
        const CastingHardwareDrawing drawing = CastingHardwareView{true, false, c.angle}.drawing();
        EXPECT_EQ(drawing.rotationDegrees, c.angle);
        const auto point = drawing.map(20, 0);
        EXPECT_NEAR(point.x, c.x, 1e-9) << c.angle;
        EXPECT_NEAR(point.y, c.y, 1e-9) << c.angle;
    }
}

} // namespace
} // namespace casting_device_frame_tests
} // namespace quandrel

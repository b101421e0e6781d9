// The signing region: resolution against a display, the topology check (with a
// display list the test controls, and once against a real X server whose mode
// changes), and the two coordinate conversions.

#include "Workspace/SignaturePad/SignaturePadRegion.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Workspace/Workspace/WorkspaceWireContracts.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quandrel::testing {
namespace signature_pad_region_tests {
namespace {

using platform::Rect;
using Region = SignaturePadRegion;
using Mapper = SignaturePadCoordinateMapper;
using WireError = WorkspaceWireError;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

std::optional<WireError> failure(const std::function<void()>& call) {
    return thrownError<WireError>(call);
}

WireError malformed(std::string_view text) {
    return WireError::malformed(std::string(text));
}

// A second display right of a main one.
const Rect bounds{{1920, 0}, {1280, 1024}};

class FakeDisplays final : public platform::CaptureDisplaySource {
public:
    std::vector<platform::CaptureDisplay> list;
    std::vector<platform::CaptureDisplay> displays() override { return list; }
};

platform::CaptureDisplay display(std::uint32_t id, Rect displayBounds, std::optional<double> pixelScale) {
    platform::CaptureDisplay value;
    value.displayID = id;
    value.bounds = displayBounds;
    value.pixelScale = pixelScale;
    return value;
}

TEST(SignaturePadRegion, TheDisplaysBoundsResolveAndOnePointPastAnyEdgeDoesNot) {
    const Region whole = Region::resolved(bounds, 7, bounds, 1.0);
    EXPECT_EQ(whole.rect, bounds);
    EXPECT_EQ(whole.sourceRect, (Rect{{0, 0}, {1280, 1024}}));
    EXPECT_EQ(whole.displayBounds, bounds);
    EXPECT_EQ(whole.pixelWidth, 1280);
    EXPECT_EQ(whole.pixelHeight, 1024);

    const Region inner = Region::resolved({{2000, 100}, {300, 120}}, 7, bounds, 1.0);
    EXPECT_EQ(inner.sourceRect, (Rect{{80, 100}, {300, 120}}));

    for (const Rect moved : {Rect{{1919, 0}, {1280, 1024}}, Rect{{1921, 0}, {1280, 1024}},
                             Rect{{1920, -1}, {1280, 1024}}, Rect{{1920, 1}, {1280, 1024}},
                             Rect{{100, 100}, {300, 120}}, Rect{{nan, 0}, {10, 10}}}) {
        EXPECT_EQ(failure([&] { Region::resolved(moved, 7, bounds, 1.0); }), malformed(Region::outsideDisplayText))
            << moved.origin.x << "," << moved.origin.y;
    }
}

TEST(SignaturePadRegion, PixelSizesRoundHalvesAwayFromZeroAndAreAtLeastOne) {
    struct Case {
        double points;
        std::int64_t pixels;
    };
    for (const Case c : {Case{0.4, 1}, Case{2.4, 2}, Case{2.5, 3}, Case{120.5, 121}, Case{300.4, 300}}) {
        const Region region = Region::resolved({{2000, 10}, {c.points, c.points}}, 7, bounds, 1.0);
        EXPECT_EQ(region.pixelWidth, c.pixels) << c.points;
        EXPECT_EQ(region.pixelHeight, c.pixels) << c.points;
    }
    // Points, not pixels: a scaled display streams the size in points.
    const Region scaled = Region::resolved({{2000, 10}, {300, 120}}, 7, bounds, 2.0);
    EXPECT_EQ(scaled.displayScale, 2.0);
    EXPECT_EQ(scaled.pixelWidth, 300);
    EXPECT_EQ(scaled.pixelHeight, 120);
}

TEST(SignaturePadRegion, DimensionChecksRefuseIdZeroEmptyAndBadScales) {
    const Rect inside{{2000, 10}, {300, 120}};
    struct Case {
        const char* name;
        std::uint32_t id;
        Rect rect;
        double scale;
    };
    for (const Case& c : {Case{"id 0", 0, inside, 1.0}, Case{"no width", 7, {{2000, 10}, {0, 120}}, 1.0},
                          Case{"no height", 7, {{2000, 10}, {300, 0}}, 1.0},
                          Case{"scale 0", 7, inside, 0.0}, Case{"negative scale", 7, inside, -1.0},
                          Case{"scale nan", 7, inside, nan}, Case{"scale infinite", 7, inside, infinity}}) {
        EXPECT_EQ(failure([&] { Region::resolved(c.rect, c.id, bounds, c.scale); }),
                  malformed(Region::invalidDimensionsText))
            << c.name;
    }
    // The initializer checks the same and what only it is given.
    const auto make = [&](Rect source, Rect displayBounds, std::int64_t width, std::int64_t height) {
        return failure([&] { Region(7, inside, source, displayBounds, 1.0, width, height); });
    };
    EXPECT_EQ(make({{80, 10}, {300, 120}}, bounds, 300, 120), std::nullopt);
    EXPECT_EQ(make({{80, 10}, {0, 120}}, bounds, 300, 120), malformed(Region::invalidDimensionsText));
    EXPECT_EQ(make({{80, 10}, {300, 120}}, Rect{}, 300, 120), malformed(Region::invalidDimensionsText));
    EXPECT_EQ(make({{80, 10}, {300, 120}}, bounds, 0, 120), malformed(Region::invalidDimensionsText));
    EXPECT_EQ(make({{80, 10}, {300, 120}}, bounds, 300, -1), malformed(Region::invalidDimensionsText));
    EXPECT_EQ(failure([&] { Region(7, {{infinity, 0}, {1, 1}}, inside, bounds, 1.0, 1, 1); }),
              malformed(Region::invalidDimensionsText));
}

TEST(SignaturePadRegion, FromDisplayChecksTheDisplayFirstAndTakesItsBoundsAndScale) {
    FakeDisplays displays;
    displays.list = {display(7, bounds, 2.0), display(8, {{0, 0}, {1920, 1080}}, std::nullopt)};

    // Display 0 is refused before the rectangle is looked at.
    EXPECT_EQ(failure([&] { Region::fromDisplay({{0, 0}, {0, 0}}, 0, displays); }),
              malformed(Region::displayUnavailableText));
    EXPECT_EQ(failure([&] { Region::fromDisplay({{2000, 10}, {300, 120}}, 9, displays); }),
              malformed(Region::displayUnavailableText));
    EXPECT_EQ(failure([&] { Region::fromDisplay({{10, 10}, {300, 120}}, 7, displays); }),
              malformed(Region::outsideDisplayText));

    const Region region = Region::fromDisplay({{2000, 10}, {300, 120}}, 7, displays);
    EXPECT_EQ(region, Region::resolved({{2000, 10}, {300, 120}}, 7, bounds, 2.0));
    // Without a mode the scale is 1.
    EXPECT_EQ(Region::fromDisplay({{10, 10}, {300, 120}}, 8, displays).displayScale, 1.0);
}

TEST(SignaturePadRegion, TopologyIsCurrentOnlyWhileBoundsAndScaleStay) {
    FakeDisplays displays;
    displays.list = {display(7, bounds, 1.0)};
    const Region region = Region::fromDisplay({{2000, 10}, {300, 120}}, 7, displays);
    EXPECT_TRUE(region.isCurrentDisplayTopology(displays));

    displays.list = {display(7, {{1920, 0}, {1024, 768}}, 1.0)};
    EXPECT_FALSE(region.isCurrentDisplayTopology(displays)) << "resolution changed";
    displays.list = {display(7, {{0, 1080}, {1280, 1024}}, 1.0)};
    EXPECT_FALSE(region.isCurrentDisplayTopology(displays)) << "display moved";
    displays.list = {display(7, bounds, 2.0)};
    EXPECT_FALSE(region.isCurrentDisplayTopology(displays)) << "scaled mode, same points";
    displays.list = {};
    EXPECT_FALSE(region.isCurrentDisplayTopology(displays)) << "display gone";
    displays.list = {display(7, bounds, std::nullopt)};
    EXPECT_TRUE(region.isCurrentDisplayTopology(displays)) << "no mode reads as scale 1";
}

TEST(SignaturePadCoordinateMapper, ConvertsBottomLeftScreenRectanglesToGlobalPoints) {
    EXPECT_EQ(Mapper::topLeftGlobalRect({{100, 600}, {200, 100}}, {{0, 0}, {1440, 900}}, {{0, 0}, {1440, 900}}),
              (Rect{{100, 200}, {200, 100}}));
    EXPECT_EQ(Mapper::topLeftGlobalRect({{1500, 500}, {300, 120}}, {{1440, -180}, {1920, 1080}},
                                       {{1440, 0}, {1920, 1080}}),
              (Rect{{1500, 280}, {300, 120}}));
}

TEST(SignaturePadCoordinateMapper, ScreenRegionSnapsOutwardsToWholePreviewPixels) {
    const Rect display{{0, 0}, {1440, 900}};
    const auto mapping = Mapper::screenRegion(1000, 500, 0.1234, 0.3333, 0.5, 0.25, display);
    EXPECT_EQ(mapping.sourceRect, (Rect{{123, 166}, {501, 126}}));
    EXPECT_DOUBLE_EQ(mapping.hostRect.origin.x, 177.12);
    EXPECT_DOUBLE_EQ(mapping.hostRect.origin.y, 298.8);
    EXPECT_DOUBLE_EQ(mapping.hostRect.size.width, 721.44);
    EXPECT_DOUBLE_EQ(mapping.hostRect.size.height, 226.8);

    const auto whole = Mapper::screenRegion(1000, 500, 0, 0, 1.0, 1.0, {{1440, 0}, {1920, 1080}});
    EXPECT_EQ(whole.sourceRect, (Rect{{0, 0}, {1000, 500}}));
    EXPECT_EQ(whole.hostRect, (Rect{{1440, 0}, {1920, 1080}}));

    const auto tiny = Mapper::screenRegion(1000, 500, 0.5001, 0.5001, 1e-9, 1e-9, display);
    EXPECT_EQ(tiny.sourceRect.size, (platform::Size{1, 1}));

    EXPECT_EQ(Mapper::screenRegion(1000, 500, 0.5, 0.5, 0.5, 0.5, display).sourceRect,
              (Rect{{500, 250}, {500, 250}}));
}

TEST(SignaturePadCoordinateMapper, ScreenRegionRefusesWhatIsOutsideTheModel) {
    const Rect display{{0, 0}, {1440, 900}};
    constexpr std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::int64_t pw, ph;
        double u, v, w, h;
        Rect bounds;
    };
    for (const Case& c : {
             Case{"u 1", 1000, 500, 1.0, 0, 0.1, 0.1, display},
             Case{"v 1", 1000, 500, 0, 1.0, 0.1, 0.1, display},
             Case{"u + w past 1", 1000, 500, 0.5, 0, 0.5000001, 0.1, display},
             Case{"v + h past 1", 1000, 500, 0, 0.5, 0.1, 0.6, display},
             Case{"no width", 1000, 500, 0, 0, 0, 0.1, display},
             Case{"negative u", 1000, 500, -0.1, 0, 0.1, 0.1, display},
             Case{"nan", 1000, 500, nan, 0, 0.1, 0.1, display},
             Case{"empty preview", 0, 500, 0, 0, 0.1, 0.1, display},
             Case{"empty display", 1000, 500, 0, 0, 0.1, 0.1, Rect{}},
             // Its right edge, 2^63, fits no 64-bit integer.
             Case{"preview beyond 64 bits", huge, 500, 0, 0, 1.0, 0.1, display},
         }) {
        EXPECT_EQ(failure([&] { Mapper::screenRegion(c.pw, c.ph, c.u, c.v, c.w, c.h, c.bounds); }),
                  malformed(Mapper::invalidMappingText))
            << c.name;
    }
}

// Against the test's own X server (scripts/run-with-xvfb): the main monitor
// resolves, and changing the output's mode leaves an earlier region stale.
class SignaturePadRegionOnX11 : public ::testing::Test {
protected:
    void TearDown() override { runCommand("xrandr --output screen --mode 3840x1080 2>&1"); }
};

TEST_F(SignaturePadRegionOnX11, AModeChangeMakesAnEarlierRegionStale) {
    const auto main = platform::mainCaptureDisplay(platform::listCaptureDisplays());
    ASSERT_TRUE(main);
    const Region region = Region::fromDisplay({{100.5, 20.5}, {300.4, 120.5}}, main->displayID);
    EXPECT_EQ(region.displayBounds, main->bounds);
    EXPECT_EQ(region.displayScale, 1.0);
    EXPECT_EQ(region.pixelWidth, 300);
    EXPECT_EQ(region.pixelHeight, 121);
    EXPECT_TRUE(region.isCurrentDisplayTopology());

    runCommand("xrandr --newmode QuandrelSmall 10 1600 1610 1620 1630 900 910 920 930 2>&1;"
               "xrandr --addmode screen QuandrelSmall 2>&1");
    runCommand("xrandr --output screen --mode QuandrelSmall 2>&1");
    EXPECT_FALSE(region.isCurrentDisplayTopology());

    runCommand("xrandr --output screen --mode 3840x1080 2>&1");
    EXPECT_TRUE(region.isCurrentDisplayTopology());
}

} // namespace
} // namespace signature_pad_region_tests
} // namespace quandrel::testing

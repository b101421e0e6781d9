#include "Core/Protocol/ScreenTopology.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace screen_topology_tests {
namespace {

using namespace quandrel;
using platform::Json;
using platform::JsonReadError;

TEST(ScreenDisplayBounds, FiniteAndPositive) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::pair<ScreenDisplayBounds, bool> cases[] = {
        {{0, 0, 1920, 1080}, true},    {{-1440, 0, 1440, 900}, true}, {{0, -1080.5, 0.5, 0.5}, true},
        {{0, 0, 0, 1080}, false},      {{0, 0, 1920, -1}, false},     {{nan, 0, 1920, 1080}, false},
        {{0, inf, 1920, 1080}, false}, {{0, 0, nan, 1080}, false},    {{0, 0, 1920, inf}, false},
    };
    for (const auto& [bounds, expected] : cases) {
        EXPECT_EQ(bounds.isFiniteAndPositive(), expected)
            << bounds.x << " " << bounds.y << " " << bounds.width << " " << bounds.height;
    }
}

TEST(ScreenDisplayBounds, JsonAndRectForms) {
    const ScreenDisplayBounds bounds{-1440, 0, 1440, 900.5};
    EXPECT_EQ(platform::writeJson(bounds.toJson()), R"({"x":-1440.0,"y":0.0,"width":1440.0,"height":900.5})");
    EXPECT_EQ(ScreenDisplayBounds::fromJson(
                  platform::parseJsonObject(R"({"height":900.5,"width":1440,"y":0,"x":-1440,"scale":2})")),
              bounds);
    EXPECT_THROW(ScreenDisplayBounds::fromJson(platform::parseJsonObject(R"({"x":0,"y":0,"width":1})")),
                 JsonReadError);
    EXPECT_THROW(ScreenDisplayBounds::fromJson(
                     platform::parseJsonObject(R"({"x":"0","y":0,"width":1,"height":1})")),
                 JsonReadError);
    EXPECT_THROW((ScreenDisplayBounds{0, 0, std::nan(""), 1}.toJson()), platform::JsonWriteError);

    const platform::Rect rect{{-1440, 0}, {-1440, 900}}; // a negative size is kept as it is
    EXPECT_EQ(ScreenDisplayBounds::fromRect(rect).rect(), rect);
    EXPECT_EQ(ScreenDisplayBounds::fromRect(bounds.rect()), bounds);
}

TEST(ScreenRelativePlacement, WordsAreExact) {
    EXPECT_EQ(ScreenRelativePlacements::allCases.size(), 6u);
    EXPECT_EQ(ScreenRelativePlacements::allCases.front(), ScreenRelativePlacement::left);
    for (auto placement : ScreenRelativePlacements::allCases) {
        EXPECT_EQ(screenRelativePlacementFromJson(toJson(placement)), placement);
    }
    EXPECT_EQ(screenRelativePlacementFromJson(Json("left")), ScreenRelativePlacement::left);
    for (const Json& refused : {Json("Left"), Json("left "), Json("beside"), Json(1), Json(nullptr)}) {
        EXPECT_THROW(screenRelativePlacementFromJson(refused), JsonReadError) << refused.dump();
    }
}

} // namespace
} // namespace screen_topology_tests

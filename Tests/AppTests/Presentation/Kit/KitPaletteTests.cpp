#include "Core/Generated/TessalyTokens.hpp"
#include "App/Presentation/Kit/CommercialStyle.hpp"
#include "App/Presentation/Kit/StudioStyle.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quandrel {
namespace kit_palette_tests {
namespace {

using Appearance = TessalyAppearance;
constexpr auto light = Appearance::light;
constexpr auto dark = Appearance::dark;

TessalyRGBA bytes(int red, int green, int blue, double opacity = 1) {
    return {red / 255.0, green / 255.0, blue / 255.0, opacity};
}

TEST(TessalyTokens, ResolveByAppearanceWithNoMatchDrawingLight) {
    EXPECT_EQ(TessalyTokens::accent.resolve(light), bytes(14, 124, 104));
    EXPECT_EQ(TessalyTokens::accent.resolve(dark), bytes(17, 154, 130));
    for (const auto& [name, color] : TessalyTokens::colors) {
        EXPECT_EQ(color.resolve(std::nullopt), color.resolve(light)) << name;
    }
    const auto whiteBlack = TessalyColor::tessalyLightDark(0xFFFFFF, 0x000000);
    EXPECT_EQ(whiteBlack.resolve(light), bytes(255, 255, 255));
    EXPECT_EQ(whiteBlack.resolve(dark), bytes(0, 0, 0));
}

TEST(TessalyTokens, HexColoursIgnoreHighBitsAndNeverFollowTheAppearance) {
    EXPECT_EQ(TessalyColor::tessalyHex(0x34C759), TessalyTokens::success);
    EXPECT_EQ(TessalyColor::tessalyHex(0xFF34C759), TessalyTokens::success);
    EXPECT_EQ(TessalyColor::tessalyLightDark(0xAB0E7C68, 0x01119A82), TessalyTokens::accent);
    EXPECT_EQ(TessalyTokens::shadowInk.resolve(dark), TessalyTokens::ink.resolve(light));
    EXPECT_EQ(TessalyTokens::shadowInk.resolve(light), TessalyTokens::ink.resolve(light));
    EXPECT_NE(TessalyTokens::ink.resolve(dark), TessalyTokens::ink.resolve(light));
}

TEST(TessalyTokens, CanvasAndInkSwapBetweenAppearances) {
    EXPECT_EQ(TessalyTokens::canvas.resolve(light), bytes(0xF4, 0xF7, 0xF6));
    EXPECT_EQ(TessalyTokens::canvas.resolve(light), TessalyTokens::ink.resolve(dark));
    EXPECT_EQ(TessalyTokens::canvas.resolve(dark), TessalyTokens::ink.resolve(light));
}

TEST(TessalyTokens, TableKeepsDeclarationOrderAndUniqueNames) {
    ASSERT_EQ(TessalyTokens::colors.size(), 42u);
    EXPECT_EQ(TessalyTokens::colors.front().name, "accent");
    EXPECT_EQ(TessalyTokens::colors[16].name, "focus");
    EXPECT_EQ(TessalyTokens::colors[17].name, "previewInk");
    EXPECT_EQ(TessalyTokens::colors.back().name, "shadowInk");
    std::set<std::string_view> names;
    int fixed = 0;
    for (const auto& [name, color] : TessalyTokens::colors) {
        names.insert(name);
        fixed += color.dynamic ? 0 : 1;
    }
    EXPECT_EQ(names.size(), 42u);
    EXPECT_EQ(fixed, 11);
}

TEST(TessalyTokens, SizesAndCardFamilies) {
    EXPECT_GT(TessalyTokens::FontSize::heading, TessalyTokens::FontSize::display);
    EXPECT_EQ(TessalyTokens::FontSize::body, 13.5);
    EXPECT_EQ(TessalyTokens::Shadow::cardFar.radius, 12);
    EXPECT_EQ(TessalyTokens::Shadow::cardFar.opacity, 0.06);
    EXPECT_EQ(TessalyTokens::CardFamily::Floating::compactButtonHeight, 32.0);
    EXPECT_FALSE(TessalyTokens::CardFamily::Main::compactButtonHeight.has_value());
    EXPECT_EQ(TessalyTokens::CardFamily::Main::codeBoxHeight, 48);
    EXPECT_EQ(TessalyTokens::CardFamily::Floating::eyebrowSize, 11.5);
}

TEST(CommercialStyle, TokenColoursFollowTheAppearanceAndCardColoursAreTranslucent) {
    EXPECT_EQ(CommercialStyle::accent.resolve(dark), TessalyTokens::accent.resolve(dark));
    EXPECT_EQ(CommercialStyle::infoSoft.color, TessalyTokens::infoSoft);
    EXPECT_EQ(CommercialStyle::card.opacity, 0.97);
    EXPECT_EQ(CommercialStyle::cardBorder.opacity, 0.42);
    EXPECT_EQ(CommercialStyle::card.resolve(dark), (bytes(0x15, 0x20, 0x1D, 0.97)));
    EXPECT_EQ(CommercialStyle::cardBorder.resolve(light), (bytes(0xDF, 0xE7, 0xE3, 0.42)));
    EXPECT_EQ(CommercialStyle::colors.size(), 13u);
}

TEST(StudioStyle, EveryColourIsFixed) {
    for (const auto& [name, color] : StudioStyle::colors) {
        EXPECT_FALSE(color.dynamic) << name;
        EXPECT_EQ(color.resolve(dark), color.resolve(light)) << name;
    }
    EXPECT_EQ(StudioStyle::hero.resolve(dark), bytes(23, 62, 54));
    EXPECT_EQ(StudioStyle::surface.resolve(dark), bytes(255, 255, 254));
}

TEST(StudioCardButtonStyle, PressBeatsHoverAndTheBorderFollowsHoverOnly) {
    struct Case {
        bool primary, pressed, hovered;
        TessalyColor fill;
        StyleColor border;
    };
    const Case cases[] = {
        {true, true, true, StudioStyle::heroPressed, StyleColor::clear()},
        {true, true, false, StudioStyle::heroPressed, StyleColor::clear()},
        {true, false, true, StudioStyle::heroHover, StyleColor::clear()},
        {true, false, false, StudioStyle::hero, StyleColor::clear()},
        {false, true, true, StudioStyle::tilePressed, {StudioStyle::hoverLine}},
        {false, true, false, StudioStyle::tilePressed, {StudioStyle::tileLine}},
        {false, false, true, StudioStyle::hover, {StudioStyle::hoverLine}},
        {false, false, false, StudioStyle::surface, {StudioStyle::tileLine}},
    };
    for (const auto& c : cases) {
        const auto look = StudioCardButtonStyle{c.primary, c.hovered}.look(c.pressed, true, false);
        EXPECT_EQ(look.fill, c.fill) << c.primary << c.pressed << c.hovered;
        EXPECT_EQ(look.border, c.border) << c.primary << c.pressed << c.hovered;
        EXPECT_EQ(look.opacity, 1);
    }
}

TEST(StudioCardButtonStyle, DisabledFadesAndReduceMotionDropsTheHoverEase) {
    const StudioCardButtonStyle tile{false, true};
    const auto enabled = tile.look(false, true, false);
    const auto disabled = tile.look(false, false, false);
    EXPECT_EQ(disabled.opacity, 0.5);
    EXPECT_EQ(disabled.fill, enabled.fill);
    EXPECT_EQ(disabled.border, enabled.border);
    EXPECT_EQ(enabled.hoverAnimation, EaseOut{0.12});
    EXPECT_FALSE(tile.look(false, true, true).hoverAnimation.has_value());
}

TEST(FirstFrameReveal, FadesUntilTheFirstFrameUnlessMotionIsReduced) {
    EXPECT_EQ((FirstFrameReveal{false, false}.opacity()), 0.96);
    EXPECT_EQ((FirstFrameReveal{true, false}.opacity()), 1.0);
    EXPECT_EQ((FirstFrameReveal{false, true}.opacity()), 1.0);
    EXPECT_EQ((FirstFrameReveal{true, true}.opacity()), 1.0);
    // The same ease both ways.
    EXPECT_EQ((FirstFrameReveal{true, false}.animation()), EaseOut{0.32});
    EXPECT_EQ((FirstFrameReveal{false, false}.animation()), EaseOut{0.32});
    EXPECT_FALSE((FirstFrameReveal{true, true}.animation()).has_value());
    EXPECT_EQ(EaseOut::x2, 0.58);
}

} // namespace
} // namespace kit_palette_tests
} // namespace quandrel

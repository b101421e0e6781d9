#include "QuandrelApple/Generated/TessalyTokens.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacCommercialStyle.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacStudioStyle.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quandrel {
namespace mac_kit_palette_tests {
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

TEST(MacCommercialStyle, TokenColoursFollowTheAppearanceAndCardColoursAreTranslucent) {
    EXPECT_EQ(MacCommercialStyle::accent.resolve(dark), TessalyTokens::accent.resolve(dark));
    EXPECT_EQ(MacCommercialStyle::infoSoft.color, TessalyTokens::infoSoft);
    EXPECT_EQ(MacCommercialStyle::card.opacity, 0.97);
    EXPECT_EQ(MacCommercialStyle::cardBorder.opacity, 0.42);
    EXPECT_EQ(MacCommercialStyle::card.resolve(dark), (bytes(0x15, 0x20, 0x1D, 0.97)));
    EXPECT_EQ(MacCommercialStyle::cardBorder.resolve(light), (bytes(0xDF, 0xE7, 0xE3, 0.42)));
    EXPECT_EQ(MacCommercialStyle::colors.size(), 13u);
}

TEST(MacStudioStyle, EveryColourIsFixed) {
    for (const auto& [name, color] : MacStudioStyle::colors) {
        EXPECT_FALSE(color.dynamic) << name;
        EXPECT_EQ(color.resolve(dark), color.resolve(light)) << name;
    }
    EXPECT_EQ(MacStudioStyle::hero.resolve(dark), bytes(23, 62, 54));
    EXPECT_EQ(MacStudioStyle::surface.resolve(dark), bytes(255, 255, 254));
}

TEST(MacStudioCardButtonStyle, PressBeatsHoverAndTheBorderFollowsHoverOnly) {
    struct Case {
        bool primary, pressed, hovered;
        TessalyColor fill;
        MacStyleColor border;
    };
    const Case cases[] = {
        {true, true, true, MacStudioStyle::heroPressed, MacStyleColor::clear()},
        {true, true, false, MacStudioStyle::heroPressed, MacStyleColor::clear()},
        {true, false, true, MacStudioStyle::heroHover, MacStyleColor::clear()},
        {true, false, false, MacStudioStyle::hero, MacStyleColor::clear()},
        {false, true, true, MacStudioStyle::tilePressed, {MacStudioStyle::hoverLine}},
        {false, true, false, MacStudioStyle::tilePressed, {MacStudioStyle::tileLine}},
        {false, false, true, MacStudioStyle::hover, {MacStudioStyle::hoverLine}},
        {false, false, false, MacStudioStyle::surface, {MacStudioStyle::tileLine}},
    };
    for (const auto& c : cases) {
        const auto look = MacStudioCardButtonStyle{c.primary, c.hovered}.look(c.pressed, true, false);
        EXPECT_EQ(look.fill, c.fill) << c.primary << c.pressed << c.hovered;
        EXPECT_EQ(look.border, c.border) << c.primary << c.pressed << c.hovered;
        EXPECT_EQ(look.opacity, 1);
    }
}

TEST(MacStudioCardButtonStyle, DisabledFadesAndReduceMotionDropsTheHoverEase) {
    const MacStudioCardButtonStyle tile{false, true};
    const auto enabled = tile.look(false, true, false);
    const auto disabled = tile.look(false, false, false);
    EXPECT_EQ(disabled.opacity, 0.5);
    EXPECT_EQ(disabled.fill, enabled.fill);
    EXPECT_EQ(disabled.border, enabled.border);
    EXPECT_EQ(enabled.hoverAnimation, MacEaseOut{0.12});
    EXPECT_FALSE(tile.look(false, true, true).hoverAnimation.has_value());
}

TEST(FirstFrameReveal, FadesUntilTheFirstFrameUnlessMotionIsReduced) {
    EXPECT_EQ((FirstFrameReveal{false, false}.opacity()), 0.96);
    EXPECT_EQ((FirstFrameReveal{true, false}.opacity()), 1.0);
    EXPECT_EQ((FirstFrameReveal{false, true}.opacity()), 1.0);
    EXPECT_EQ((FirstFrameReveal{true, true}.opacity()), 1.0);
    // The same ease both ways.
    EXPECT_EQ((FirstFrameReveal{true, false}.animation()), MacEaseOut{0.32});
    EXPECT_EQ((FirstFrameReveal{false, false}.animation()), MacEaseOut{0.32});
    EXPECT_FALSE((FirstFrameReveal{true, true}.animation()).has_value());
    EXPECT_EQ(MacEaseOut::x2, 0.58);
}

} // namespace
} // namespace mac_kit_palette_tests
} // namespace quandrel

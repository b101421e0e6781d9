#include "App/Presentation/Kit/ButtonStyles.hpp"
#include "App/Presentation/Kit/StudioStyle.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace button_styles_tests {
namespace {

using Role = TessalyButtonStyle::Role;

TEST(TessalyButtonStyle, MinimumHeightChoosesPaddingsAndWrapping) {
    struct Case {
        double height;
        double horizontal, vertical;
        bool keepsIdealHeight;
    };
    const Case cases[] = {
        {32, 16, 0, false},  {35.9, 16, 0, false}, {36, 16, 0, true}, {40, 16, 0, true},
        {41.9, 16, 0, true}, {42, 18, 8, true},    {48, 18, 8, true},
    };
    for (const auto& c : cases) {
        const auto look = TessalyButtonStyle{Role::primary, c.height, true, 600}.look(true, false);
        EXPECT_EQ(look.horizontalPadding, c.horizontal) << c.height;
        EXPECT_EQ(look.verticalPadding, c.vertical) << c.height;
        EXPECT_EQ(look.labelKeepsIdealHeight, c.keepsIdealHeight) << c.height;
        EXPECT_EQ(look.minimumHeight, c.height);
        EXPECT_TRUE(look.fillsWidth);
    }
}

TEST(TessalyButtonStyle, RoleColours) {
    struct Case {
        Role role;
        StyleColor fill, text, border;
    };
    const StyleColor white{TessalyColor::tessalyHex(0xFFFFFF)};
    const Case cases[] = {
        {Role::primary, CommercialStyle::accent, white, StyleColor::clear()},
        {Role::secondary, SystemColor::controlBackground, SystemColor::label,
         CommercialStyle::cardBorder},
        {Role::attention, CommercialStyle::attention, white, StyleColor::clear()},
        {Role::danger, SystemColor::controlBackground, CommercialStyle::danger,
         CommercialStyle::dangerLine},
        {Role::dangerSoft, CommercialStyle::dangerSoft, CommercialStyle::danger,
         CommercialStyle::dangerLine},
        {Role::equalChoice, {StudioStyle::mint}, {StudioStyle::hero}, {StudioStyle::mint}},
        {Role::heroAction, {StudioStyle::hero}, {StudioStyle::heroText}, {StudioStyle::hero}},
    };
    for (const auto& c : cases) {
        const auto look = TessalyButtonStyle{c.role, 40, false, 600}.look(true, false);
        EXPECT_EQ(look.fill, c.fill) << toString(c.role);
        EXPECT_EQ(look.text, c.text) << toString(c.role);
        EXPECT_EQ(look.border, c.border) << toString(c.role);
        EXPECT_EQ(parseTessalyButtonStyleRole(toString(c.role)), c.role);
    }
    EXPECT_EQ(parseTessalyButtonStyleRole("Primary"), std::nullopt);
    EXPECT_EQ(parseTessalyButtonStyleRole(""), std::nullopt);
}

TEST(TessalyButtonStyle, DisabledAndPressedAreIndependent) {
    const TessalyButtonStyle primary{Role::primary, 40, false, 600};
    const auto disabled = primary.look(false, false);
    EXPECT_EQ(disabled.fill, CommercialStyle::accent);
    EXPECT_EQ(disabled.text.resolve(TessalyAppearance::light), (TessalyRGBA{1, 1, 1, 1}));
    EXPECT_EQ(disabled.border.opacity, 0);
    EXPECT_EQ(disabled.opacity, 0.42);
    EXPECT_EQ(disabled.brightness, 0);
    const auto pressedDisabled = primary.look(false, true);
    EXPECT_EQ(pressedDisabled.opacity, 0.42);
    EXPECT_EQ(pressedDisabled.brightness, -0.06);
    const auto pressed = primary.look(true, true);
    EXPECT_EQ(pressed.opacity, 1);
    EXPECT_EQ(pressed.brightness, -0.06);
}

TEST(TessalyButtonStyle, BrightnessIsTakenFromEveryChannelAndStaysInRange) {
    const auto darker = tessalyBrightened({0.5, 0.03, 1, 0.42}, -0.06);
    EXPECT_DOUBLE_EQ(darker.red, 0.44);
    EXPECT_EQ(darker.green, 0);
    EXPECT_DOUBLE_EQ(darker.blue, 0.94);
    EXPECT_EQ(darker.opacity, 0.42);
}

} // namespace
} // namespace button_styles_tests
} // namespace quandrel

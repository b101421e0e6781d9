#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Presentation/Kit/CardPieces.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace card_pieces_tests {
namespace {

TEST(CardPieces, HeaderTileAndFactDividers) {
    EXPECT_DOUBLE_EQ(CardHeaderTile{40}.symbolSize(), 18);
    EXPECT_DOUBLE_EQ(CardHeaderTile{40}.cornerRadius(), 11.2);
    EXPECT_EQ(CardFacts{}.dividerCount(), 0u);
    EXPECT_EQ((CardFacts{{{"Device", "Anna's tablet"}}}.dividerCount()), 0u);
    EXPECT_EQ((CardFacts{{{"a", "1"}, {"b", "2"}, {"c", "3"}}}.dividerCount()), 2u);
    EXPECT_FALSE(CardFacts::dividerAbove(0));
    EXPECT_TRUE(CardFacts::dividerAbove(2));
}

TEST(CardPairingCode, SpacingInTheChallengeChangesNothing) {
    const CardPairingCode grouped{"12 34 56", 48};
    const CardPairingCode plain{"123456", 48};
    const std::vector<std::string> digits = {"1", "2", "3", "4", "5", "6"};
    EXPECT_EQ(grouped.digits(), digits);
    EXPECT_EQ(plain.digits(), digits);
    EXPECT_EQ(CardPairingCode({"\t12\u00a034\n56\u3000", 40}).digits(), digits);
    EXPECT_EQ(grouped.accessibilityLabel(), "Pairing code 1 2 3 4 5 6");
    EXPECT_EQ(plain.accessibilityLabel(), grouped.accessibilityLabel());
    EXPECT_TRUE(CardPairingCode({"", 40}).digits().empty());
    EXPECT_TRUE(CardPairingCode({"   ", 40}).digits().empty());
    EXPECT_EQ(CardPairingCode({"", 40}).accessibilityLabel(), "Pairing code ");
    // A peer's text is never split inside a character.
    EXPECT_EQ(CardPairingCode({"1\u00e92", 40}).digits(), (std::vector<std::string>{"1", "\u00e9", "2"}));
}

TEST(TessalyChoiceCard, SelectedAndPlainLooks) {
    const auto plain = TessalyChoiceCard{"Mirror", std::nullopt, false, std::nullopt}.look();
    EXPECT_EQ(plain.markSymbol, "circle");
    EXPECT_EQ(plain.fill, SystemColor::windowBackground);
    EXPECT_EQ(plain.border, (StyleColor{SystemColor::secondaryLabel.color, 0.25}));
    EXPECT_EQ(plain.borderWidth, 1);
    EXPECT_EQ(plain.minimumHeight, 66);
    EXPECT_FALSE(plain.showsDetail);
    EXPECT_EQ(plain.identifier, "");

    const auto chosen =
        TessalyChoiceCard{"Extend", "A second display", true, "settings.screen.extend"}.look();
    EXPECT_EQ(chosen.markSymbol, "checkmark.circle.fill");
    EXPECT_EQ(chosen.markColor, CommercialStyle::accent);
    EXPECT_EQ(chosen.fill, CommercialStyle::accentSoft);
    EXPECT_EQ(chosen.border, CommercialStyle::accent);
    EXPECT_EQ(chosen.borderWidth, 1.5);
    EXPECT_TRUE(chosen.showsDetail);
    EXPECT_EQ(chosen.identifier, "settings.screen.extend");
    EXPECT_TRUE(SymbolGlyphs::contains(plain.markSymbol));
    EXPECT_TRUE(SymbolGlyphs::contains(chosen.markSymbol));
}

TEST(TessalyFieldGroup, TitleAndCardAreOptional) {
    const auto bare = TessalyFieldGroup{"", false}.look();
    EXPECT_FALSE(bare.showsTitle);
    EXPECT_FALSE(bare.framed);
    EXPECT_EQ(bare.horizontalInset, 0);
    const auto card = TessalyFieldGroup{"Screen", true}.look();
    EXPECT_TRUE(card.showsTitle);
    EXPECT_TRUE(card.framed);
    EXPECT_EQ(card.horizontalInset, 16);
    EXPECT_EQ(card.verticalInset, 4);
    EXPECT_EQ(card.spacing, 8);
}

} // namespace
} // namespace card_pieces_tests
} // namespace quandrel

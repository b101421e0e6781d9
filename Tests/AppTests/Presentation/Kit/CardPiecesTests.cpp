#include "QuandrelMacApp/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "QuandrelMacApp/Presentation/Kit/MacCardPieces.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace mac_card_pieces_tests {
namespace {

TEST(MacCardPieces, HeaderTileAndFactDividers) {
    EXPECT_DOUBLE_EQ(MacCardHeaderTile{40}.symbolSize(), 18);
    EXPECT_DOUBLE_EQ(MacCardHeaderTile{40}.cornerRadius(), 11.2);
    EXPECT_EQ(MacCardFacts{}.dividerCount(), 0u);
    EXPECT_EQ((MacCardFacts{{{"Device", "Anna's tablet"}}}.dividerCount()), 0u);
    EXPECT_EQ((MacCardFacts{{{"a", "1"}, {"b", "2"}, {"c", "3"}}}.dividerCount()), 2u);
    EXPECT_FALSE(MacCardFacts::dividerAbove(0));
    EXPECT_TRUE(MacCardFacts::dividerAbove(2));
}

TEST(MacCardPairingCode, SpacingInTheChallengeChangesNothing) {
    const MacCardPairingCode grouped{"12 34 56", 48};
    const MacCardPairingCode plain{"123456", 48};
    const std::vector<std::string> digits = {"1", "2", "3", "4", "5", "6"};
    EXPECT_EQ(grouped.digits(), digits);
    EXPECT_EQ(plain.digits(), digits);
    EXPECT_EQ(MacCardPairingCode({"\t12\u00a034\n56\u3000", 40}).digits(), digits);
    EXPECT_EQ(grouped.accessibilityLabel(), "Pairing code 1 2 3 4 5 6");
    EXPECT_EQ(plain.accessibilityLabel(), grouped.accessibilityLabel());
    EXPECT_TRUE(MacCardPairingCode({"", 40}).digits().empty());
    EXPECT_TRUE(MacCardPairingCode({"   ", 40}).digits().empty());
    EXPECT_EQ(MacCardPairingCode({"", 40}).accessibilityLabel(), "Pairing code ");
    // A peer's text is never split inside a character.
    EXPECT_EQ(MacCardPairingCode({"1\u00e92", 40}).digits(), (std::vector<std::string>{"1", "\u00e9", "2"}));
}

TEST(TessalyChoiceCard, SelectedAndPlainLooks) {
    const auto plain = TessalyChoiceCard{"Mirror", std::nullopt, false, std::nullopt}.look();
    EXPECT_EQ(plain.markSymbol, "circle");
    EXPECT_EQ(plain.fill, MacSystemColor::windowBackground);
    EXPECT_EQ(plain.border, (MacStyleColor{MacSystemColor::secondaryLabel.color, 0.25}));
    EXPECT_EQ(plain.borderWidth, 1);
    EXPECT_EQ(plain.minimumHeight, 66);
    EXPECT_FALSE(plain.showsDetail);
    EXPECT_EQ(plain.identifier, "");

    const auto chosen =
        TessalyChoiceCard{"Extend", "A second display", true, "settings.screen.extend"}.look();
    EXPECT_EQ(chosen.markSymbol, "checkmark.circle.fill");
    EXPECT_EQ(chosen.markColor, MacCommercialStyle::accent);
    EXPECT_EQ(chosen.fill, MacCommercialStyle::accentSoft);
    EXPECT_EQ(chosen.border, MacCommercialStyle::accent);
    EXPECT_EQ(chosen.borderWidth, 1.5);
    EXPECT_TRUE(chosen.showsDetail);
    EXPECT_EQ(chosen.identifier, "settings.screen.extend");
    EXPECT_TRUE(MacSymbolGlyphs::contains(plain.markSymbol));
    EXPECT_TRUE(MacSymbolGlyphs::contains(chosen.markSymbol));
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
} // namespace mac_card_pieces_tests
} // namespace quandrel

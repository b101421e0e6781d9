#include "App/Presentation/Kit/CardLayouts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quandrel {
namespace card_layouts_tests {
namespace {

LayoutChild fixed(double width, double height) {
    return {{width, height}, [width, height](double) { return LayoutSize{width, height}; }};
}

// A button that fills the width it is offered.
LayoutChild filling(double idealWidth, double height) {
    return {{idealWidth, height}, [height](double width) { return LayoutSize{width, height}; }};
}

const LayoutChild empty = fixed(0, 0);

TEST(CardActionRowLayout, WrapsWhenTheNextChildAndItsGapDoNotFit) {
    const CardActionRowLayout row{8};
    const std::vector<LayoutChild> three = {fixed(100, 30), fixed(100, 36), fixed(100, 20)};
    const auto wide = row.positions(316, three);
    EXPECT_EQ(wide.points, (std::vector<LayoutPoint>{{0, 0}, {108, 0}, {216, 0}}));
    EXPECT_EQ(wide.height, 36);
    const auto narrow = row.positions(315, three);
    EXPECT_EQ(narrow.points, (std::vector<LayoutPoint>{{0, 0}, {108, 0}, {0, 44}}));
    EXPECT_EQ(narrow.height, 64);
    EXPECT_EQ(row.sizeThatFits(315, three), (LayoutSize{315, 64}));
}

TEST(CardActionRowLayout, AChildWiderThanTheRowSitsAloneWithoutAnEmptyRow) {
    const CardActionRowLayout row{8};
    const auto first = row.positions(100, {fixed(150, 20), fixed(50, 20)});
    EXPECT_EQ(first.points, (std::vector<LayoutPoint>{{0, 0}, {0, 28}}));
    const auto second = row.positions(100, {fixed(50, 20), fixed(150, 20)});
    EXPECT_EQ(second.points, (std::vector<LayoutPoint>{{0, 0}, {0, 28}}));
    EXPECT_EQ(second.height, 48);
}

TEST(CardActionRowLayout, WidthWithoutAProposal) {
    const CardActionRowLayout row{8};
    EXPECT_EQ(row.sizeThatFits(std::nullopt, {}), (LayoutSize{1, 0}));
    EXPECT_EQ(row.sizeThatFits(0, {}), (LayoutSize{1, 0}));
    EXPECT_EQ(row.sizeThatFits(250, {}), (LayoutSize{250, 0}));
    // One gap per child, the last included.
    EXPECT_EQ(row.sizeThatFits(std::nullopt, {fixed(100, 30), fixed(50, 20)}), (LayoutSize{166, 30}));
    const double infinite = std::numeric_limits<double>::infinity();
    EXPECT_EQ(row.sizeThatFits(std::nullopt, {fixed(infinite, 20)}).width, 420);
    EXPECT_EQ(row.sizeThatFits(infinite, {fixed(10, 20)}).width, 18);
    EXPECT_TRUE(row.place(300, {}).empty());
}

TEST(CardActionsLayout, OneTwoOrThreeRowsByWidth) {
    const CardActionsLayout bar{12};
    const std::vector<LayoutChild> children = {fixed(100, 28), fixed(80, 28), fixed(60, 20)};
    struct Case {
        double width;
        int rows;
        double height;
    };
    for (const auto& c : {Case{400, 1, 28}, Case{264, 1, 28}, Case{263.9, 2, 60}, Case{192, 2, 60},
                          Case{191.9, 3, 100}, Case{120, 3, 100}}) {
        EXPECT_EQ(bar.arrangement(c.width, children).rows, c.rows) << c.width;
        EXPECT_EQ(bar.sizeThatFits(c.width, children), (LayoutSize{c.width, c.height})) << c.width;
    }
    const auto one = bar.place(300, children);
    EXPECT_EQ(one[1]->point, (LayoutPoint{112, 0}));
    EXPECT_EQ(one[2]->point, (LayoutPoint{240, 0}));
    const auto two = bar.place(200, children);
    EXPECT_EQ(two[1]->point, (LayoutPoint{112, 0}));
    EXPECT_EQ(two[2]->point, (LayoutPoint{140, 40}));
    const auto three = bar.place(150, children);
    EXPECT_EQ(three[0]->point, (LayoutPoint{0, 0}));
    EXPECT_EQ(three[1]->point, (LayoutPoint{0, 40}));
    EXPECT_EQ(three[2]->point, (LayoutPoint{90, 80}));
    // Without a proposal the bar takes its natural width and one row.
    EXPECT_EQ(bar.sizeThatFits(std::nullopt, children), (LayoutSize{264, 28}));
    EXPECT_EQ(bar.sizeThatFits(std::numeric_limits<double>::quiet_NaN(), children).width, 264);
}

TEST(CardActionsLayout, EmptyDetailsAreNeverPlacedAndAddOneGap) {
    const CardActionsLayout bar{12};
    const std::vector<LayoutChild> children = {fixed(100, 28), fixed(80, 28), empty};
    EXPECT_EQ(bar.arrangement(192, children).rows, 1);
    EXPECT_EQ(bar.arrangement(191, children).rows, 3);
    EXPECT_EQ(bar.sizeThatFits(191, children).height, 28 + 28 + 12);
    for (double width : {300.0, 191.0}) {
        EXPECT_FALSE(bar.place(width, children)[2].has_value()) << width;
    }
}

TEST(CardActionsLayout, NarrowBarsStackFittedChildren) {
    const CardActionsLayout bar{12};
    const auto placed = bar.place(150, {filling(100, 40), filling(80, 40), fixed(60, 20)});
    EXPECT_EQ(placed[0]->size, (LayoutSize{150, 40}));
    EXPECT_EQ(placed[1]->size, (LayoutSize{150, 40}));
    EXPECT_EQ(placed[2]->point, (LayoutPoint{90, 104}));
    // A lone action without a proposal falls to the stacked form: its height plus one gap.
    EXPECT_EQ(bar.sizeThatFits(std::nullopt, {fixed(100, 28), empty, empty}), (LayoutSize{100, 40}));
    // A NaN width fails every test.
    EXPECT_EQ(bar.arrangement(std::nan(""), {fixed(1, 1), fixed(1, 1), fixed(1, 1)}).rows, 3);
}

TEST(CardContentLayout, CapsTheContentHeight) {
    const CardContentLayout box{140};
    EXPECT_EQ(box.sizeThatFits(300, std::nullopt, filling(200, 60)), (LayoutSize{300, 60}));
    EXPECT_EQ(box.sizeThatFits(300, std::nullopt, filling(200, 300)), (LayoutSize{300, 140}));
    EXPECT_EQ(box.sizeThatFits(300, 100, filling(200, 300)), (LayoutSize{300, 100}));
    EXPECT_EQ(box.sizeThatFits(300, -5, filling(200, 300)), (LayoutSize{300, 0}));
    EXPECT_EQ(box.sizeThatFits(std::nullopt, std::nullopt, fixed(220, 60)), (LayoutSize{220, 60}));
    EXPECT_EQ(box.sizeThatFits(300, std::nullopt, std::nullopt), (LayoutSize{0, 0}));
}

} // namespace
} // namespace card_layouts_tests
} // namespace quandrel

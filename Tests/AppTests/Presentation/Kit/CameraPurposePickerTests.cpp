#include "App/Presentation/Kit/CameraPurposePicker.hpp"

#include "App/Text/Strings.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace camera_purpose_picker_tests {
namespace {

TEST(CameraPurposePicker, RowsMarksAndTextsFollowTheModel) {
    const struct {
        bool canChoose, canUseVirtual, direct;
        bool virtualEnabled, watchSelected;
        bool watchText, unavailableLine;
    } cases[] = {
        {true, true, true, true, true, true, false},
        {true, true, false, true, false, false, false},
        {true, false, true, false, true, true, true},
        {true, false, false, false, false, false, true}, // a stale choice still shows as made
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.canUseVirtual << c.direct);
        const auto p = CameraPurposePicker::presentation(c.canChoose, c.canUseVirtual, c.direct);
        ASSERT_TRUE(p.shown);
        EXPECT_EQ(p.header, Strings::castingPurpose());
        ASSERT_EQ(p.options.size(), 2u);
        const auto& watch = p.options[0];
        const auto& virt = p.options[1];
        EXPECT_TRUE(watch.direct);
        EXPECT_EQ(watch.identifier, "camera.purpose.watch");
        EXPECT_EQ(watch.symbol, "play.rectangle");
        EXPECT_TRUE(watch.enabled);
        EXPECT_FALSE(virt.direct);
        EXPECT_EQ(virt.identifier, "camera.purpose.virtual");
        EXPECT_EQ(virt.title, Strings::castingVirtual());
        EXPECT_EQ(virt.enabled, c.virtualEnabled);
        EXPECT_EQ(watch.selected, c.watchSelected);
        EXPECT_EQ(virt.selected, !c.watchSelected);
        EXPECT_EQ(p.nextStep, c.watchText ? Strings::castingNextWatch() : Strings::castingNextVirtual());
        EXPECT_EQ(p.unavailable.has_value(), c.unavailableLine);
    }
    EXPECT_EQ(CameraPurposePicker::presentation(false, true, true), CameraPurposePickerPresentation{});
}

TEST(CameraPurposePicker, AChoiceIsTakenOnlyWhileChoosingIsOpenAndTheOptionUsable) {
    using CameraPurposePicker::choice;
    EXPECT_EQ(choice(true, true, true), true);
    EXPECT_EQ(choice(true, true, false), false);
    EXPECT_EQ(choice(true, false, true), true);
    EXPECT_EQ(choice(true, false, false), std::nullopt);
    EXPECT_EQ(choice(false, true, true), std::nullopt); // choosing closed before the tap arrived
    EXPECT_EQ(choice(false, true, false), std::nullopt);
}

TEST(CastingApprovalBody, TakesItsContentsHeightUpToTheLimitAndScrollsBeyond) {
    CastingApprovalBody body{290};
    EXPECT_EQ(body.height(), 290); // starts at 300, bounded
    EXPECT_TRUE(body.scrolls());
    body.measuredHeight = 120;
    EXPECT_EQ(body.height(), 120);
    EXPECT_FALSE(body.scrolls());
    body.measuredHeight = 500;
    EXPECT_EQ(body.height(), 290);
    EXPECT_TRUE(body.scrolls());
    body.measuredHeight = 0;
    EXPECT_EQ(body.height(), 1);
}

} // namespace
} // namespace camera_purpose_picker_tests
} // namespace quandrel

#include "App/ViewModels/Home/Features/HomeFeatureSet.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quandrel {
namespace {

// A panel shown while `shown` holds, with one button enabled while `enabled` holds.
struct ScriptedPanel final : HomeFeaturePanel {
    std::string name;
    bool shown = true;
    bool enabled = true;
    std::vector<std::string>* pressed = nullptr;

    std::optional<HomeFeaturePanelValue> panel() const override {
        if (!shown) {
            return std::nullopt;
        }
        return HomeFeaturePanelValue{
            name, name + "/Panel.qml", name, {{"detail", "d"}}, {{"go", "Go", name + ".go", enabled}}};
    }
    void perform(std::string_view action) override { pressed->push_back(name + ":" + std::string(action)); }
};

TEST(HomeFeatureSet, BuildsTheShownPanelsInOrderAndHandsOnlyAShownEnabledButton) {
    std::vector<std::string> pressed;
    HomeFeatureSet set;
    auto* first = new ScriptedPanel;
    first->name = "first";
    first->pressed = &pressed;
    auto* second = new ScriptedPanel;
    second->name = "second";
    second->pressed = &pressed;
    set.add(std::unique_ptr<HomeFeaturePanel>(first));
    set.add(std::unique_ptr<HomeFeaturePanel>(second));
    set.add(nullptr);
    EXPECT_EQ(set.size(), 2u);

    second->shown = false;
    ASSERT_EQ(set.build().size(), 1u);
    EXPECT_EQ(set.built()[0].feature, "first");
    // Not built, unknown or not shown: nothing reaches a panel.
    EXPECT_FALSE(set.press("second", "go"));
    EXPECT_FALSE(set.press("first", "stop"));
    EXPECT_FALSE(set.press("third", "go"));
    EXPECT_TRUE(set.press("first", "go"));

    // What counts is the panel as last built, not as it is at the press.
    second->shown = true;
    first->enabled = false;
    EXPECT_FALSE(set.press("second", "go"));
    EXPECT_TRUE(set.press("first", "go"));
    ASSERT_EQ(set.build().size(), 2u);
    EXPECT_EQ(set.built()[1].feature, "second");
    EXPECT_FALSE(set.press("first", "go"));
    EXPECT_TRUE(set.press("second", "go"));

    EXPECT_EQ(pressed, (std::vector<std::string>{"first:go", "first:go", "second:go"}));
}

} // namespace
} // namespace quandrel

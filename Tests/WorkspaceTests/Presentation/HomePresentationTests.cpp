#include "Workspace/Presentation/HomePresentation.hpp"

#include <gtest/gtest.h>

namespace home_presentation_tests {
namespace {

using namespace quandrel;

TEST(HomePresentation, EqualityFollowsOrderAndEveryField) {
    const NearbyComputerPresentation a{
        "pc-1", "Office PC", "Windows", "Reachable", true, {"workspace.host", "file.receive"}, ""};
    const NearbyComputerPresentation b{"mac-2", "Studio", "macOS", "Busy", false, {}, ""};
    const HomePresentation home{
        "Ready", {"This Mac", "Connectable", "Mirror, 60 fps"}, {a, b}, false, "Search again"};

    auto swapped = home;
    std::swap(swapped.nearbyComputers[0], swapped.nearbyComputers[1]);
    EXPECT_NE(swapped, home);

    auto reordered = home;
    std::swap(reordered.nearbyComputers[0].capabilities[0], reordered.nearbyComputers[0].capabilities[1]);
    EXPECT_NE(reordered, home);

    // Same id, other detail: the same row for the view, but a different value.
    auto changed = a;
    changed.detail = "Not reachable";
    EXPECT_EQ(changed.id, a.id);
    EXPECT_NE(changed, a);

    auto copy = home;
    EXPECT_EQ(copy, home);
    copy.localComputer.availabilityText = "This Mac only";
    EXPECT_NE(copy, home);
}

} // namespace
} // namespace home_presentation_tests

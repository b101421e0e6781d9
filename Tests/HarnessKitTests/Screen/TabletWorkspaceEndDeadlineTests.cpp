#include "HarnessKit/Screen/TabletWorkspaceEndDeadline.hpp"

#include <gtest/gtest.h>

namespace tablet_workspace_end_deadline_tests {
namespace {

using namespace quandrel;

namespace {
const TabletWorkspaceEndOwner a{"session-1", "connection-1"};
const TabletWorkspaceEndOwner b{"session-2", "connection-2"};
} // namespace

TEST(TabletWorkspaceEndDeadline, ASecondArmingVoidsTheFirstToken) {
    TabletWorkspaceEndDeadline deadline;
    const auto first = deadline.begin(a);
    const auto second = deadline.begin(a);
    EXPECT_NE(first.generation(), second.generation());
    EXPECT_FALSE(deadline.expire(first));
    EXPECT_EQ(deadline.current(), second);
    EXPECT_TRUE(deadline.acknowledge(a));
    EXPECT_EQ(deadline.current(), std::nullopt);

    const auto forA = deadline.begin(a);
    deadline.begin(b);
    EXPECT_FALSE(deadline.expire(forA));
    EXPECT_FALSE(deadline.acknowledge(a));
    EXPECT_EQ(deadline.current()->owner(), b);
    EXPECT_EQ(TabletWorkspaceEndDeadline::timeout, 5.0);
}

TEST(TabletWorkspaceEndDeadline, OnlyTheExactOwnerAcknowledges) {
    TabletWorkspaceEndDeadline deadline;
    const auto token = deadline.begin(a);
    for (const TabletWorkspaceEndOwner& other : {TabletWorkspaceEndOwner{"session-1", "connection-2"},
                                               TabletWorkspaceEndOwner{"Session-1", "connection-1"},
                                               TabletWorkspaceEndOwner{"session-1 ", "connection-1"}}) {
        EXPECT_FALSE(deadline.acknowledge(other)) << other.sessionID << "/" << other.connectionInstanceID;
    }
    EXPECT_EQ(deadline.current(), token);
}

TEST(TabletWorkspaceEndDeadline, EachArmingSettlesOnce) {
    TabletWorkspaceEndDeadline deadline;
    const auto acknowledged = deadline.begin(a);
    EXPECT_TRUE(deadline.acknowledge(a));
    EXPECT_FALSE(deadline.expire(acknowledged));

    const auto expired = deadline.begin(a);
    EXPECT_TRUE(deadline.expire(expired));
    EXPECT_FALSE(deadline.acknowledge(a));
    EXPECT_FALSE(deadline.expire(expired));

    deadline.cancelAll(); // idle stays idle
    const auto cancelled = deadline.begin(b);
    deadline.cancelAll();
    EXPECT_EQ(deadline.current(), std::nullopt);
    EXPECT_FALSE(deadline.expire(cancelled));
    EXPECT_FALSE(deadline.acknowledge(b));
}

} // namespace
} // namespace tablet_workspace_end_deadline_tests

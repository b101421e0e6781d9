#include "QuandrelHarnessKit/Screen/IpadWorkspaceEndDeadline.hpp"

#include <gtest/gtest.h>

namespace ipad_workspace_end_deadline_tests {
namespace {

using namespace quandrel;

namespace {
const IpadWorkspaceEndOwner a{"session-1", "connection-1"};
const IpadWorkspaceEndOwner b{"session-2", "connection-2"};
} // namespace

TEST(IpadWorkspaceEndDeadline, ASecondArmingVoidsTheFirstToken) {
    IpadWorkspaceEndDeadline deadline;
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
    EXPECT_EQ(IpadWorkspaceEndDeadline::timeout, 5.0);
}

TEST(IpadWorkspaceEndDeadline, OnlyTheExactOwnerAcknowledges) {
    IpadWorkspaceEndDeadline deadline;
    const auto token = deadline.begin(a);
    for (const IpadWorkspaceEndOwner& other : {IpadWorkspaceEndOwner{"session-1", "connection-2"},
                                               IpadWorkspaceEndOwner{"Session-1", "connection-1"},
                                               IpadWorkspaceEndOwner{"session-1 ", "connection-1"}}) {
        EXPECT_FALSE(deadline.acknowledge(other)) << other.sessionID << "/" << other.connectionInstanceID;
    }
    EXPECT_EQ(deadline.current(), token);
}

TEST(IpadWorkspaceEndDeadline, EachArmingSettlesOnce) {
    IpadWorkspaceEndDeadline deadline;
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
} // namespace ipad_workspace_end_deadline_tests

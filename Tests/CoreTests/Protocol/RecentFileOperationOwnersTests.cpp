#include "Core/Protocol/RecentFileOperationOwners.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace recent_file_operation_owners_tests {
namespace {

using namespace quandrel;

namespace {

// Stands in for the workspace's operation owner until that type exists.
struct Owner {
    std::string sessionID;
    std::string operationID;
    bool operator==(const Owner&) const = default;
};

Owner owner(int i) {
    return {"session", "op-" + std::to_string(i)};
}

} // namespace

TEST(RecentFileOperationOwners, RemembersTheNewestThirtyTwo) {
    RecentFileOperationOwners<Owner> owners;
    for (int i = 0; i < 33; ++i) {
        owners.insert(owner(i));
    }
    EXPECT_FALSE(owners.contains(owner(0)));
    for (int i = 1; i < 33; ++i) {
        EXPECT_TRUE(owners.contains(owner(i))) << i;
    }
    EXPECT_FALSE(owners.contains({"other session", "op-1"}));
}

TEST(RecentFileOperationOwners, ReinsertingMovesAnOwnerToTheNewestEnd) {
    RecentFileOperationOwners<Owner> owners;
    owners.insert(owner(0));
    owners.insert(owner(1));
    owners.insert(owner(0));
    for (int i = 2; i < 33; ++i) { // 31 more
        owners.insert(owner(i));
    }
    EXPECT_TRUE(owners.contains(owner(0)));
    EXPECT_FALSE(owners.contains(owner(1)));
    owners.insert(owner(33)); // a single copy of owner 0 leaves now
    EXPECT_FALSE(owners.contains(owner(0)));
}

TEST(RecentFileOperationOwners, LogsOneDropPerRememberedOwner) {
    RecentFileOperationOwners<Owner> owners;
    EXPECT_FALSE(owners.shouldLogDrop(owner(0))); // not remembered: no mark either
    owners.insert(owner(0));
    EXPECT_TRUE(owners.shouldLogDrop(owner(0)));
    EXPECT_FALSE(owners.shouldLogDrop(owner(0)));
    owners.insert(owner(0)); // moving keeps the mark
    EXPECT_FALSE(owners.shouldLogDrop(owner(0)));

    // Pushed out by 32 newer owners and inserted again: reported once more.
    for (int i = 1; i <= 32; ++i) {
        owners.insert(owner(i));
    }
    owners.insert(owner(0));
    EXPECT_TRUE(owners.shouldLogDrop(owner(0)));

    owners.removeAll();
    for (int i = 0; i <= 32; ++i) {
        EXPECT_FALSE(owners.contains(owner(i)));
        EXPECT_FALSE(owners.shouldLogDrop(owner(i)));
    }
}

TEST(RecentFileOperationOwners, ConcurrentCallersReportEachOwnerOnce) {
    RecentFileOperationOwners<Owner> owners;
    for (int i = 0; i < 32; ++i) {
        owners.insert(owner(i));
    }
    std::atomic<int> reports{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 32; ++i) {
                if (owners.shouldLogDrop(owner(i))) {
                    reports.fetch_add(1);
                }
                owners.insert(owner(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(reports.load(), 32);
}

} // namespace
} // namespace recent_file_operation_owners_tests

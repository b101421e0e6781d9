// The serial executors: order, virtual time and where a job counts as running.

#include "Platform/Dispatch/SerialExecutor.hpp"

#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace quandrel::platform {
namespace serial_executor_tests {
namespace {

TEST(ManualSerialExecutor, RunsDueJobsInOrderAndDelayedOnesAtTheirVirtualDeadline) {
    ManualSerialExecutor executor;
    std::vector<std::string> ran;
    EXPECT_FALSE(executor.isCurrent());
    executor.asyncAfter(2.0, [&] { ran.push_back("2s@" + std::to_string(executor.now())); });
    executor.asyncAfter(0.5, [&] {
        ran.push_back("0.5s");
        executor.async([&] { ran.push_back("from 0.5s"); });
    });
    executor.async([&] {
        EXPECT_TRUE(executor.isCurrent());
        ran.push_back("a");
    });
    std::thread([&] { executor.async([&] { ran.push_back("b"); }); }).join();
    EXPECT_EQ(executor.runUntilIdle(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(executor.advance(1.0), 2u);
    EXPECT_EQ(ran.back(), "from 0.5s");
    EXPECT_EQ(executor.delayedCount(), 1u);
    EXPECT_EQ(executor.advance(1.0), 1u);
    EXPECT_EQ(ran.back(), "2s@2.000000");
    EXPECT_EQ(executor.pendingCount(), 0u);
    EXPECT_TRUE(executor.run([&] { return executor.isCurrent(); }));
    // Another thread never counts as the executor's, even while a job runs.
    executor.async(
        [&] { EXPECT_FALSE(std::async(std::launch::async, [&] { return executor.isCurrent(); }).get()); });
    executor.runUntilIdle();
}

TEST(DispatchQueueExecutor, RunsOnItsQueueInOrder) {
    DispatchQueueExecutor executor("test.serial-executor");
    std::promise<std::vector<int>> done;
    auto order = std::make_shared<std::vector<int>>();
    executor.asyncAfter(0.01, [&, order] {
        order->push_back(3);
        done.set_value(*order);
    });
    executor.async([&, order] {
        EXPECT_TRUE(executor.isCurrent());
        order->push_back(1);
    });
    executor.async([order] { order->push_back(2); });
    EXPECT_EQ(done.get_future().get(), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(executor.isCurrent());
}

// What ps and a debugger show for a queue's thread: its label's last parts that fit.
TEST(DispatchQueueExecutor, NamesItsThreadAfterItsLabel) {
    const std::pair<const char*, const char*> rows[] = {
        {"com.vorn.quandrel.mac-unified.files.digest", "files.digest"},
        {"short", "short"},
        {"one-long-label-without-dots", "el-without-dots"}, // its last fifteen bytes
    };
    for (const auto& [label, shown] : rows) {
        DispatchQueueExecutor executor(label);
        std::promise<std::string> name;
        executor.async([&] {
            char buffer[16] = {};
            ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
            name.set_value(buffer);
        });
        EXPECT_EQ(name.get_future().get(), shown) << label;
    }
}

} // namespace
} // namespace serial_executor_tests
} // namespace quandrel::platform

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/GlobalWork.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {
namespace global_work_tests {
namespace {

std::atomic<int> threadCleanups{0};
pthread_key_t cleanupKey;

// Stands for a library's per-thread state, freed only when its thread exits.
void markThread() {
    static const int made = [] { return pthread_key_create(&cleanupKey, [](void*) { ++threadCleanups; }); }();
    ASSERT_EQ(made, 0);
    if (pthread_getspecific(cleanupKey) == nullptr) {
        pthread_setspecific(cleanupKey, &cleanupKey);
    }
}

bool taskExists(pid_t tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// A joined thread's task leaves /proc a moment after the join returns: the kernel wakes
// the joiner when it clears the thread's id, before it has reaped the thread.
bool taskGoneWithin(pid_t tid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (taskExists(tid)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(GlobalWork, FinishingJoinsEveryWorkerSoItsThreadCleanupHasRun) {
    constexpr int jobs = 6;
    std::mutex lock;
    std::set<pid_t> tids;
    std::vector<std::promise<void>> started(jobs);
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::vector<std::future<void>> done;
    for (int index = 0; index < jobs; ++index) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future());
        // All six block together, so the pool needs six workers.
        dispatchGlobal(QualityOfService::utility, [&, index, released, finished] {
            markThread();
            {
                std::lock_guard guard(lock);
                tids.insert(::gettid());
            }
            started[index].set_value();
            released.wait();
            finished->set_value();
        });
    }
    for (auto& promise : started) {
        promise.get_future().wait();
    }
    release.set_value();
    for (auto& future : done) {
        future.wait();
    }
    ASSERT_EQ(tids.size(), static_cast<std::size_t>(jobs));

    EXPECT_TRUE(finishGlobalWork(std::chrono::seconds(30)));
    EXPECT_EQ(threadCleanups.load(), jobs);
    for (const pid_t tid : tids) {
        EXPECT_TRUE(taskGoneWithin(tid, std::chrono::seconds(30))) << tid;
    }

    // The pool still takes work afterwards.
    std::promise<void> again;
    dispatchGlobal(QualityOfService::utility, [&] { again.set_value(); });
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(GlobalWork, ABusyWorkerOutlastsAShortWaitAndLeavesOnceItsJobEnds) {
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future();
    dispatchGlobal(QualityOfService::utility, [&] {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    EXPECT_FALSE(finishGlobalWork(std::chrono::milliseconds(50)));
    release.set_value();
    EXPECT_TRUE(finishGlobalWork(std::chrono::seconds(30)));
}

} // namespace
} // namespace global_work_tests
} // namespace quandrel::platform

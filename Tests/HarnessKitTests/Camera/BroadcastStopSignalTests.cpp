#include "Platform/Notify/Notify.hpp"
#include "HarnessKitTests/Camera/BroadcastCameraTestSupport.hpp"
#include "HarnessKit/Camera/BroadcastStopSignal.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace quandrel {
namespace broadcast_stop_signal_tests {
namespace {

// Counts handler runs; the handler runs on the signal's queue.
struct Counter {
    std::mutex mutex;
    int runs = 0;
    void add() {
        std::lock_guard guard(mutex);
        ++runs;
    }
    int value() {
        std::lock_guard guard(mutex);
        return runs;
    }
};

std::string uniqueName(const char* base) {
    static std::atomic<int> next{0};
    return std::string(base) + "." + std::to_string(::getpid()) + "." + std::to_string(next++);
}

TEST(BroadcastStopSignal, EveryObserverRunsOncePerPostUntilCancelled) {
    testing::processRuntimeFolder();
    const auto queue = std::make_shared<platform::DispatchQueue>("test.broadcast.stop");
    const std::string name = uniqueName("stop");
    Counter first;
    Counter second;
    auto a = std::make_unique<BroadcastStopSignal>(name, queue, [&] { first.add(); });
    BroadcastStopSignal b(name, queue, [&] { second.add(); });
    EXPECT_NE(a->id(), 0u);
    EXPECT_NE(a->id(), b.id());

    BroadcastStopSignal::post(name); // the poster observes itself
    ASSERT_TRUE(testing::waitUntil([&] { return first.value() == 1 && second.value() == 1; }));
    BroadcastStopSignal::post(name);
    ASSERT_TRUE(testing::waitUntil([&] { return first.value() == 2 && second.value() == 2; }));

    a->cancel();
    a->cancel(); // harmless
    a.reset();   // and so is release after cancel
    BroadcastStopSignal::post(name);
    ASSERT_TRUE(testing::waitUntil([&] { return second.value() == 3; }));
    // A post of another name reaches neither; a later post of ours proves the first
    // observer missed nothing it should have had.
    BroadcastStopSignal::post(uniqueName("other"));
    BroadcastStopSignal::post(name);
    ASSERT_TRUE(testing::waitUntil([&] { return second.value() == 4; }));
    queue->sync([] {});
    EXPECT_EQ(first.value(), 2);
    EXPECT_EQ(second.value(), 4);
}

TEST(BroadcastStopSignal, RefusesNamesThatAreNoFileName) {
    testing::processRuntimeFolder();
    const auto queue = std::make_shared<platform::DispatchQueue>("test.broadcast.names");
    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_THROW(BroadcastStopSignal::post(bad), platform::NotifyError) << bad;
        EXPECT_THROW(BroadcastStopSignal(bad, queue, [] {}), platform::NotifyError) << bad;
    }
}

TEST(BroadcastStopSignal, AnotherProcessObservesThePost) {
    testing::processRuntimeFolder();
    testing::TemporaryFolder folder;
    const auto ready = folder.path() / "ready";
    const std::string name = uniqueName("cross");
    const pid_t child = testing::spawnChild(
        "ObservesOnePost", {"QUANDREL_BROADCAST_NAME=" + name, "QUANDREL_BROADCAST_READY=" + ready.string()});
    ASSERT_GT(child, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return std::filesystem::exists(ready); }));
    BroadcastStopSignal::post(name);
    EXPECT_EQ(testing::waitForChild(child), 0);
}

TEST(BroadcastChildProcess, ObservesOnePost) {
    if (!testing::isBroadcastChild()) {
        return;
    }
    const auto queue = std::make_shared<platform::DispatchQueue>("child.broadcast.stop");
    platform::DispatchSemaphore arrived;
    BroadcastStopSignal signal(std::getenv("QUANDREL_BROADCAST_NAME"), queue, [&] { arrived.signal(); });
    std::ofstream(std::getenv("QUANDREL_BROADCAST_READY")) << "ready";
    EXPECT_TRUE(arrived.waitFor(std::chrono::seconds(30)));
}

TEST(BroadcastStopRecovery, AllowsOneRetryFiveSecondsLater) {
    BroadcastStopRecovery recovery("camera-op-1", std::string("stream-1"), 100.0);
    EXPECT_FALSE(recovery.observeTimeout("camera-op-1", std::string("stream-1"), 104.9));
    EXPECT_FALSE(recovery.observeTimeout("camera-op-1", std::string("stream-1"), 99.0));
    EXPECT_FALSE(recovery.observeTimeout("camera-op-1", std::nullopt, 105.0));
    EXPECT_FALSE(recovery.observeTimeout("camera-op-2", std::string("stream-1"), 105.0));
    EXPECT_FALSE(recovery.retryAllowed);
    EXPECT_TRUE(recovery.observeTimeout("camera-op-1", std::string("stream-1"), 105.0));
    EXPECT_TRUE(recovery.retryAllowed);
    EXPECT_FALSE(recovery.observeTimeout("camera-op-1", std::string("stream-1"), 106.0));

    BroadcastStopRecovery withoutStream("camera-op-1", std::nullopt, 100.0);
    EXPECT_FALSE(withoutStream.observeTimeout("camera-op-1", std::string("stream-1"), 200.0));
    EXPECT_TRUE(withoutStream.observeTimeout("camera-op-1", std::nullopt, 200.0));
}

} // namespace
} // namespace broadcast_stop_signal_tests
} // namespace quandrel

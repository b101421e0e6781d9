#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include "Platform/Network/NetworkEndpoint.hpp"
#include "Platform/Network/NetworkError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <netdb.h>
#include <thread>

namespace network_basics_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using namespace quandrel::network_testing;

TEST(NetworkError, KindsCodesAndTexts) {
    struct Case {
        NetworkError error;
        NetworkError::Case kind;
        int code;
        std::string text;
    };
    const Case cases[] = {
        {NetworkError::fromErrno(ECONNREFUSED), NetworkError::Case::posix, ECONNREFUSED,
         std::strerror(ECONNREFUSED)},
        {NetworkError::fromErrno(EPERM), NetworkError::Case::denied, EPERM, std::strerror(EPERM)},
        {NetworkError::fromErrno(EACCES), NetworkError::Case::denied, EACCES, std::strerror(EACCES)},
        {NetworkError::dns(EAI_NONAME), NetworkError::Case::dns, EAI_NONAME, gai_strerror(EAI_NONAME)},
        {NetworkError::dns(-65570, "policy denied"), NetworkError::Case::dns, -65570, "policy denied"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind) << c.text;
        EXPECT_EQ(c.error.code, c.code) << c.text;
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
    EXPECT_TRUE(NetworkError::fromErrno(EACCES).isDenied());
    EXPECT_NE(NetworkError::posix(EPERM), NetworkError::denied(EPERM));
    EXPECT_NE(NetworkError::posix(EPERM), NetworkError::posix(EACCES));
    EXPECT_EQ(NetworkError::dns(5, "a"), NetworkError::dns(5, "b"));
}

TEST(NetworkEndpoint, DescriptionsAreStableAndDistinct) {
    const std::pair<NetworkEndpoint, std::string> cases[] = {
        {NetworkEndpoint::hostPort("192.0.2.10", 48225), "192.0.2.10:48225"},
        {NetworkEndpoint::hostPort("studio.local", 7), "studio.local:7"},
        {NetworkEndpoint::service("Studio", "_quandrl._tcp", ""), "Studio._quandrl._tcp.local."},
        {NetworkEndpoint::service("Studio", "_quandrl._tcp", "local.", "eth0"),
         "Studio._quandrl._tcp.local.@eth0"},
        {NetworkEndpoint::service("A.b@c\\d", "_quandrl._tcp", "example.org"),
         "A\\.b\\@c\\\\d._quandrl._tcp.example.org."},
        {NetworkEndpoint::service("A", "b._quandrl._tcp", ""), "A.b._quandrl._tcp.local."},
        {NetworkEndpoint::service("A.b", "_quandrl._tcp", ""), "A\\.b._quandrl._tcp.local."},
    };
    for (const auto& [endpoint, text] : cases) {
        EXPECT_EQ(endpoint.description(), text);
    }
    const auto bound = NetworkEndpoint::service("Studio", "_quandrl._tcp", "", "eth0");
    EXPECT_NE(bound, NetworkEndpoint::service("Studio", "_quandrl._tcp", ""));
    ASSERT_TRUE(bound.asService());
    EXPECT_FALSE(bound.asHostPort());
    EXPECT_EQ(bound.asService()->interfaceName, "eth0");
}

TEST(NetworkEndpoint, ParsesStrictDottedQuadsOnly) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"192.0.2.10", "192.0.2.10"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"192.0.2.256", std::nullopt},
        {"192.0.2", std::nullopt},
        {"010.0.0.1", std::nullopt},
        {" 192.0.2.1", std::nullopt},
        {"::1", std::nullopt},
        {"studio.local", std::nullopt},
        {"", std::nullopt},
        {"1.2.3.4%en0", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseIPv4Address(text), expected) << text;
    }
}

TEST(NetworkQueue, RunsJobsOneAtATimeInOrderAndSyncRethrows) {
    NetworkContext context(4);
    auto queue = NetworkQueue::make("com.vorn.quandrel.test.serial", context);
    EXPECT_EQ(queue->label(), "com.vorn.quandrel.test.serial");
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<int> order; // touched only on the queue
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                queue->async([&, t, i] {
                    if (inside.fetch_add(1) != 0) {
                        ++overlaps;
                    }
                    EXPECT_TRUE(queue->isCurrent());
                    order.push_back(t * 1000 + i);
                    inside.fetch_sub(1);
                });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<int> seen;
    queue->sync([&] { seen = order; });
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_EQ(seen.size(), 800U);
    int last[4] = {-1, -1, -1, -1};
    for (const int value : seen) {
        EXPECT_GT(value % 1000, last[value / 1000]);
        last[value / 1000] = value % 1000;
    }
    EXPECT_FALSE(queue->isCurrent());
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("job"); }), std::runtime_error);
    queue->sync([&] { queue->sync([] {}); }); // on the queue itself: runs at once
}

TEST(NetworkTimer, FiresOnceOnItsQueueAndACancelledTimerNeverFires) {
    NetworkContext context(2);
    auto queue = NetworkQueue::make("com.vorn.quandrel.test.timers", context);
    Recorder<std::string> fired;

    auto once = Timer::schedule(queue, 20ms, [&] { fired.add(queue->isCurrent() ? "once" : "off-queue"); });
    EXPECT_TRUE(once.isScheduled());
    // Letting go of every handle does not cancel.
    Timer::schedule(queue, 10ms, [&] { fired.add("dropped"); });
    auto cancelled = Timer::schedule(queue, 30ms, [&] { fired.add("cancelled"); });
    cancelled.cancel();
    cancelled.cancel();
    EXPECT_FALSE(cancelled.isScheduled());
    // Cancelled on its queue after its deadline passed but before it ran.
    queue->sync([&] {
        auto racing = Timer::schedule(queue, 0ms, [&] { fired.add("racing"); });
        std::this_thread::sleep_for(20ms);
        racing.cancel();
    });

    ASSERT_TRUE(fired.waitForCount(2));
    std::this_thread::sleep_for(150ms);
    auto seen = fired.values();
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"dropped", "once"}));
    EXPECT_FALSE(once.isScheduled());
    once.cancel(); // after firing: harmless
    EXPECT_FALSE(Timer().isScheduled());
    Timer().cancel();
}

TEST(NetworkTimer, SecondsBecomeDurationsSafely) {
    using std::chrono::steady_clock;
    EXPECT_EQ(durationFromSeconds(1.5), std::chrono::milliseconds(1500));
    EXPECT_EQ(durationFromSeconds(0), steady_clock::duration::zero());
    EXPECT_EQ(durationFromSeconds(-3), steady_clock::duration::zero());
    EXPECT_EQ(durationFromSeconds(std::nan("")), steady_clock::duration::zero());
    EXPECT_EQ(durationFromSeconds(std::numeric_limits<double>::infinity()), steady_clock::duration::max());
    EXPECT_EQ(durationFromSeconds(1e300), steady_clock::duration::max());
}

} // namespace
} // namespace network_basics_tests

// The raw socket helpers the network tests and fuzz targets wait in: a signal that
// lands while they wait (libFuzzer's time-out alarm) must not end the wait early.
#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>

namespace network_test_support_tests {
namespace {

using namespace quandrel;
using namespace quandrel::network_testing;

namespace {

std::atomic<int> signalsSeen{0};

void countSignal(int) {
    signalsSeen.fetch_add(1);
}

// SIGUSR1 with a handler and without SA_RESTART, so a blocked call returns EINTR.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = countSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &previous_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

private:
    struct sigaction previous_ {};
};

// True once the thread `tid` sits in poll() (the first field of its syscall file).
bool inPoll(pid_t tid) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    file >> number;
    return number == SYS_poll || number == SYS_ppoll;
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Runs `wait` on a thread, signals it once it blocks in poll(), waits until it
// blocks again, then lets `finish` give it what it waits for.
template <class T> T interruptedWait(const std::function<T()>& wait, const std::function<void()>& finish) {
    InterruptingSignal signal;
    std::atomic<pid_t> tid{0};
    std::atomic<pthread_t> handle{};
    auto result = std::async(std::launch::async, [&] {
        handle = ::pthread_self();
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        return wait();
    });
    EXPECT_TRUE(waitUntil([&] { return tid != 0 && inPoll(tid); })) << "the helper never waited";
    const int before = signalsSeen.load();
    ::pthread_kill(handle, SIGUSR1);
    EXPECT_TRUE(waitUntil([&] { return signalsSeen.load() > before; }));
    // Back in poll() after the signal, or already returned (the fault): either way go on.
    waitUntil(
        [&] { return inPoll(tid) || result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    finish();
    return result.get();
}

} // namespace

TEST(NetworkTestSupport, AcceptAndReadWaitOnThroughASignal) {
    RawListener listener;
    platform::UniqueFd client;
    auto accepted = interruptedWait<platform::UniqueFd>([&] { return listener.accept(10'000); },
                                                        [&] { client = rawConnect(listener.port()); });
    ASSERT_TRUE(accepted.valid()) << "accept gave up when a signal interrupted its wait";

    const auto text = interruptedWait<std::string>([&] { return readRaw(accepted.get(), 5, 10'000); },
                                                   [&] { writeAllRaw(client.get(), "hello"); });
    EXPECT_EQ(text, "hello") << "readRaw gave up when a signal interrupted its wait";
}

} // namespace
} // namespace network_test_support_tests

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace loopback_harness_tests {
namespace {

using namespace quandrel;

namespace {

// Serving side used by most cases: accept one connection and read one frame.
std::string serveOneFrame(LoopbackServingSide& side) {
    auto connection = side.accept();
    return stringOf(readFramedPayload(FrameCodec{}, connection.fd()));
}

void sendFrame(std::uint16_t port, const std::string& text) {
    auto socket = connectToServer(port);
    writeAll(FrameCodec{}.encodePayload(bytesOf(text)), socket.get());
}

} // namespace

TEST(LoopbackHarness, RunsOneExchange) {
    const auto received = runOneShotLoopback<std::string>(5, serveOneFrame, [](std::uint16_t port) {
        sendFrame(port, "hello");
    });
    EXPECT_EQ(received, "hello");
}

TEST(LoopbackHarness, TwoRunsAtOnceUseTwoPorts) {
    std::atomic<int> firstPort{0};
    std::atomic<int> secondPort{0};
    std::promise<void> bothConnected;
    auto shared = bothConnected.get_future().share();
    std::atomic<int> arrived{0};
    auto run = [&](std::atomic<int>& portSeen, const std::string& text) {
        return runOneShotLoopback<std::string>(5, serveOneFrame, [&](std::uint16_t port) {
            portSeen = port;
            if (++arrived == 2) {
                bothConnected.set_value();
            }
            shared.wait(); // both runs are listening at the same moment
            sendFrame(port, text);
        });
    };
    auto a = std::async(std::launch::async, [&] { return run(firstPort, "a"); });
    auto b = std::async(std::launch::async, [&] { return run(secondPort, "b"); });
    EXPECT_EQ(a.get(), "a");
    EXPECT_EQ(b.get(), "b");
    EXPECT_NE(firstPort.load(), secondPort.load());
}

TEST(LoopbackHarness, ServingFailureIsRethrownUnchanged) {
    try {
        runOneShotLoopback<std::string>(
            5,
            [](LoopbackServingSide& side) -> std::string {
                auto connection = side.accept();
                throw FrameError::posix("accept", EMFILE);
            },
            [](std::uint16_t port) { auto socket = connectToServer(port); });
        FAIL();
    } catch (const FrameError& e) {
        EXPECT_EQ(e, FrameError::posix("accept", EMFILE));
    }
}

TEST(LoopbackHarness, ZeroTimeOutBeforeTheServerSignalledIsATimeOut) {
    try {
        runOneShotLoopback<std::string>(0, serveOneFrame, [](std::uint16_t) {});
        FAIL();
    } catch (const FrameError& e) {
        EXPECT_EQ(e, FrameError::timeout(0));
    }
}

TEST(LoopbackHarness, GivingUpWakesAServerBlockedInAcceptOrRecv) {
    // The serving side blocks; the caller gives up. The worker must be woken and
    // must end with an error instead of waiting forever on its sockets.
    for (bool connectFirst : {false, true}) {
        auto finished = std::make_shared<std::promise<std::string>>();
        auto future = finished->get_future();
        try {
            runOneShotLoopback<std::string>(
                0.05,
                [finished](LoopbackServingSide& side) -> std::string {
                    try {
                        auto result = serveOneFrame(side);
                        finished->set_value("served");
                        return result;
                    } catch (const FrameError& e) {
                        finished->set_value(e.what());
                        throw;
                    }
                },
                [connectFirst](std::uint16_t port) {
                    if (connectFirst) {
                        auto socket = connectToServer(port); // connect, send nothing, keep it open
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        throw FrameError::posix("send", EPIPE);
                    }
                });
            FAIL();
        } catch (const FrameError&) {
        }
        ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << connectFirst;
        EXPECT_NE(future.get(), "served");
    }
}

TEST(LoopbackHarness, ConnectToServerWithoutListenerFailsAndLeaksNothing) {
    std::uint16_t port;
    {
        auto server = makeServerSocket();
        port = server.port;
    }
    const std::size_t before = platform::openDescriptorCount();
    try {
        connectToServer(port);
        FAIL();
    } catch (const FrameError& e) {
        EXPECT_EQ(e, FrameError::posix("connect", ECONNREFUSED));
    }
    EXPECT_EQ(platform::openDescriptorCount(), before);
}

TEST(LockedResultBox, EmptyBoxReportsMissingResult) {
    LockedResultBox<int> box;
    EXPECT_THROW(box.take(), FrameError);
    box.store(4);
    box.store(5); // stored once
    EXPECT_EQ(box.take(), 4);
}

} // namespace
} // namespace loopback_harness_tests

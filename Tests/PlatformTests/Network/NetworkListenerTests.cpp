#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace network_listener_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using namespace quandrel::network_testing;

namespace {

class NetworkListener : public ::testing::Test {
protected:
    NetworkContext context{2};
    std::shared_ptr<NetworkQueue> queue = NetworkQueue::make("com.vorn.quandrel.test.listener", context);

    struct Started {
        std::shared_ptr<TcpListener> listener;
        std::shared_ptr<Recorder<ListenerState>> states = std::make_shared<Recorder<ListenerState>>();
        std::shared_ptr<Recorder<std::shared_ptr<TcpConnection>>> accepted =
            std::make_shared<Recorder<std::shared_ptr<TcpConnection>>>();
    };

    Started start(std::uint16_t port, bool acceptConnections = true) {
        Started started;
        started.listener = TcpListener::make(port, {}, queue, "127.0.0.1");
        started.listener->setStateHandler(
            [states = started.states](const ListenerState& state) { states->add(state); });
        if (acceptConnections) {
            started.listener->setNewConnectionHandler(
                [accepted = started.accepted](std::shared_ptr<TcpConnection> connection) {
                    accepted->add(std::move(connection));
                });
        }
        started.listener->start();
        EXPECT_TRUE(started.states->waitForCount(1));
        return started;
    }
};

} // namespace

TEST_F(NetworkListener, PortZeroReportsTheBoundPortAndAddressInUseReachesTheStateHandler) {
    auto first = start(0);
    const auto ready = first.states->values().at(0);
    ASSERT_EQ(ready.kind, ListenerState::Kind::ready);
    ASSERT_TRUE(ready.port);
    EXPECT_NE(*ready.port, 0);
    EXPECT_EQ(first.listener->port(), ready.port);

    auto second = start(*ready.port);
    const auto failed = second.states->values().at(0);
    EXPECT_EQ(failed, ListenerState::failed(NetworkError::posix(EADDRINUSE)));
    EXPECT_EQ(failed.error->description(), std::strerror(EADDRINUSE));
    EXPECT_FALSE(second.listener->port());

    // The first keeps accepting.
    auto client = rawConnect(*ready.port);
    ASSERT_TRUE(first.accepted->waitForCount(1));
    EXPECT_EQ(first.accepted->values()[0]->state(), ConnectionState::setup()); // not started by the listener
    for (const auto& connection : first.accepted->values()) {
        connection->cancel();
    }

    // Once cancelled, the port can be taken again at once (SO_REUSEADDR).
    second.listener->cancel();
    first.listener->cancel();
    ASSERT_TRUE(first.states->waitForCount(2));
    EXPECT_EQ(first.states->values()[1], ListenerState::cancelled());
    auto third = start(*ready.port);
    EXPECT_EQ(third.states->values().at(0), ListenerState::ready(*ready.port));
    third.listener->cancel();
    queue->sync([] {});
}

TEST_F(NetworkListener, CancelClosesTheSocketAndCallsNothingAfterwards) {
    auto started = start(0);
    const auto port = *started.listener->port();
    queue->sync([&] {
        started.listener->cancel();
        started.listener->cancel();
    });
    ASSERT_TRUE(started.states->waitForCount(2));
    EXPECT_THROW(rawConnect(port), std::runtime_error); // refused: nothing listens
    started.listener->setNewConnectionHandler([](std::shared_ptr<TcpConnection>) { ADD_FAILURE(); });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(started.states->values(),
              (std::vector{ListenerState::ready(port), ListenerState::cancelled()}));
    EXPECT_TRUE(started.accepted->values().empty());
}

TEST_F(NetworkListener, ConnectionsWithNoReceiverAreClosedAtOnce) {
    auto started = start(0, false);
    auto client = rawConnect(*started.listener->port());
    EXPECT_EQ(readRaw(client.get(), 1, 2000), ""); // end of stream, not a time-out
    started.listener->cancel();
    queue->sync([] {});
}

TEST_F(NetworkListener, RefusesALocalAddressThatIsNotIPv4) {
    for (const char* address : {"localhost", "::1", "", "127.0.0.256"}) {
        try {
            TcpListener::make(0, {}, queue, address);
            ADD_FAILURE() << address;
        } catch (const NetworkError& error) {
            EXPECT_EQ(error, NetworkError::posix(EINVAL)) << address;
        }
    }
}

} // namespace
} // namespace network_listener_tests

#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include <gtest/gtest.h>

namespace network_returned_bytes_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using namespace quandrel::network_testing;

namespace {

struct Received {
    std::string content;
    bool isComplete = false;
    bool failed = false;
};

class NetworkReturnedBytes : public ::testing::Test {
protected:
    void SetUp() override {
        connection = TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", listener.port()), {}, queue);
        connection->setStateHandler([this](const ConnectionState& state) { states.add(state); });
        connection->start();
        peer = listener.accept();
        ASSERT_GE(peer.get(), 0);
        ASSERT_TRUE(states.waitUntil([](const auto& seen) { return contains(seen, ConnectionState::Kind::ready); }));
    }

    void TearDown() override {
        connection->cancel();
        queue->sync([] {});
    }

    Received receiveOnce(std::size_t minimum, std::size_t maximum) {
        Recorder<Received> result;
        connection->receive(minimum, maximum, [&](Bytes content, bool isComplete, std::optional<NetworkError> error) {
            result.add(Received{stringOf(content), isComplete, error.has_value()});
        });
        EXPECT_TRUE(result.waitForCount(1));
        return result.values().empty() ? Received{} : result.values().front();
    }

    Recorder<ConnectionState> states;
    NetworkContext context{1};
    std::shared_ptr<NetworkQueue> queue = NetworkQueue::make("com.vorn.quandrel.test.returned", context);
    RawListener listener;
    std::shared_ptr<TcpConnection> connection;
    UniqueFd peer;
};

TEST_F(NetworkReturnedBytes, ComeBeforeTheSocketsBytesWithinEachReceivesBounds) {
    writeAllRaw(peer.get(), "later");
    // Wait until the peer's bytes are in, so order cannot come from timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    connection->returnReceived(bytesOf("cd"));
    connection->returnReceived(bytesOf("ab")); // returned last, read first
    const auto first = receiveOnce(1, 3);
    EXPECT_EQ(first.content, "abc");
    EXPECT_FALSE(first.isComplete);
    // Fewer returned bytes than the minimum: the socket makes up the rest.
    EXPECT_EQ(receiveOnce(4, 4).content, "dlat");
    EXPECT_EQ(receiveOnce(1, 100).content, "er");
}

TEST_F(NetworkReturnedBytes, AreDeliveredBeforeTheEndOfTheStream) {
    ::shutdown(peer.get(), SHUT_WR);
    const auto end = receiveOnce(1, 10);
    EXPECT_TRUE(end.isComplete);
    connection->returnReceived(bytesOf("tail"));
    const auto tail = receiveOnce(1, 2);
    EXPECT_EQ(tail.content, "ta");
    EXPECT_FALSE(tail.isComplete);
    const auto rest = receiveOnce(3, 10); // fewer than the minimum only with the end
    EXPECT_EQ(rest.content, "il");
    EXPECT_TRUE(rest.isComplete);
    connection->returnReceived({}); // nothing to return changes nothing
    EXPECT_TRUE(receiveOnce(1, 10).isComplete);
}

TEST_F(NetworkReturnedBytes, ServeAReceiveThatWasAlreadyWaiting) {
    Recorder<Received> result;
    connection->receive(1, 10, [&](Bytes content, bool isComplete, std::optional<NetworkError> error) {
        result.add(Received{stringOf(content), isComplete, error.has_value()});
    });
    // The waiting read is already on the socket: the peer's bytes answer it, the
    // returned ones the next receive.
    writeAllRaw(peer.get(), "x");
    ASSERT_TRUE(result.waitForCount(1));
    EXPECT_EQ(result.values()[0].content, "x");
    connection->returnReceived(bytesOf("y"));
    EXPECT_EQ(receiveOnce(1, 10).content, "y");
}

} // namespace

} // namespace
} // namespace network_returned_bytes_tests

// The connection reads ahead into one buffer of its own: copying and in-place
// receives share it in call order, and large streams lose nothing.
#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include "Platform/Network/BufferPool.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace network_read_ahead_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using namespace quandrel::network_testing;

namespace {

struct Delivery {
    std::string content;
    bool isComplete = false;
    bool failed = false;
};

class NetworkReadAhead : public ::testing::Test {
protected:
    Recorder<ConnectionState> states; // outlives the context
    NetworkContext context{2};
    std::shared_ptr<NetworkQueue> queue = NetworkQueue::make("com.vorn.quandrel.test.readahead", context);
    RawListener peer;

    std::shared_ptr<TcpConnection> connect() {
        auto connection = TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", peer.port()), {}, queue);
        connection->setStateHandler([this](const ConnectionState& state) { states.add(state); });
        connection->start();
        EXPECT_TRUE(
            states.waitUntil([](const auto& seen) { return contains(seen, ConnectionState::Kind::ready); }));
        return connection;
    }

    static void receiveInPlaceInto(TcpConnection& connection, std::size_t minimum, std::size_t maximum,
                                   Recorder<Delivery>& into) {
        connection.receiveInPlace(
            minimum, maximum, [&into](ByteView content, bool isComplete, std::optional<NetworkError> error) {
                into.add({stringOf(Bytes(content.begin(), content.end())), isComplete, error.has_value()});
            });
    }
    static void receiveInto(TcpConnection& connection, std::size_t minimum, std::size_t maximum,
                            Recorder<Delivery>& into) {
        connection.receive(minimum, maximum,
                           [&into](Bytes content, bool isComplete, std::optional<NetworkError> error) {
                               into.add({stringOf(content), isComplete, error.has_value()});
                           });
    }
};

std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('A' + (i * 7 + i / 251) % 53);
    }
    return text;
}

} // namespace

TEST_F(NetworkReadAhead, CopyingAndInPlaceReceivesShareTheStreamInCallOrder) {
    auto client = connect();
    auto server = peer.accept();
    Recorder<Delivery> seen;
    receiveInto(*client, 1, 4, seen);
    receiveInPlaceInto(*client, 1, 6, seen);
    receiveInto(*client, 3, 100, seen);
    receiveInPlaceInto(*client, 10, 100, seen);
    writeAllRaw(server.get(), "0123456789abcdefghij");
    ASSERT_TRUE(seen.waitForCount(3));
    server = {}; // the end comes with fewer than the last minimum
    ASSERT_TRUE(seen.waitForCount(4));
    const auto values = seen.values();
    EXPECT_EQ(values[0].content, "0123");
    EXPECT_EQ(values[1].content, "456789");
    EXPECT_EQ(values[2].content, "abcdefghij");
    EXPECT_FALSE(values[2].isComplete);
    EXPECT_EQ(values[3].content, "");
    EXPECT_TRUE(values[3].isComplete);
    EXPECT_FALSE(values[3].failed);

    const std::pair<std::size_t, std::size_t> bad[] = {
        {0, 1}, {2, 1}, {1, TcpConnection::maximumInPlaceReceiveLength + 1}};
    for (const auto& [minimum, maximum] : bad) {
        EXPECT_THROW(
            client->receiveInPlace(minimum, maximum, [](ByteView, bool, std::optional<NetworkError>) {}),
            std::invalid_argument)
            << minimum << " " << maximum;
    }
    client->cancel();
    queue->sync([] {});
}

TEST_F(NetworkReadAhead, AStreamReadAheadArrivesWholeThroughReceivesMadeInsideCompletions) {
    auto client = connect();
    auto server = peer.accept();
    const std::string expected = pattern(3 * 1024 * 1024 + 17);
    std::thread writer([&] {
        writeAllRaw(server.get(), expected);
        server = {};
    });

    // Alternating kinds, each re-armed from the completion before it returns.
    std::string received;
    Recorder<bool> done;
    std::function<void(int)> next = [&](int turn) {
        const auto handle = [&, turn](ByteView content, bool isComplete, bool failed) {
            received.append(reinterpret_cast<const char*>(content.data()), content.size());
            if (isComplete || failed) {
                done.add(!failed);
                return;
            }
            next(turn + 1);
        };
        if (turn % 3 == 2) {
            client->receive(1, TcpConnection::maximumReceiveLength,
                            [handle](Bytes content, bool isComplete, std::optional<NetworkError> error) {
                                handle(content, isComplete, error.has_value());
                            });
        } else {
            // A large minimum too: fewer only at the end.
            const std::size_t minimum = turn % 3 == 0 ? 1 : 200'000;
            client->receiveInPlace(
                minimum, TcpConnection::maximumInPlaceReceiveLength,
                [handle, minimum](ByteView content, bool isComplete, std::optional<NetworkError> error) {
                    EXPECT_TRUE(content.size() >= minimum || isComplete || error);
                    handle(content, isComplete, error.has_value());
                });
        }
    };
    next(0);
    writer.join();
    ASSERT_TRUE(done.waitForCount(1, 10'000ms));
    EXPECT_TRUE(done.values()[0]);
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    client->cancel();
    queue->sync([] {});
}

TEST(BufferPool, KeepsLargeBuffersWithinItsLimitAndHandsBackTheLastGivenFirst) {
    BufferPool pool(3 * 64 * 1024);
    EXPECT_GE(pool.take(100'000).capacity(), 100'000u); // empty: a fresh buffer with room

    pool.give(Bytes(100)); // too small to be worth keeping
    pool.give(Bytes(BufferPool::largestKept + 1));
    EXPECT_EQ(pool.heldBytes(), 0u);

    Bytes first(64 * 1024, 0x01);
    Bytes second(64 * 1024, 0x02);
    const auto* secondData = second.data();
    pool.give(std::move(first));
    pool.give(std::move(second));
    pool.give(Bytes(64 * 1024));
    pool.give(Bytes(64 * 1024)); // over the limit: freed
    EXPECT_EQ(pool.heldBytes(), 3 * 64 * 1024u);

    pool.take(64 * 1024); // the last given
    const auto reused = pool.take(64 * 1024);
    EXPECT_EQ(reused.data(), secondData);
    EXPECT_EQ(reused.size(), 64 * 1024u); // as its last user left it
    EXPECT_EQ(reused[0], 0x02);
    EXPECT_GE(pool.take(64 * 1024 + 1).capacity(), 64 * 1024u + 1); // none has room
    EXPECT_EQ(pool.heldBytes(), 64 * 1024u);
}

// A record is a packet with a header and a tag around it: a buffer made for the one
// serves the other, whichever was made first.
TEST(BufferPool, AFreshBufferAlsoServesAFrameAFewBytesLonger) {
    BufferPool pool;
    const std::size_t packet = 64 * 1024 + 300;
    Bytes made = pool.take(packet);
    const auto* data = made.data();
    made.resize(packet);
    pool.give(std::move(made));
    const auto record = pool.take(packet + 28);
    EXPECT_EQ(record.data(), data);
    EXPECT_EQ(pool.heldBytes(), 0u);
}

} // namespace
} // namespace network_read_ahead_tests

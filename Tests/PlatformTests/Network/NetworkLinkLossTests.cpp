// A keep-alive connection whose link is cut, across a veth pair whose two ends live
// in two network namespaces (the ctest entry PlatformTests.AcrossNetns, through
// scripts/run-in-veth-netns --apart): the listener is in the test's own namespace on
// 198.18.0.1, the client dials from the peer namespace's 198.18.0.2. Whatever is in
// flight, both ends fail within the keep-alive time, and a link brought back revives
// neither.
#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace network_link_loss_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using namespace quandrel::network_testing;
using namespace std::chrono_literals;
using Kind = ConnectionState::Kind;
using Clock = std::chrono::steady_clock;

// What the workspace connections use: probes after 10 s, every 5 s, 3 of them.
const TcpParameters keepAlive{TcpKeepAlive{10, 5, 3}, std::nullopt, std::nullopt};
// They give up after 10 + 3 x 5 s; the rest is room for a loaded machine.
constexpr auto lossDeadline = 30s;

std::string peerNamespace() {
    const char* name = std::getenv("QUANDREL_TEST_PEER_NETNS");
    return name ? name : "";
}

void setLink(const std::string& end, bool up) {
    const std::string command =
        end == "listener" ? "ip link set qveth0 " : "ip -n " + peerNamespace() + " link set qveth1 ";
    ASSERT_EQ(std::system((command + (up ? "up" : "down")).c_str()), 0) << command;
}

// A context whose threads, and so every socket they open, live in the peer
// namespace: a thread enters it and makes the context, whose workers inherit it.
std::unique_ptr<NetworkContext> contextInPeerNamespace() {
    return std::async(std::launch::async,
                      []() -> std::unique_ptr<NetworkContext> {
                          const int fd =
                              ::open(("/run/netns/" + peerNamespace()).c_str(), O_RDONLY | O_CLOEXEC);
                          const bool entered = fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
                          const int error = errno;
                          if (fd >= 0) {
                              ::close(fd);
                          }
                          if (!entered) {
                              ADD_FAILURE() << "cannot enter the peer namespace: " << std::strerror(error);
                              return nullptr;
                          }
                          return std::make_unique<NetworkContext>(1);
                      })
        .get();
}

// One end's record: its states and the bytes it read; it reads for as long as the
// connection lets it.
struct End {
    std::shared_ptr<TcpConnection> connection;
    Recorder<ConnectionState> states;
    std::atomic<std::size_t> received{0};

    End() = default;
    End(const End&) = delete;
    End& operator=(const End&) = delete;
    ~End() { close(); }
    // On the connection's queue the cut is exact: nothing calls into this end, or
    // into what its completions hold, afterwards.
    void close() {
        if (connection) {
            connection->queue()->sync([this] {
                connection->setStateHandler({});
                connection->cancel();
            });
        }
    }

    void attach(std::shared_ptr<TcpConnection> made) {
        connection = std::move(made);
        connection->setStateHandler([this](const ConnectionState& state) { states.add(state); });
    }
    void readOn() {
        connection->receive(1, TcpConnection::maximumReceiveLength,
                            [this](Bytes content, bool isComplete, std::optional<NetworkError> error) {
                                received += content.size();
                                if (!isComplete && !error) {
                                    readOn();
                                }
                            });
    }
    bool failedWithin(Clock::duration timeout) {
        return states.waitUntil([](const auto& all) { return contains(all, Kind::failed); },
                                std::chrono::duration_cast<std::chrono::milliseconds>(timeout));
    }
};

class Listener {
public:
    explicit Listener(std::shared_ptr<NetworkQueue> queue)
        : listener_(TcpListener::make(0, keepAlive, std::move(queue))) {
        listener_->setNewConnectionHandler([this](std::shared_ptr<TcpConnection> connection) {
            auto end = std::make_shared<End>();
            end->attach(std::move(connection));
            end->connection->start();
            end->readOn();
            {
                std::lock_guard lock(mutex_);
                accepted_.push_back(end);
            }
            count_.add(1);
        });
        listener_->start();
    }
    ~Listener() {
        listener_->cancel();
        std::vector<std::shared_ptr<End>> accepted;
        {
            std::lock_guard lock(mutex_);
            accepted.swap(accepted_);
        }
    }
    std::optional<std::uint16_t> port() const { return listener_->port(); }
    std::shared_ptr<End> acceptedAt(std::size_t index) {
        EXPECT_TRUE(count_.waitForCount(index + 1, 20s));
        std::lock_guard lock(mutex_);
        return index < accepted_.size() ? accepted_[index] : nullptr;
    }

private:
    std::shared_ptr<TcpListener> listener_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<End>> accepted_;
    Recorder<int> count_;
};

// A connected pair; with `sending`, the client writes 32 KiB after 32 KiB, each once
// the last was handed to the system (as file chunks and a share's frames go), so
// data waits for its acknowledgement when the link goes. With `keptLater` the client
// is made without keep-alive and given it once connected (a discovery exchange's
// connection kept as the workspace's).
struct Pair {
    Pair(Listener& listener, std::size_t index, const std::shared_ptr<NetworkQueue>& peerQueue, bool sending,
         bool keptLater = false) {
        client.attach(TcpConnection::make(NetworkEndpoint::hostPort("198.18.0.1", *listener.port()),
                                          keptLater ? TcpParameters{} : keepAlive, peerQueue));
        client.connection->start();
        EXPECT_TRUE(client.states.waitUntil([](const auto& all) { return contains(all, Kind::ready); }, 20s));
        if (keptLater) {
            client.connection->enableKeepAlive(*keepAlive.keepAlive);
        }
        client.readOn();
        server = listener.acceptedAt(index);
        if (sending) {
            peerQueue->async([this] { sendNext(); });
        }
    }
    ~Pair() { client.close(); }
    void sendNext() {
        client.connection->send(Bytes(32 * 1024, 0x5a), [this](std::optional<NetworkError> error) {
            if (!error) {
                ++written;
                sendNext();
            }
        });
    }

    End client;
    std::shared_ptr<End> server;
    std::atomic<int> written{0};
};

TEST(NetworkConnectionAcrossNetns, BothEndsFailWithinTheKeepAliveTimeOnceTheLinkIsCutIdleOrSending) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    auto peerContext = contextInPeerNamespace();
    ASSERT_TRUE(peerContext);
    const auto peerQueue = NetworkQueue::make("com.vorn.quandrel.test.peer", *peerContext);
    Listener listener(NetworkQueue::make("com.vorn.quandrel.test.listener"));
    ASSERT_TRUE(quandrel::testing::eventually([&] { return listener.port().has_value(); }));

    std::size_t accepted = 0;
    for (const std::string end : {"listener", "client"}) {
        SCOPED_TRACE("link down on the " + end + "'s end");
        Pair idle(listener, accepted++, peerQueue, false);
        Pair sending(listener, accepted++, peerQueue, true);
        Pair kept(listener, accepted++, peerQueue, false, true);
        ASSERT_TRUE(idle.server && sending.server && kept.server);
        ASSERT_TRUE(quandrel::testing::eventually([&] { return sending.written.load() >= 8; })) << "the bytes flow";

        const auto cut = Clock::now();
        setLink(end, false);
        for (auto* pair : {&idle, &sending, &kept}) {
            EXPECT_TRUE(pair->client.failedWithin(lossDeadline - (Clock::now() - cut)));
            EXPECT_TRUE(pair->server->failedWithin(lossDeadline - (Clock::now() - cut)));
        }
        EXPECT_LT(Clock::now() - cut, lossDeadline);

        // The link back: a new connection carries bytes, the failed ones nothing.
        setLink(end, true);
        const auto before = idle.server->received.load();
        idle.client.connection->send(Bytes(16, 0x01));
        Pair fresh(listener, accepted++, peerQueue, false);
        ASSERT_TRUE(fresh.server);
        fresh.client.connection->send(Bytes(16, 0x02));
        EXPECT_TRUE(quandrel::testing::eventually([&] { return fresh.server->received.load() == 16; }));
        EXPECT_EQ(idle.server->received.load(), before);
        for (auto* pair : {&idle, &sending, &kept}) {
            for (auto* side : {&pair->client, pair->server.get()}) {
                EXPECT_NE(side->states.values().back().kind, Kind::ready) << "a failed connection came back";
            }
        }
    }
}

} // namespace
} // namespace network_link_loss_tests

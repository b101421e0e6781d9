// A keep-alive connection whose link is cut, across a veth pair whose two ends live
// in two network namespaces (the ctest entry PlatformTests.AcrossNetns, through
// scripts/run-in-veth-netns --apart): the listener is in the test's own namespace on
// 198.18.0.1, the client dials from the peer namespace's 198.18.0.2. Whatever is in
// flight, both ends fail within the keep-alive time, and a link brought back revives
// neither. Short drops that follow each other (every packet dropped by nftables at both
// ends, as a weak Wi-Fi loses them) are ridden out, and what stalled goes out as soon as
// the link is back. A small frame written right after another leaves at once, from
// either end.
#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <time.h>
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

// What the workspace connections use: probes after 10 s, every 3 s, 5 of them.
const TcpParameters keepAlive{TcpKeepAlive{10, 3, 5}, std::nullopt, std::nullopt};
// They give up after 10 + 5 x 3 s without a sign of the peer; the rest is room for a
// loaded machine.
constexpr auto lossDeadline = 30s;

std::string peerNamespace() {
    const char* name = std::getenv("QUANDREL_TEST_PEER_NETNS");
    return name ? name : "";
}

// Drops everything that reaches either end of the pair, or lets it through again.
void dropAll(bool drop) {
    for (const std::string& ns : {std::string(), peerNamespace()}) {
        const std::string exec = ns.empty() ? "" : "ip netns exec " + ns + " ";
        const std::string device = ns.empty() ? "qveth0" : "qveth1";
        const std::string command =
            drop
                ? exec +
                      "nft 'add table inet quandrel_drop; add chain inet quandrel_drop in { type filter hook "
                      "input priority 0; policy accept; }; add rule inet quandrel_drop in iifname " +
                      device + " drop'"
                : exec + "nft delete table inet quandrel_drop";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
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
    std::atomic<Clock::rep> lastReceived{0};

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
                                if (!content.empty()) {
                                    lastReceived = Clock::now().time_since_epoch().count();
                                }
                                if (!isComplete && !error) {
                                    readOn();
                                }
                            });
    }
    bool receivedSince(Clock::time_point at) const {
        return Clock::time_point(Clock::duration(lastReceived.load())) >= at;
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

// Every end sends a few bytes four times a second, as the workspace's heartbeats and
// records go both ways.
class Ticker {
public:
    explicit Ticker(std::vector<End*> ends) : ends_(std::move(ends)), thread_([this] { run(); }) {}
    ~Ticker() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, 250ms, [this] { return stopping_; })) {
            for (auto* end : ends_) {
                end->connection->send(Bytes(64, 0x33));
            }
        }
    }

    std::vector<End*> ends_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

TEST(NetworkConnectionAcrossNetns, DropsThatFollowEachOtherAreRiddenOutAndALongOneEndsBothEnds) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    auto peerContext = contextInPeerNamespace();
    ASSERT_TRUE(peerContext);
    const auto peerQueue = NetworkQueue::make("com.vorn.quandrel.test.peer", *peerContext);
    Listener listener(NetworkQueue::make("com.vorn.quandrel.test.listener"));
    ASSERT_TRUE(quandrel::testing::eventually([&] { return listener.port().has_value(); }));

    Pair ticking(listener, 0, peerQueue, false);
    Pair sending(listener, 1, peerQueue, true);
    Pair idle(listener, 2, peerQueue, false);
    ASSERT_TRUE(ticking.server && sending.server && idle.server);
    const std::vector<End*> ends{&ticking.client, ticking.server.get(), &sending.client,
                                 sending.server.get()};
    Ticker ticker(ends);
    ASSERT_TRUE(quandrel::testing::eventually([&] { return sending.written.load() >= 8; }))
        << "the bytes flow";

    // 6, 8 and 10 s with 4 s of link between them: the time without a sign of the peer
    // never reaches the give-up time, although data waited unacknowledged across all three.
    for (const auto seconds : {6s, 8s, 10s}) {
        SCOPED_TRACE("a drop of " + std::to_string(seconds.count()) + " s");
        dropAll(true);
        std::this_thread::sleep_for(seconds);
        const auto back = Clock::now();
        dropAll(false);
        // What stalled goes out once the link is back, not after TCP's growing back-off.
        for (auto* end : ends) {
            EXPECT_TRUE(quandrel::testing::eventually([&] { return end->receivedSince(back); }, 4s))
                << "nothing arrived within 4 s of the link's return";
        }
        std::cout << "drop of " << seconds.count() << " s: all ends heard again "
                  << std::chrono::duration<double>(Clock::now() - back).count() << " s after the link\n";
        // The idle connection's last word comes 1.5 s after the first return: from then
        // on only its probes can cross the gaps, and probes 5 s apart would miss both.
        if (seconds == 6s) {
            std::this_thread::sleep_until(back + 1500ms);
            idle.client.connection->send(Bytes(16, 0x44));
        }
        std::this_thread::sleep_until(back + 4s);
    }
    for (auto* end : {&ticking.client, ticking.server.get(), &sending.client, sending.server.get(),
                      &idle.client, idle.server.get()}) {
        EXPECT_FALSE(contains(end->states.values(), Kind::failed)) << "a connection ended with the drops";
    }
    const auto writtenBefore = sending.written.load();
    EXPECT_TRUE(quandrel::testing::eventually([&] { return sending.written.load() > writtenBefore + 8; }))
        << "the bulk send did not go on";

    // A link really gone: both ends of both pairs fail within 30 s of the cut.
    const auto cut = Clock::now();
    dropAll(true);
    for (auto* end : {&ticking.client, ticking.server.get(), &idle.client, idle.server.get()}) {
        EXPECT_TRUE(end->failedWithin(lossDeadline - (Clock::now() - cut)));
    }
    std::cout << "a lasting drop ended every end "
              << std::chrono::duration<double>(Clock::now() - cut).count() << " s after it began\n";
    dropAll(false);
}

// A plain socket at the far end of a workspace connection: it delays its
// acknowledgements as a peer that has nothing to say does, and reads the kernel's
// arrival time of every frame, so what a loaded machine does to this process cannot
// hide a frame that waited or make one look late.
class WatchingPeer {
public:
    explicit WatchingPeer(int fd) : fd_(fd) {
        const int on = 1;
        EXPECT_EQ(::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on), 0) << std::strerror(errno);
        const timeval timeout{20, 0};
        EXPECT_EQ(::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout), 0);
    }
    WatchingPeer(const WatchingPeer&) = delete;
    WatchingPeer& operator=(const WatchingPeer&) = delete;
    ~WatchingPeer() { ::close(fd_); }

    // Delayed acknowledgements from here on, until the next one the kernel sends late.
    void delayAcknowledgements() {
        const int off = 0;
        EXPECT_EQ(::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &off, sizeof off), 0) << std::strerror(errno);
    }
    // When the last of `length` bytes reached this machine; nothing if they did not, or
    // came before the system began stamping arrivals (it turns that on a moment late).
    std::optional<Clock::duration> readArrival(std::size_t length) {
        std::vector<unsigned char> buffer(length);
        std::size_t have = 0;
        std::optional<Clock::duration> arrival;
        while (have < length) {
            iovec part{buffer.data() + have, length - have};
            alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(timespec))];
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const auto got = ::recvmsg(fd_, &message, 0);
            if (got <= 0) {
                ADD_FAILURE() << "the frame did not arrive: " << (got < 0 ? std::strerror(errno) : "closed");
                broken_ = true;
                return std::nullopt;
            }
            have += static_cast<std::size_t>(got);
            for (auto* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
                if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec stamp{};
                    std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
                    arrival = std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec);
                }
            }
        }
        return arrival;
    }

    bool broken() const { return broken_; }

private:
    int fd_;
    bool broken_ = false;
};

int tcpSocket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    return fd;
}

sockaddr_in addressOf(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    EXPECT_EQ(::inet_pton(AF_INET, host, &address.sin_addr), 1);
    return address;
}

// Sends small frames until one arrives with the kernel's stamp: the system turns
// stamping on a moment after it is asked, later on a loaded machine.
bool untilArrivalsAreStamped(TcpConnection& sender, WatchingPeer& peer) {
    constexpr std::size_t frameLength = 8;
    const auto giveUp = Clock::now() + 60s;
    while (Clock::now() < giveUp) {
        auto* connection = &sender;
        sender.queue()->async([connection] { connection->send(Bytes(frameLength, 0x5a)); });
        const auto arrival = peer.readArrival(frameLength);
        if (peer.broken()) {
            return false;
        }
        if (arrival) {
            return true;
        }
    }
    ADD_FAILURE() << "the kernel stamped no arrival within 60 s";
    return false;
}

// The gap between two small frames' arrivals, the second sent as soon as the first
// was handed to the system (as pointer samples and pen batches go), at best over a
// few tries: one try can lose the processor between the two sends on a loaded machine.
Clock::duration bestGapBetweenTwoSmallFrames(TcpConnection& sender, WatchingPeer& peer) {
    constexpr std::size_t frameLength = 48;
    auto best = Clock::duration::max();
    if (!untilArrivalsAreStamped(sender, peer)) {
        return best;
    }
    for (int stamped = 0, attempt = 0; stamped < 8 && attempt < 40; ++attempt) {
        peer.delayAcknowledgements();
        auto* connection = &sender;
        sender.queue()->async([connection] {
            connection->send(Bytes(frameLength, 0x61), [connection](std::optional<NetworkError> error) {
                if (!error) {
                    connection->send(Bytes(frameLength, 0x62));
                }
            });
        });
        const auto first = peer.readArrival(frameLength);
        const auto second = peer.readArrival(frameLength);
        if (peer.broken()) {
            return best;
        }
        if (!first || !second) {
            continue;
        }
        ++stamped;
        const auto gap = *second - *first;
        std::cout << "second frame " << std::chrono::duration<double, std::milli>(gap).count()
                  << " ms after the first\n";
        best = std::min(best, gap);
    }
    return best;
}

TEST(NetworkConnectionAcrossNetns, ASmallFrameRightAfterAnotherLeavesAtOnceFromEitherEnd) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    auto peerContext = contextInPeerNamespace();
    ASSERT_TRUE(peerContext);
    const auto peerQueue = NetworkQueue::make("com.vorn.quandrel.test.peer", *peerContext);
    // Without the option the second frame waits for the first one's delayed
    // acknowledgement, some 40 ms.
    constexpr auto atOnce = 5ms;

    {
        SCOPED_TRACE("the connection that dials");
        const int listening = tcpSocket();
        auto any = addressOf("198.18.0.1", 0);
        ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(listening, 1), 0);
        socklen_t length = sizeof any;
        ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&any), &length), 0);
        End client;
        client.attach(
            TcpConnection::make(NetworkEndpoint::hostPort("198.18.0.1", ntohs(any.sin_port)), keepAlive, peerQueue));
        client.connection->start();
        WatchingPeer peer(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
        ::close(listening);
        ASSERT_TRUE(client.states.waitUntil([](const auto& all) { return contains(all, Kind::ready); }, 20s));
        EXPECT_LT(bestGapBetweenTwoSmallFrames(*client.connection, peer), atOnce);
    }
    {
        SCOPED_TRACE("the connection that was accepted");
        Listener listener(NetworkQueue::make("com.vorn.quandrel.test.listener"));
        ASSERT_TRUE(quandrel::testing::eventually([&] { return listener.port().has_value(); }));
        // The dialling end lives in the peer namespace: a socket stays in the one it was made in.
        const int dialling = std::async(std::launch::async, [] {
                                 const int ns = ::open(("/run/netns/" + peerNamespace()).c_str(), O_RDONLY | O_CLOEXEC);
                                 const bool entered = ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0;
                                 if (ns >= 0) {
                                     ::close(ns);
                                 }
                                 return entered ? tcpSocket() : -1;
                             }).get();
        ASSERT_GE(dialling, 0) << "cannot enter the peer namespace";
        const auto target = addressOf("198.18.0.1", *listener.port());
        ASSERT_EQ(::connect(dialling, reinterpret_cast<const sockaddr*>(&target), sizeof target), 0)
            << std::strerror(errno);
        WatchingPeer peer(dialling);
        const auto server = listener.acceptedAt(0);
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->states.waitUntil([](const auto& all) { return contains(all, Kind::ready); }, 20s));
        EXPECT_LT(bestGapBetweenTwoSmallFrames(*server->connection, peer), atOnce);
    }
}

// Remote pointer samples, one small frame every 8 ms as a pointer moves, to a peer that
// delays its acknowledgements: each leaves in a segment of its own, none held back to go
// out with the next (as they bunched behind a delayed acknowledgement, about four in
// five of them). Samples that came in one segment carry the same arrival stamp of the
// kernel, which load cannot change; a loaded machine may still join a few (its
// sender woken late, or the peer's side of the pair), so a quarter may share. The
// arrival gaps beside the sending gaps (the queue's send times) are printed.
TEST(NetworkConnectionAcrossNetns, PointerSamplesCrossOneASegmentAtTheirOwnPace) {
    ASSERT_FALSE(peerNamespace().empty()) << "run through scripts/run-in-veth-netns --apart";
    auto peerContext = contextInPeerNamespace();
    ASSERT_TRUE(peerContext);
    const auto peerQueue = NetworkQueue::make("com.vorn.quandrel.test.peer", *peerContext);
    const int listening = tcpSocket();
    auto any = addressOf("198.18.0.1", 0);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listening, 1), 0);
    socklen_t length = sizeof any;
    ASSERT_EQ(::getsockname(listening, reinterpret_cast<sockaddr*>(&any), &length), 0);
    End client;
    client.attach(TcpConnection::make(NetworkEndpoint::hostPort("198.18.0.1", ntohs(any.sin_port)), keepAlive,
                                      peerQueue));
    client.connection->start();
    WatchingPeer peer(::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    ::close(listening);
    ASSERT_TRUE(client.states.waitUntil([](const auto& all) { return contains(all, Kind::ready); }, 20s));

    ASSERT_TRUE(untilArrivalsAreStamped(*client.connection, peer));
    constexpr int samples = 40;
    constexpr std::size_t sampleLength = 24;
    constexpr auto period = 8ms;
    std::mutex lock;
    std::vector<std::chrono::system_clock::duration> sent; // the kernel stamps arrivals in this clock
    auto* connection = client.connection.get();
    const auto start = Clock::now();
    std::thread pacer([&] {
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_until(start + i * period);
            connection->queue()->async([connection, &lock, &sent, i] {
                {
                    std::lock_guard guard(lock);
                    sent.push_back(std::chrono::system_clock::now().time_since_epoch());
                }
                connection->send(Bytes(sampleLength, static_cast<std::uint8_t>(i)));
            });
        }
    });
    std::vector<std::optional<Clock::duration>> arrived;
    for (int i = 0; i < samples && !peer.broken(); ++i) {
        // Each time: a missed delayed acknowledgement puts the kernel back to acking at once.
        peer.delayAcknowledgements();
        arrived.push_back(peer.readArrival(sampleLength));
    }
    pacer.join();
    connection->queue()->sync([] {}); // every send it was given has run
    ASSERT_FALSE(peer.broken());
    int stamped = 0, sharing = 0;
    for (std::size_t i = 0; i < arrived.size(); ++i) {
        if (arrived[i]) {
            ++stamped;
            sharing += i > 0 && arrived[i - 1] == arrived[i] ? 1 : 0;
        }
    }
    EXPECT_GE(stamped, samples / 2) << "the kernel stamped too few arrivals";
    EXPECT_LE(sharing, samples / 4) << "pointer samples shared segments: they waited for the one before";

    // The figure: how far each arrival gap is from its sending gap.
    std::lock_guard guard(lock);
    std::vector<double> apart;
    for (std::size_t i = 1; i < arrived.size() && i < sent.size(); ++i) {
        if (arrived[i] && arrived[i - 1]) {
            const auto gapIn = *arrived[i] - *arrived[i - 1];
            const auto gapOut = sent[i] - sent[i - 1];
            apart.push_back(std::abs(std::chrono::duration<double, std::milli>(gapIn - gapOut).count()));
        }
    }
    std::sort(apart.begin(), apart.end());
    if (!apart.empty()) {
        std::cout
            << "pointer samples: " << sharing << " of " << stamped
            << " stamped arrivals in the segment of the one before; arrival gaps off the sending gaps by "
            << apart[apart.size() / 2] << " ms at the median, " << apart[apart.size() * 95 / 100]
            << " ms at the 95th percentile, " << apart.back() << " ms at most (" << apart.size()
            << " gaps)\n";
    }
}

} // namespace
} // namespace network_link_loss_tests

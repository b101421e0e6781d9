#include "PlatformTests/Network/NetworkTestSupport.hpp"

#include "Platform/Network/NetworkEndpoint.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <thread>

namespace network_connection_tests {
namespace {

using namespace quandrel;
using namespace quandrel::platform;
using namespace quandrel::network_testing;

namespace {

class NetworkConnection : public ::testing::Test {
protected:
    Recorder<ConnectionState> states; // outlives the context, which runs what is still posted
    NetworkContext context{2};
    std::shared_ptr<NetworkQueue> queue = NetworkQueue::make("com.vorn.quandrel.test.client", context);

    std::shared_ptr<TcpConnection> start(NetworkEndpoint endpoint, TcpParameters parameters = {}) {
        auto connection = TcpConnection::make(std::move(endpoint), std::move(parameters), queue);
        connection->setStateHandler([this](const ConnectionState& state) { states.add(state); });
        connection->start();
        return connection;
    }

    std::shared_ptr<TcpConnection> startReady(std::uint16_t port, TcpParameters parameters = {}) {
        auto connection = start(NetworkEndpoint::hostPort("127.0.0.1", port), std::move(parameters));
        EXPECT_TRUE(
            states.waitUntil([](const auto& seen) { return contains(seen, ConnectionState::Kind::ready); }));
        return connection;
    }

    // Runs what the queue still holds (a cancelled state, say) while the test's
    // locals exist.
    void settle() {
        queue->sync([] {});
    }

    bool waitForKind(ConnectionState::Kind kind) {
        return states.waitUntil([kind](const auto& seen) { return contains(seen, kind); });
    }
};

struct Received {
    std::string content;
    bool isComplete = false;
    std::optional<NetworkError> error;
};

Received receiveOnce(TcpConnection& connection, std::size_t minimum, std::size_t maximum) {
    Recorder<Received> result;
    connection.receive(minimum, maximum,
                       [&](Bytes content, bool isComplete, std::optional<NetworkError> error) {
                           result.add(Received{stringOf(content), isComplete, std::move(error)});
                       });
    EXPECT_TRUE(result.waitForCount(1));
    return result.values().empty() ? Received{} : result.values().front();
}

// Reads until `size` bytes came; a failure or an end before them fails the test.
std::string receiveText(TcpConnection& connection, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        const auto part = receiveOnce(connection, 1, 65536);
        if (part.error || part.isComplete) {
            ADD_FAILURE() << "the stream failed or ended after \"" << text << part.content << "\"";
            break;
        }
        text += part.content;
    }
    return text;
}

} // namespace

TEST_F(NetworkConnection, ConnectsReportsEndpointsAndEchoesThroughAListener) {
    auto serverQueue = NetworkQueue::make("com.vorn.quandrel.test.listener", context);
    auto listener = TcpListener::make(0, {}, serverQueue, "127.0.0.1");
    std::mutex acceptedMutex;
    std::vector<std::shared_ptr<TcpConnection>> accepted;
    std::function<void(const std::shared_ptr<TcpConnection>&)> echo = [&echo](const auto& connection) {
        connection->receive(1, 65536,
                            [&echo, weak = std::weak_ptr(connection)](Bytes content, bool isComplete,
                                                                      std::optional<NetworkError> error) {
                                if (auto live = weak.lock()) {
                                    live->send(std::move(content));
                                    if (!isComplete && !error) {
                                        echo(live);
                                    }
                                }
                            });
    };
    listener->setNewConnectionHandler([&](std::shared_ptr<TcpConnection> connection) {
        {
            std::lock_guard lock(acceptedMutex);
            accepted.push_back(connection);
        }
        EXPECT_TRUE(connection->queue()->isCurrent());
        echo(connection);
        connection->start();
    });
    Recorder<ListenerState> listenerStates;
    listener->setStateHandler([&](const ListenerState& state) { listenerStates.add(state); });
    listener->start();
    ASSERT_TRUE(listenerStates.waitForCount(1));
    ASSERT_EQ(listenerStates.values()[0].kind, ListenerState::Kind::ready);
    const auto port = *listenerStates.values()[0].port;

    auto client = startReady(port);
    EXPECT_EQ(kindsOf(states.values()),
              (std::vector{ConnectionState::Kind::preparing, ConnectionState::Kind::ready}));
    EXPECT_EQ(client->remoteEndpoint(), (HostPortEndpoint{"127.0.0.1", port}));
    ASSERT_TRUE(client->localEndpoint());
    EXPECT_EQ(client->localEndpoint()->host, "127.0.0.1");

    client->send(bytesOf("hello "));
    client->send(bytesOf("workspace"));
    EXPECT_EQ(receiveText(*client, 15), "hello workspace");
    {
        std::lock_guard lock(acceptedMutex);
        ASSERT_EQ(accepted.size(), 1U);
        EXPECT_EQ(accepted[0]->remoteEndpoint(), client->localEndpoint());
        EXPECT_EQ(accepted[0]->endpoint(), NetworkEndpoint(*client->localEndpoint()));
        accepted[0]->cancel();
    }
    client->cancel();
    listener->cancel();
    serverQueue->sync([] {});
    settle();
}

TEST_F(NetworkConnection, ManySendsArriveWholeInCallOrderWithoutReenteringTheCaller) {
    RawListener peer;
    auto client = startReady(peer.port());
    auto server = peer.accept();
    ASSERT_TRUE(server.valid());

    // 1 MiB in sends of varying size, completions in call order, never inside send().
    std::string expected;
    thread_local bool insideSend = false;
    std::atomic<int> reentered{0};
    Recorder<int> completions;
    int sendCount = 0;
    for (int index = 0; expected.size() < (1U << 20); ++index, ++sendCount) {
        std::string chunk(static_cast<std::size_t>(1 + (index * 37) % 4000),
                          static_cast<char>('a' + index % 26));
        chunk = chunk.substr(0, (1U << 20) - expected.size());
        expected += chunk;
        insideSend = true;
        client->send(bytesOf(chunk), [&, index](std::optional<NetworkError> error) {
            if (insideSend) {
                ++reentered;
            }
            EXPECT_FALSE(error);
            completions.add(index);
        });
        insideSend = false;
    }
    EXPECT_EQ(readRaw(server.get(), expected.size()), expected);
    ASSERT_TRUE(completions.waitForCount(static_cast<std::size_t>(sendCount)));
    const auto seen = completions.values();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(sendCount));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], static_cast<int>(i));
    }
    EXPECT_EQ(reentered.load(), 0);

    // Two threads sending fixed-size records: each record whole, each thread's in order.
    constexpr int perThread = 400;
    constexpr std::size_t recordSize = 64;
    auto sender = [&](char tag) {
        for (int i = 0; i < perThread; ++i) {
            std::string record = tag + std::to_string(1000000 + i);
            record.resize(recordSize, tag);
            client->send(bytesOf(record));
        }
    };
    std::thread first(sender, 'A');
    std::thread second(sender, 'B');
    first.join();
    second.join();
    const auto stream = readRaw(server.get(), 2 * perThread * recordSize);
    ASSERT_EQ(stream.size(), 2 * perThread * recordSize);
    int next[2] = {0, 0};
    for (std::size_t offset = 0; offset < stream.size(); offset += recordSize) {
        const auto record = stream.substr(offset, recordSize);
        const char tag = record[0];
        ASSERT_TRUE(tag == 'A' || tag == 'B') << offset;
        EXPECT_EQ(record.find_first_not_of(tag, 8), std::string::npos);
        EXPECT_EQ(std::stoi(record.substr(1, 7)), 1000000 + next[tag - 'A']++);
    }
    EXPECT_EQ(next[0], perThread);
    EXPECT_EQ(next[1], perThread);
    client->cancel();
}

TEST_F(NetworkConnection, ReceiveHonoursMinimumAndMaximumAndRefusesBadBounds) {
    RawListener peer;
    auto client = startReady(peer.port());
    auto server = peer.accept();
    writeAllRaw(server.get(), "0123456789");
    EXPECT_EQ(receiveOnce(*client, 4, 6).content, "012345");

    // Fewer than the minimum are held back until more arrive.
    std::thread later([&] {
        std::this_thread::sleep_for(100ms);
        writeAllRaw(server.get(), "abcdef");
    });
    const auto joined = receiveOnce(*client, 8, 100);
    later.join();
    EXPECT_EQ(joined.content, "6789abcdef");
    EXPECT_FALSE(joined.isComplete);

    const std::pair<std::size_t, std::size_t> bad[] = {{0, 1}, {2, 1}, {1, 65537}, {65537, 65537}};
    for (const auto& [minimum, maximum] : bad) {
        EXPECT_THROW(client->receive(minimum, maximum, [](Bytes, bool, std::optional<NetworkError>) {}),
                     std::invalid_argument)
            << minimum << " " << maximum;
    }
    client->cancel();
}

TEST_F(NetworkConnection, PeerCloseDeliversTheLastBytesThenCompleteAndResetFails) {
    RawListener peer;
    auto client = startReady(peer.port());
    {
        auto server = peer.accept();
        writeAllRaw(server.get(), "tail");
    }
    const auto last = receiveOnce(*client, 10, 100);
    EXPECT_EQ(last.content, "tail");
    EXPECT_TRUE(last.isComplete);
    EXPECT_FALSE(last.error);
    const auto after = receiveOnce(*client, 1, 10);
    EXPECT_EQ(after.content, "");
    EXPECT_TRUE(after.isComplete);
    EXPECT_EQ(client->state(), ConnectionState::ready()); // half-closed, not failed
    client->cancel();

    // An abortive close is an error: the receive and the state both carry it.
    Recorder<ConnectionState> resetStates;
    auto second = TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", peer.port()), {}, queue);
    second->setStateHandler([&](const ConnectionState& state) { resetStates.add(state); });
    second->start();
    {
        auto server = peer.accept();
        ASSERT_TRUE(resetStates.waitUntil(
            [](const auto& seen) { return contains(seen, ConnectionState::Kind::ready); }));
        const linger abortive{1, 0};
        ::setsockopt(server.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    const auto reset = receiveOnce(*second, 1, 100);
    ASSERT_TRUE(reset.error);
    EXPECT_EQ(*reset.error, NetworkError::posix(ECONNRESET));
    EXPECT_EQ(reset.error->description(), std::strerror(ECONNRESET));
    ASSERT_TRUE(resetStates.waitUntil(
        [](const auto& seen) { return contains(seen, ConnectionState::Kind::failed); }));
    EXPECT_EQ(resetStates.values().back(), ConnectionState::failed(NetworkError::posix(ECONNRESET)));
    Recorder<std::optional<NetworkError>> lateSend;
    second->send(bytesOf("x"), [&](std::optional<NetworkError> error) { lateSend.add(error); });
    ASSERT_TRUE(lateSend.waitForCount(1));
    EXPECT_EQ(lateSend.values()[0], NetworkError::posix(ECONNRESET));
    second->cancel();
    settle();
}

TEST_F(NetworkConnection, RefusedPortWaitsWithoutFailingUntilCancelled) {
    const quandrel::testing::RefusingLoopbackPort refusing;
    auto client = start(NetworkEndpoint::hostPort("127.0.0.1", refusing.port()));
    ASSERT_TRUE(waitForKind(ConnectionState::Kind::waiting));
    const auto waiting = states.values().back();
    EXPECT_EQ(waiting, ConnectionState::waiting(NetworkError::posix(ECONNREFUSED)));
    EXPECT_EQ(waiting.error->description(), std::strerror(ECONNREFUSED));

    std::this_thread::sleep_for(1300ms); // past a retry: still waiting, reported once
    client->cancel();
    client->cancel();
    ASSERT_TRUE(waitForKind(ConnectionState::Kind::cancelled));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(kindsOf(states.values()),
              (std::vector{ConnectionState::Kind::preparing, ConnectionState::Kind::waiting,
                           ConnectionState::Kind::cancelled}));
}

TEST_F(NetworkConnection, WaitingConnectionBecomesReadyOnceThePeerListens) {
    const auto port = unusedPort();
    auto client = start(NetworkEndpoint::hostPort("127.0.0.1", port));
    ASSERT_TRUE(waitForKind(ConnectionState::Kind::waiting));

    UniqueFd late(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(late.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(late.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(late.get(), 4), 0);
    EXPECT_TRUE(waitForKind(ConnectionState::Kind::ready));
    client->cancel();
}

TEST_F(NetworkConnection, CancelEndsEveryCallbackButTheCancelledState) {
    RawListener peer;
    auto client = startReady(peer.port());
    auto server = peer.accept();
    Recorder<std::string> callbacks;
    client->receive(1, 100, [&](Bytes, bool, std::optional<NetworkError>) { callbacks.add("receive"); });
    queue->sync([&] {
        client->cancel();
        client->send(bytesOf("late"), [&](std::optional<NetworkError>) { callbacks.add("send"); });
        client->receive(1, 100, [&](Bytes, bool, std::optional<NetworkError>) { callbacks.add("receive"); });
        writeAllRaw(server.get(), "data that must not be delivered");
    });
    ASSERT_TRUE(waitForKind(ConnectionState::Kind::cancelled));
    EXPECT_EQ(readRaw(server.get(), 1, 2000), ""); // the peer sees the close
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(callbacks.values().empty());
    EXPECT_EQ(kindsOf(states.values()),
              (std::vector{ConnectionState::Kind::preparing, ConnectionState::Kind::ready,
                           ConnectionState::Kind::cancelled}));
    client->setStateHandler([&](const ConnectionState&) { callbacks.add("state"); });
    client->cancel();
    queue->sync([] {});
    EXPECT_TRUE(callbacks.values().empty());
}

TEST_F(NetworkConnection, KeepAliveOptionsAreSetOnOutgoingAndAcceptedSockets) {
    const TcpParameters keepAlive{TcpKeepAlive{10, 5, 3}, std::nullopt, std::nullopt};
    auto listener = TcpListener::make(0, keepAlive, queue, "127.0.0.1");
    Recorder<std::shared_ptr<TcpConnection>> accepted;
    listener->setNewConnectionHandler([&](std::shared_ptr<TcpConnection> connection) {
        connection->start();
        accepted.add(connection);
    });
    listener->start();
    queue->sync([] {});
    ASSERT_TRUE(listener->port());

    struct Case {
        const char* name;
        TcpParameters parameters;
        int keepAliveFlag;
    };
    const Case cases[] = {{"outgoing with keep-alive", keepAlive, 1}, {"outgoing without", {}, 0}};
    for (const auto& c : cases) {
        Recorder<ConnectionState> seen;
        auto client = TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", *listener->port()),
                                          c.parameters, queue);
        client->setStateHandler([&](const ConnectionState& state) { seen.add(state); });
        client->start();
        ASSERT_TRUE(seen.waitUntil([](const auto& s) { return contains(s, ConnectionState::Kind::ready); }))
            << c.name;
        const int fd = findSocket(client->localEndpoint()->port, *listener->port());
        ASSERT_GE(fd, 0) << c.name;
        EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), c.keepAliveFlag) << c.name;
        if (c.keepAliveFlag) {
            // Probes soon and often; the 25 s of silence decide, not their count.
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2) << c.name;
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1) << c.name;
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3) << c.name;
            // A backstop past the connection's own 25 s check; the back-off capped where
            // the kernel can (TCP_RTO_MAX_MS, 44).
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 50000) << c.name;
            if (const int cap = intOption(fd, IPPROTO_TCP, 44); cap >= 0) {
                EXPECT_EQ(cap, 1000) << c.name;
            }
            // Cubic, whatever the system's default (the tests run with the right to choose).
            char congestion[16] = {};
            socklen_t length = sizeof congestion;
            ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, congestion, &length), 0) << c.name;
            EXPECT_STREQ(congestion, "cubic") << c.name;
        } else {
            EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 0) << c.name;
        }
        client->cancel();
        settle();
    }
    ASSERT_TRUE(accepted.waitForCount(2));
    queue->sync([] {}); // the accepted connections have started
    for (const auto& connection : accepted.values()) {
        ASSERT_TRUE(connection->remoteEndpoint());
        const int fd = findSocket(*listener->port(), connection->remoteEndpoint()->port);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 3);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 50000);
    }
    for (const auto& connection : accepted.values()) {
        connection->cancel();
    }
    listener->cancel();
    queue->sync([] {});
}

TEST_F(NetworkConnection, RequiredInterfaceBindsTheSocketOrSaysWhyNot) {
    RawListener peer;
    struct Case {
        std::string interfaceName;
        ConnectionState expected;
    };
    const Case cases[] = {
        {"lo", ConnectionState::ready()},
        {"qvnosuchif0", ConnectionState::waiting(NetworkError::posix(ENODEV))},
        {"an-interface-name-too-long", ConnectionState::failed(NetworkError::posix(EINVAL))},
    };
    for (const auto& c : cases) {
        Recorder<ConnectionState> seen;
        auto client = TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", peer.port()),
                                          TcpParameters{std::nullopt, c.interfaceName, std::nullopt}, queue);
        client->setStateHandler([&](const ConnectionState& state) { seen.add(state); });
        client->start();
        ASSERT_TRUE(seen.waitForCount(2)) << c.interfaceName;
        EXPECT_EQ(seen.values()[1], c.expected) << c.interfaceName;
        if (c.expected.kind == ConnectionState::Kind::ready) {
            const int fd = findSocket(client->localEndpoint()->port, peer.port());
            char name[IFNAMSIZ] = {};
            socklen_t length = sizeof name;
            ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, name, &length), 0);
            EXPECT_STREQ(name, "lo");
            peer.accept();
        }
        client->cancel();
        settle();
    }
}

TEST_F(NetworkConnection, NamesAndServicesResolveToIPv4OrWait) {
    RawListener peer;
    Recorder<ConnectionState> named;
    auto localhost = TcpConnection::make(NetworkEndpoint::hostPort("localhost", peer.port()), {}, queue);
    localhost->setStateHandler([&](const ConnectionState& state) { named.add(state); });
    localhost->start();
    EXPECT_TRUE(named.waitUntil([](const auto& s) { return contains(s, ConnectionState::Kind::ready); }));
    EXPECT_EQ(localhost->remoteEndpoint(), (HostPortEndpoint{"127.0.0.1", peer.port()}));
    localhost->cancel();

    const auto service = NetworkEndpoint::service("Studio", "_quandrl._tcp", "", std::nullopt);
    {
        Recorder<ConnectionState> unresolved;
        auto connection = TcpConnection::make(service, {}, queue);
        connection->setStateHandler([&](const ConnectionState& state) { unresolved.add(state); });
        connection->start();
        ASSERT_TRUE(unresolved.waitForCount(2));
        EXPECT_EQ(unresolved.values()[1], ConnectionState::waiting(NetworkError::dns(EAI_NONAME)));
        connection->cancel();
        settle();
    }

    struct FixedResolver : ServiceEndpointResolver {
        std::uint16_t port = 0;
        std::vector<ServiceEndpoint> asked;
        void resolve(const ServiceEndpoint& service, Completion completion) override {
            asked.push_back(service);
            completion({{"::1", port}, {"127.0.0.1", port}}, std::nullopt); // IPv6 is skipped
        }
    };
    auto resolver = std::make_shared<FixedResolver>();
    resolver->port = peer.port();
    setServiceEndpointResolver(resolver);
    Recorder<ConnectionState> resolved;
    auto connection = TcpConnection::make(service, {}, queue);
    connection->setStateHandler([&](const ConnectionState& state) { resolved.add(state); });
    connection->start();
    EXPECT_TRUE(resolved.waitUntil([](const auto& s) { return contains(s, ConnectionState::Kind::ready); }));
    setServiceEndpointResolver(nullptr);
    EXPECT_EQ(resolver->asked, std::vector{*service.asService()});
    EXPECT_EQ(connection->remoteEndpoint(), (HostPortEndpoint{"127.0.0.1", peer.port()}));
    connection->cancel();
    settle();
}

TEST_F(NetworkConnection, NothingLeaksAndDestroyingAConnectionClosesIt) {
    const auto before = openDescriptorCount();
    {
        Recorder<std::shared_ptr<TcpConnection>> accepted;
        Recorder<ConnectionState> seen;
        NetworkContext own(2);
        auto ownQueue = NetworkQueue::make("com.vorn.quandrel.test.leaks", own);
        RawListener peer;
        auto listener =
            TcpListener::make(0, TcpParameters{TcpKeepAlive{}, std::nullopt, std::nullopt}, ownQueue, "127.0.0.1");
        listener->setNewConnectionHandler([&](std::shared_ptr<TcpConnection> connection) {
            connection->start();
            accepted.add(std::move(connection));
        });
        listener->start();
        ownQueue->sync([] {});

        std::vector<std::shared_ptr<TcpConnection>> clients;
        for (int i = 0; i < 4; ++i) {
            auto client =
                TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", *listener->port()), {}, ownQueue);
            client->setStateHandler([&](const ConnectionState& state) { seen.add(state); });
            client->send(bytesOf("x"));
            client->receive(1, 10, [](Bytes, bool, std::optional<NetworkError>) {});
            client->start();
            clients.push_back(client);
        }
        const quandrel::testing::RefusingLoopbackPort refusing;
        auto refused =
            TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", refusing.port()), {}, ownQueue);
        refused->start();
        auto toPeer = TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", peer.port()), {}, ownQueue);
        toPeer->start();
        auto server = peer.accept();
        ASSERT_TRUE(server.valid());
        ASSERT_TRUE(accepted.waitForCount(4));

        // Let go without cancel: the socket closes and no callback comes.
        toPeer.reset();
        EXPECT_EQ(readRaw(server.get(), 1, 2000), "");
        clients[0]->cancel();
        clients[1].reset();
        refused->cancel();
        listener->cancel();
        for (const auto& connection : accepted.values()) {
            connection->cancel();
        }
        ownQueue->sync([] {});
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(NetworkConnection, ConnectionsMoveToQueuesWithThreadsOfTheirOwnWhichEndAfterThem) {
    // The fixture's engine makes its poll's descriptors on first use: before the count.
    Recorder<bool> fired;
    Timer::schedule(queue, 0s, [&] { fired.add(true); });
    ASSERT_TRUE(fired.waitForCount(1));
    const auto threadsBefore = quandrel::testing::threadCount();
    const auto descriptorsBefore = openDescriptorCount();
    {
        auto listener = TcpListener::make(0, {}, queue, "127.0.0.1");
        Recorder<std::shared_ptr<TcpConnection>> accepted;
        Recorder<bool> echoedOnItsOwnQueue;
        listener->setNewConnectionHandler([&](std::shared_ptr<TcpConnection> connection) {
            // The accepted socket leaves the listener's engine for one of its own.
            const auto own = NetworkQueue::makeOnOwnThread("com.vorn.quandrel.test.accepted");
            connection->receive(1, 65536,
                                [&, own, weak = std::weak_ptr(connection)](Bytes content, bool, auto) {
                                    echoedOnItsOwnQueue.add(own->isCurrent() && !queue->isCurrent());
                                    if (const auto live = weak.lock()) {
                                        live->send(std::move(content));
                                    }
                                });
            connection->start(own);
            accepted.add(std::move(connection));
        });
        listener->start();
        queue->sync([] {});
        ASSERT_TRUE(listener->port());

        // A connection not yet started makes its socket on the new queue's engine.
        auto client =
            TcpConnection::make(NetworkEndpoint::hostPort("127.0.0.1", *listener->port()), {}, queue);
        client->setStateHandler([this](const ConnectionState& state) { states.add(state); });
        client->start(NetworkQueue::makeOnOwnThread("com.vorn.quandrel.test.client-own"));
        ASSERT_TRUE(waitForKind(ConnectionState::Kind::ready));
        client->send(bytesOf("over its own thread"));
        EXPECT_EQ(receiveText(*client, 19), "over its own thread");
        ASSERT_TRUE(echoedOnItsOwnQueue.waitForCount(1));
        EXPECT_TRUE(echoedOnItsOwnQueue.values()[0]);
        EXPECT_GE(quandrel::testing::threadCount(), threadsBefore + 2);

        client->cancel();
        ASSERT_TRUE(waitForKind(ConnectionState::Kind::cancelled));
        for (const auto& connection : accepted.values()) {
            connection->cancel();
        }
        listener->cancel();
        settle();
    }
    // With their queues and connections gone, the threads end and the sockets close.
    EXPECT_TRUE(quandrel::testing::eventually([&] {
        return quandrel::testing::threadCount() == threadsBefore;
    })) << quandrel::testing::threadCount()
        << " threads, " << threadsBefore << " before";
    EXPECT_TRUE(quandrel::testing::eventually([&] { return openDescriptorCount() == descriptorsBefore; }));
}

TEST_F(NetworkConnection, APeerThatDoesNotReadCannotMakeTheQueueGrowPastItsCap) {
    RawListener peer;
    constexpr std::size_t cap = 1'048'576;
    auto client = startReady(peer.port(), TcpParameters{std::nullopt, std::nullopt, cap});
    auto server = peer.accept(); // and never read
    Recorder<std::optional<NetworkError>> outcomes;
    std::size_t mostQueued = 0;
    for (int i = 0; i < 200; ++i) { // 12.5 MiB offered
        client->send(Bytes(65'536, 'k'), [&](std::optional<NetworkError> error) { outcomes.add(error); });
        mostQueued = std::max(mostQueued, client->queuedSendBytes());
    }
    EXPECT_LE(mostQueued, cap);
    ASSERT_TRUE(waitForKind(ConnectionState::Kind::failed));
    EXPECT_EQ(states.values().back(), ConnectionState::failed(NetworkError::posix(ENOBUFS)));
    EXPECT_EQ(client->queuedSendBytes(), 0u);
    ASSERT_TRUE(outcomes.waitForCount(1));
    client->cancel();
    settle();
}

} // namespace
} // namespace network_connection_tests

#include "WorkspaceTests/FeatureWireTestSupport.hpp"
#include "Platform/DNSSD/InMemoryDnsSd.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "TestSupport/TestSupport.hpp"
#include "WorkspaceTests/WorkspaceTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <netinet/tcp.h>
#include <thread>

namespace quandrel::testing {
namespace workspace_transport_tests {
namespace {

using Kind = platform::ConnectionState::Kind;
using network_testing::findSocket;
using network_testing::intOption;
using network_testing::rawConnect;
using network_testing::readRaw;
using network_testing::writeAllRaw;

std::string framed(const std::string& text) {
    const auto frame = FrameCodec().encodePayload(bytesOf(text));
    return std::string(frame.begin(), frame.end());
}

const std::string resolveText =
    R"({"type":"workspace.discovery.resolve","protocol_version":"0.1","request_id":"r-1",)"
    R"("client_device_id":"phone-1","instance_id":"instance-0123456789abcdefgh","nonce":"nonce-0123456789abcdefghij"})";

struct TextFrame {
    std::string text;
    platform::Json toJson() const { return platform::Json{{"type", "test.frame"}, {"text", text}}; }
};

std::string textOf(const std::string& payload) {
    return platform::parseJsonObject(payload).at("text").get<std::string>();
}

// A client and an accepted host connection with the secure channel established.
struct SecurePair {
    explicit SecurePair(HostListener& host) {
        const auto port = host.start();
        // Handlers from the start: the ready state may come before connect() returns.
        client = Connection::connect("127.0.0.1", port,
                                     platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.client"),
                                     channelConfiguration("mac-client", 0x11), clientEvents->payloadHandler(),
                                     clientEvents->stateHandler());
        clientEvents->install(client);
        EXPECT_TRUE(clientEvents->waitForState(Kind::ready));
        EXPECT_EQ(client->beginClientSession().kind, SecureChannelV1ControlTransport::Plan::Kind::handshake);
        std::tie(server, serverEvents) = host.acceptedAt(0);
        EXPECT_TRUE(serverEvents && serverEvents->established.waitForCount(1));
        EXPECT_TRUE(clientEvents->established.waitForCount(1));
    }
    ~SecurePair() {
        if (client) {
            client->cancel();
        }
    }

    ConnectionPointer client;
    std::shared_ptr<ConnectionEvents> clientEvents = std::make_shared<ConnectionEvents>();
    ConnectionPointer server;
    std::shared_ptr<ConnectionEvents> serverEvents;
};

TEST(WorkspaceTransport, HandshakesOverLoopbackAndCarriesSealedFramesBothWays) {
    HostListener host(channelConfiguration("mac-host", 0x22));
    SecurePair pair(host);

    EXPECT_TRUE(pair.client->isSecureChannelEstablished());
    EXPECT_EQ(pair.server->securePeerDeviceID(), "mac-client");
    EXPECT_EQ(pair.client->securePeerDeviceID(), "mac-host");
    EXPECT_EQ(pair.client->securePairingCode(), pair.server->securePairingCode());

    pair.client->send(TextFrame{"hello host"});
    ASSERT_TRUE(pair.serverEvents->payloads.waitForCount(1));
    const auto received = pair.serverEvents->payloads.values().front();
    EXPECT_EQ(textOf(received.text), "hello host");
    EXPECT_EQ(received.protection, Connection::Protection::sealed);

    pair.server->send(TextFrame{"hello client"});
    ASSERT_TRUE(pair.clientEvents->payloads.waitForCount(1));
    EXPECT_EQ(textOf(pair.clientEvents->payloads.values().front().text), "hello client");

    const auto remote = pair.client->currentRemoteIPv4Route();
    const auto local = pair.server->currentLocalIPv4Route();
    ASSERT_TRUE(remote && local);
    EXPECT_EQ(*remote, *local);
    EXPECT_EQ(remote->host, "127.0.0.1");
}

// Lost after 25 s without a sign of the peer (10 + 3 x 5); the probes go out after
// 2 s of silence and every second, so a link back for a moment is heard.
TEST(WorkspaceTransport, BothEndsGiveUpAfterTwentyFiveSilentSecondsAndProbeEachSecond) {
    EXPECT_EQ(WorkspaceTransport::parameters().keepAlive, (platform::TcpKeepAlive{10, 3, 5}));
    HostListener host(channelConfiguration("mac-host", 0x22));
    SecurePair pair(host);
    const auto clientLocal = pair.client->currentLocalIPv4Route();
    const auto clientRemote = pair.client->currentRemoteIPv4Route();
    ASSERT_TRUE(clientLocal && clientRemote);
    for (const int fd : {findSocket(clientLocal->port, clientRemote->port),
                         findSocket(clientRemote->port, clientLocal->port)}) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 2);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1);
        EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 5);
    }
}

TEST(WorkspaceTransport, SendsFromTwoThreadsArriveWholeAndInCallOrder) {
    HostListener host(channelConfiguration("mac-host", 0x22));
    SecurePair pair(host);
    constexpr int perThread = 200;
    const std::string padding(3000, 'x'); // several frames per read, frames across reads
    auto sender = [&](const std::string& name) {
        for (int i = 0; i < perThread; ++i) {
            pair.client->send(TextFrame{name + ":" + std::to_string(i) + ":" + padding});
        }
    };
    std::thread first(sender, "a");
    std::thread second(sender, "b");
    first.join();
    second.join();

    ASSERT_TRUE(pair.serverEvents->payloads.waitForCount(2 * perThread, 20000ms));
    int nextA = 0;
    int nextB = 0;
    for (const auto& payload : pair.serverEvents->payloads.values()) {
        const auto text = textOf(payload.text);
        const auto colon = text.find(':');
        const auto index = std::stoi(text.substr(colon + 1));
        EXPECT_EQ(text.substr(text.rfind(':') + 1), padding);
        if (text.substr(0, colon) == "a") {
            EXPECT_EQ(index, nextA++);
        } else {
            EXPECT_EQ(index, nextB++);
        }
    }
    EXPECT_EQ(nextA, perThread);
    EXPECT_EQ(nextB, perThread);
}

TEST(WorkspaceTransport, BytesThatArriveWithTheEndOfStreamAreDeliveredBeforeTheClose) {
    HostListener host(channelConfiguration("mac-host", 0x22));
    const auto port = host.start();
    auto raw = rawConnect(port);
    writeAllRaw(raw.get(), framed(resolveText));
    ::shutdown(raw.get(), SHUT_WR);

    auto [server, events] = host.acceptedAt(0);
    ASSERT_TRUE(events->waitForState(Kind::cancelled));
    const auto all = events->events.values();
    const auto payloadAt = std::find(all.begin(), all.end(), "payload:" + resolveText);
    const auto cancelledAt = std::find(all.begin(), all.end(), "cancelled");
    ASSERT_NE(payloadAt, all.end());
    EXPECT_LT(payloadAt, cancelledAt);
    EXPECT_EQ(events->payloads.values().front().protection, Connection::Protection::plaintext);
    EXPECT_FALSE(network_testing::contains(events->states.values(), Kind::failed));
}

TEST(WorkspaceTransport, ASecureChannelFailureIsReportedOnceAsFailedThenCancelled) {
    HostListener host(channelConfiguration("mac-host", 0x22));
    const auto port = host.start();
    auto raw = rawConnect(port);
    writeAllRaw(raw.get(), framed(R"({"type":"workspace.request"})")); // refused in plain, required mode

    auto [server, events] = host.acceptedAt(0);
    ASSERT_TRUE(events->waitForState(Kind::cancelled));
    const auto states = events->states.values();
    EXPECT_EQ(
        std::count_if(states.begin(), states.end(), [](const auto& s) { return s.kind == Kind::failed; }), 1);
    const auto failed =
        std::find_if(states.begin(), states.end(), [](const auto& s) { return s.kind == Kind::failed; });
    ASSERT_NE(failed, states.end());
    EXPECT_EQ(failed->error->code, EPROTO);
    EXPECT_TRUE(server->secureChannelFailure().has_value());
    EXPECT_TRUE(events->payloads.values().empty());
    EXPECT_EQ(readRaw(raw.get(), 1), ""); // the peer sees the end
    server->cancel();                     // harmless after the failure
    server->cancel();
}

TEST(WorkspaceTransport, SendingBeforeTheChannelIsSecureIsRefusedAndWritesNothing) {
    network_testing::RawListener peer;
    auto client = Connection::connect("127.0.0.1", peer.port(), platform::NetworkQueue::make("client"),
                                      channelConfiguration("mac-client", 0x11));
    auto accepted = peer.accept();
    ASSERT_TRUE(accepted.valid());
    EXPECT_THROW(client->send(TextFrame{"early"}), SecureChannelV1TransportFailure); // plaintext refused
    EXPECT_EQ(client->beginClientSession().kind, SecureChannelV1ControlTransport::Plan::Kind::handshake);
    try {
        client->send(TextFrame{"during handshake"});
        ADD_FAILURE() << "sent during the handshake";
    } catch (const SecureChannelV1TransportFailure& failure) {
        EXPECT_EQ(failure, SecureChannelV1TransportFailure::notReady());
    }
    const auto written = readRaw(accepted.get(), 65536, 300);
    EXPECT_EQ(written.find("during handshake"), std::string::npos);
    EXPECT_EQ(written.find("early"), std::string::npos);
    client->cancel();
}

TEST(WorkspaceTransport, AWaitingSendEndsWhenTheConnectionIsCancelled) {
    // Nothing listens: the connection waits, and so does the write.
    const quandrel::testing::RefusingLoopbackPort refusing;
    auto client = Connection::connect("127.0.0.1", refusing.port(), platform::NetworkQueue::make("client"),
                                      channelConfiguration("mac-client", 0x11, SecureChannelV1Mode::off));
    Recorder<std::exception_ptr> outcomes;
    client->sendAndWait(TextFrame{"never written"}, [&](std::exception_ptr error) { outcomes.add(error); });
    std::thread canceller([&] {
        std::this_thread::sleep_for(50ms);
        client->cancel();
    });
    ASSERT_TRUE(outcomes.waitForCount(1));
    canceller.join();
    ASSERT_TRUE(outcomes.values().front());
    EXPECT_THROW(std::rethrow_exception(outcomes.values().front()), WorkspaceTransportError);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(outcomes.values().size(), 1u);                                                // exactly once
    EXPECT_THROW(client->sendAndWait(TextFrame{"after"}), SecureChannelV1TransportFailure); // closed
}

TEST(WorkspaceTransport, SendAndWaitReturnsOnceTheBytesAreWritten) {
    network_testing::RawListener peer;
    auto client = Connection::connect("127.0.0.1", peer.port(), platform::NetworkQueue::make("client"),
                                      channelConfiguration("mac-client", 0x11, SecureChannelV1Mode::off));
    auto accepted = peer.accept();
    client->sendAndWait(TextFrame{"paced"});
    const auto expected = framed(platform::writeJson(TextFrame{"paced"}.toJson()));
    EXPECT_EQ(readRaw(accepted.get(), expected.size()), expected);
    client->cancel();
}

TEST(WorkspaceTransport, AFileChunkTravelsAsItsBinaryPacket) {
    const FileChunkFrame chunk(ownerFor("file-1"), 0, 0, 0, 1, bytesOf("raw bytes"));
    EXPECT_EQ(Connection::encode(chunk), chunk.binaryPacket());
}

TEST(WorkspaceTransport, AnAdoptedConnectionReportsNoStateOfItsOwnAndReadsAtOnce) {
    network_testing::RawListener peer;
    auto queue = platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.client");
    auto tcp = platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", peer.port()),
                                             WorkspaceTransport::parameters(), queue);
    Recorder<int> tcpReady;
    tcp->setStateHandler([&](const platform::ConnectionState& state) {
        if (state.kind == Kind::ready) {
            tcpReady.add(1);
        }
    });
    tcp->start();
    auto accepted = peer.accept();
    ASSERT_TRUE(tcpReady.waitForCount(1)); // running, as the identity resolver hands it over

    auto events = std::make_shared<ConnectionEvents>();
    auto adopted =
        Connection::adopt(tcp, queue, channelConfiguration("mac-client", 0x11, SecureChannelV1Mode::off),
                          events->payloadHandler(), events->stateHandler());
    adopted->start(); // already started: nothing new
    writeAllRaw(accepted.get(), framed(R"({"type":"test.frame","text":"first"})"));
    ASSERT_TRUE(events->payloads.waitForCount(1));
    EXPECT_EQ(textOf(events->payloads.values().front().text), "first");
    EXPECT_TRUE(events->states.values().empty()); // no initial state reported
    EXPECT_EQ(events->payloads.values().size(), 1u);

    accepted.reset();
    EXPECT_TRUE(events->waitForState(Kind::cancelled)); // its state handler is installed
    adopted->cancel();
}

TEST(WorkspaceTransport, PortZeroCannotBeDialled) {
    try {
        Connection::connect("127.0.0.1", 0, platform::NetworkQueue::make("client"),
                            channelConfiguration("c", 0x11));
        ADD_FAILURE() << "dialled port 0";
    } catch (const WorkspaceTransportError& error) {
        EXPECT_EQ(error, WorkspaceTransportError::connectionFailed("Invalid listener port."));
        EXPECT_STREQ(error.what(), "Invalid listener port.");
    }
}

TEST(WorkspaceTransport, DestroyingAConnectionClosesItsSocket) {
    network_testing::RawListener peer;
    auto client = Connection::connect("127.0.0.1", peer.port(), platform::NetworkQueue::make("client"),
                                      channelConfiguration("mac-client", 0x11));
    auto accepted = peer.accept();
    ASSERT_TRUE(accepted.valid());
    client.reset();
    char byte = 0;
    pollfd entry{accepted.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 5000), 1);
    EXPECT_EQ(::recv(accepted.get(), &byte, 1, 0), 0);
}

TEST(WorkspaceListener, AcceptedConnectionsRunApartSoOneStuckPeerHoldsUpNoOther) {
    HostListener host(channelConfiguration("mac-host", 0x22));
    const auto port = host.start();
    auto stuckPeer = rawConnect(port);
    auto [stuck, stuckEvents] = host.acceptedAt(0);
    ASSERT_TRUE(stuck);
    // The first connection's handler does not return until the test lets it.
    auto release = std::make_shared<std::promise<void>>();
    auto entered = std::make_shared<Recorder<int>>();
    stuck->setHandlers(
        [release, entered, gate = release->get_future().share()](Bytes, Connection::Protection,
                                                                 const ConnectionPointer&) {
            entered->add(1);
            gate.wait_for(10s);
        },
        {}, {});
    writeAllRaw(stuckPeer.get(), framed(resolveText));
    ASSERT_TRUE(entered->waitForCount(1));

    auto otherPeer = rawConnect(port);
    auto [other, otherEvents] = host.acceptedAt(1);
    ASSERT_TRUE(other);
    EXPECT_NE(other->queue(), stuck->queue());
    EXPECT_NE(other->queue(), host.listener->queue());
    writeAllRaw(otherPeer.get(), framed(resolveText));
    EXPECT_TRUE(otherEvents->payloads.waitForCount(1, 2000ms)); // while the first is still stuck
    release->set_value();
}

TEST(WorkspaceListener, ASecondStartFailsWhileTheFirstKeepsAccepting) {
    HostListener host(channelConfiguration("mac-host", 0x22));
    const auto port = host.start();
    try {
        host.listener->start(0, std::nullopt, {}, {}, {});
        ADD_FAILURE() << "started twice";
    } catch (const WorkspaceTransportError& error) {
        EXPECT_EQ(error, WorkspaceTransportError::listenerFailed(
                             "Workspace listener is already running."));
    }
    auto raw = rawConnect(port);
    EXPECT_TRUE(host.acceptedCount.waitForCount(1));
    EXPECT_TRUE(host.listener->isRunning());
}

TEST(WorkspaceListener, AFailedListenerReportsAddressInUseAndCanStartAgain) {
    network_testing::RawListener occupant;
    HostListener host(channelConfiguration("mac-host", 0x22));
    host.listener->start(
        occupant.port(), std::nullopt, [&](std::uint16_t port) { host.readyPorts.add(port); }, {},
        [&](const platform::NetworkError& error) { host.failures.add(error); });
    ASSERT_TRUE(host.failures.waitForCount(1));
    EXPECT_EQ(host.failures.values().front(), platform::NetworkError::posix(EADDRINUSE));
    EXPECT_FALSE(host.listener->isRunning()); // it stopped itself before reporting
    const auto port = host.start();
    EXPECT_NE(port, 0);
    EXPECT_NE(port, occupant.port());
}

TEST(WorkspaceListener, AReleasedListenerTakesNoMoreConnections) {
    auto host = std::make_unique<HostListener>(channelConfiguration("mac-host", 0x22));
    const auto port = host->start();
    host.reset();
    std::this_thread::sleep_for(20ms);
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        EXPECT_EQ(readRaw(fd.get(), 1, 2000), ""); // closed at once if it got that far
    } else {
        EXPECT_EQ(errno, ECONNREFUSED);
    }
}

TEST(WorkspaceListener, AdvertisesOnceReadyAndWithdrawsOnStopOrWhenTheServiceIsRemoved) {
    auto dnsSd = std::make_shared<platform::InMemoryDnsSdBackend>();
    HostListener host(channelConfiguration("mac-host", 0x22), dnsSd);
    host.listener->setService(platform::DnsSdServiceAdvertisement{"Before", "_quandrl._tcp", "", {}});
    host.start(platform::DnsSdServiceAdvertisement{"Studio", "_quandrl._tcp", "", {}});
    auto names = [&] { return dnsSd->advertisedNames(); };
    EXPECT_TRUE(eventually([&] { return names() == std::vector<std::string>{"Studio"}; }));

    host.listener->setService(std::nullopt);
    EXPECT_TRUE(eventually([&] { return names().empty(); }));
    host.listener->setService(platform::DnsSdServiceAdvertisement{"Studio 2", "_quandrl._tcp", "", {}});
    EXPECT_TRUE(eventually([&] { return names() == std::vector<std::string>{"Studio 2"}; }));

    host.listener->stop();
    EXPECT_TRUE(eventually([&] { return names().empty(); }));
    host.listener->setService(platform::DnsSdServiceAdvertisement{"After", "_quandrl._tcp", "", {}});
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(names().empty());
}

} // namespace
} // namespace workspace_transport_tests
} // namespace quandrel::testing

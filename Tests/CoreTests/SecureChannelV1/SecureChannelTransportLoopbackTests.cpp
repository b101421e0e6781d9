// The control transport on real TCP connections over 127.0.0.1, with real timers.
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "SecureChannelTransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace secure_channel_transport_loopback_tests {
namespace {

using namespace quandrel;
using namespace quandrel::testing;
using namespace quandrel::network_testing;
using namespace std::chrono_literals;

namespace {

// Feeds everything the connection receives into the transport until the stream ends.
void pump(const std::shared_ptr<platform::TcpConnection>& connection, std::weak_ptr<Transport> transport) {
    connection->receive(
        1, platform::TcpConnection::maximumReceiveLength,
        [connection, transport](Bytes content, bool complete, std::optional<platform::NetworkError> error) {
            const auto live = transport.lock();
            if (!live) {
                return;
            }
            if (!content.empty()) {
                live->receive(content);
            }
            if (!complete && !error) {
                pump(connection, transport);
            }
        });
}

Transport::RawWriter writerTo(const std::shared_ptr<platform::TcpConnection>& connection) {
    return [weak = std::weak_ptr(connection)](Bytes bytes, Transport::WriteCompletion completion) {
        const auto live = weak.lock();
        if (!live) {
            if (completion) {
                completion(std::make_exception_ptr(Failure::closed()));
            }
            return;
        }
        live->send(std::move(bytes), [completion](std::optional<platform::NetworkError> error) {
            if (completion) {
                completion(error ? std::make_exception_ptr(*error) : nullptr);
            }
        });
    };
}

// Callbacks of one end, as the workspace service would install them: a failure
// closes the connection.
struct EndRecord {
    Recorder<ReceivedPayload> payloads;
    Recorder<int> established;
    Recorder<Failure> failures;
};

class SecureChannelTransportLoopback : public ::testing::Test {
protected:
    // Declared first: the context runs what is left while these still exist.
    EndRecord hostEnd;
    EndRecord clientEnd;
    platform::SystemLogCapture log;
    platform::NetworkContext context{2};
    std::shared_ptr<platform::NetworkQueue> queue = platform::NetworkQueue::make("test.loopback", context);
    std::shared_ptr<platform::TcpListener> listener;
    std::mutex mutex;
    std::vector<std::shared_ptr<platform::TcpConnection>> connections;
    std::vector<std::shared_ptr<Transport>> transports;

    void TearDown() override {
        std::vector<std::shared_ptr<Transport>> ts;
        std::vector<std::shared_ptr<platform::TcpConnection>> cs;
        {
            std::lock_guard lock(mutex);
            ts = transports;
            cs = connections;
        }
        for (const auto& t : ts) {
            t->close();
        }
        for (const auto& c : cs) {
            c->cancel();
        }
        if (listener) {
            listener->cancel();
        }
        queue->sync([] {});
    }

    std::shared_ptr<Transport> attach(Transport::Role role, SecureChannelV1ControlConfiguration configuration,
                                      const std::shared_ptr<platform::TcpConnection>& connection,
                                      EndRecord& record) {
        auto transport = Transport::make(
            role, std::move(configuration), queue, writerTo(connection),
            [&record](Bytes payload, Protection protection) {
                record.payloads.add({stringOf(payload), protection});
            },
            [&record] { record.established.add(1); },
            [&record, weak = std::weak_ptr(connection)](const Failure& failure) {
                record.failures.add(failure);
                if (const auto live = weak.lock()) {
                    live->cancel();
                }
            });
        std::lock_guard lock(mutex);
        transports.push_back(transport);
        connections.push_back(connection);
        return transport;
    }

    // Starts a listener whose accepted connections get host transports.
    std::uint16_t listen(SecureChannelV1ControlConfiguration configuration) {
        listener = platform::TcpListener::make(0, {}, queue, "127.0.0.1");
        Recorder<std::uint16_t> ready;
        listener->setStateHandler([&ready](const platform::ListenerState& state) {
            if (state.port) {
                ready.add(*state.port);
            }
        });
        listener->setNewConnectionHandler(
            [this, configuration](std::shared_ptr<platform::TcpConnection> connection) {
                auto transport = attach(Transport::Role::host, configuration, connection, hostEnd);
                connection->start();
                pump(connection, transport);
            });
        listener->start();
        EXPECT_TRUE(ready.waitForCount(1));
        return ready.values().at(0);
    }

    std::shared_ptr<Transport> connectClient(std::uint16_t port,
                                             SecureChannelV1ControlConfiguration configuration) {
        auto connection =
            platform::TcpConnection::make(platform::NetworkEndpoint::hostPort("127.0.0.1", port), {}, queue);
        auto transport = attach(Transport::Role::client, std::move(configuration), connection, clientEnd);
        connection->setStateHandler(
            [weak = std::weak_ptr(transport)](const platform::ConnectionState& state) {
                if (state.kind == platform::ConnectionState::Kind::ready) {
                    if (const auto live = weak.lock()) {
                        try {
                            live->startClientHandshake();
                        } catch (const std::exception& error) {
                            ADD_FAILURE() << error.what(); // never thrown out of a network callback
                        }
                    }
                }
            });
        connection->start();
        pump(connection, transport);
        return transport;
    }

    std::shared_ptr<Transport> acceptedTransport() {
        std::lock_guard lock(mutex);
        for (const auto& t : transports) {
            if (t->role() == Transport::Role::host) {
                return t;
            }
        }
        return nullptr;
    }
};

bool endOfStream(int fd, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 50) == 1) {
            char byte;
            const auto n = ::recv(fd, &byte, 1, 0);
            if (n <= 0) {
                return true;
            }
        }
    }
    return false;
}

std::string text(const Bytes& bytes) {
    return stringOf(bytes);
}

} // namespace

TEST_F(SecureChannelTransportLoopback, HandshakesAndCarriesSealedPayloadsOverTcp) {
    const auto port = listen(transportConfiguration("mac-1", 0x22));
    auto client = connectClient(port, transportConfiguration("phone-1", 0x11));
    ASSERT_TRUE(clientEnd.established.waitForCount(1));
    ASSERT_TRUE(hostEnd.established.waitForCount(1));
    auto host = acceptedTransport();
    EXPECT_EQ(client->pairingCodeAfterHandshake(), host->pairingCodeAfterHandshake());
    EXPECT_EQ(host->peerDeviceIDAfterHandshake(), "phone-1");

    // Enough payloads that several records share one read and large ones span reads.
    const std::string large(200'000, 'L');
    client->send(bytesOf("first"));
    client->send(bytesOf(large));
    for (int i = 0; i < 20; ++i) {
        client->send(bytesOf("small-" + std::to_string(i)));
    }
    host->send(bytesOf("reply"));
    ASSERT_TRUE(hostEnd.payloads.waitForCount(22));
    ASSERT_TRUE(clientEnd.payloads.waitForCount(1));
    const auto received = hostEnd.payloads.values();
    EXPECT_EQ(received[0], (ReceivedPayload{"first", Protection::sealed}));
    EXPECT_EQ(received[1].text, large);
    EXPECT_EQ(received[21].text, "small-19");
    EXPECT_EQ(clientEnd.payloads.values()[0], (ReceivedPayload{"reply", Protection::sealed}));
    EXPECT_TRUE(hostEnd.failures.values().empty() && clientEnd.failures.values().empty());
}

TEST_F(SecureChannelTransportLoopback, CutsFramesFromWhateverTheReadsHoldAndClosesOnABadHeader) {
    for (const std::uint32_t badLength : {0u, 1'048'577u}) {
        log.clear();
        const auto before = hostEnd.payloads.values().size();
        const auto failuresBefore = hostEnd.failures.values().size();
        const auto port = listen(transportConfiguration("mac-1", 0x22));
        auto peer = rawConnect(port);
        const auto frame = text(lengthPrefixed(resolveMessage()));
        // One frame split over two reads, then two frames in one write.
        writeAllRaw(peer.get(), frame.substr(0, 10));
        std::this_thread::sleep_for(50ms);
        writeAllRaw(peer.get(), frame.substr(10) + frame);
        ASSERT_TRUE(hostEnd.payloads.waitForCount(before + 2));
        EXPECT_EQ(hostEnd.payloads.values().back(),
                  (ReceivedPayload{resolveMessage(), Protection::plaintext}));

        const char header[4] = {static_cast<char>(badLength >> 24), static_cast<char>(badLength >> 16),
                                static_cast<char>(badLength >> 8), static_cast<char>(badLength)};
        writeAllRaw(peer.get(), std::string(header, 4) + frame);
        ASSERT_TRUE(hostEnd.failures.waitForCount(failuresBefore + 1));
        EXPECT_EQ(hostEnd.failures.values().back(), Failure::invalidFrame());
        EXPECT_TRUE(endOfStream(peer.get())) << "the owner closes the connection";
        EXPECT_EQ(closedReasons(log), std::vector<std::string>{"SC1 channel closed reason=invalid_frame"});
        EXPECT_EQ(hostEnd.payloads.values().size(), before + 2); // nothing after the bad header
        TearDown();
        std::lock_guard lock(mutex);
        transports.clear();
        connections.clear();
    }
}

TEST_F(SecureChannelTransportLoopback, ASilentConnectionIsClosedWhenThePlaintextPhaseEnds) {
    auto configuration = transportConfiguration("mac-1", 0x22);
    configuration.plaintextPhaseTimeout = 0.2;
    const auto port = listen(configuration);
    auto peer = rawConnect(port);
    ASSERT_TRUE(hostEnd.failures.waitForCount(1));
    EXPECT_EQ(hostEnd.failures.values()[0], Failure::handshakeTimeout());
    EXPECT_TRUE(endOfStream(peer.get()));
}

TEST_F(SecureChannelTransportLoopback, AnAnsweredResolveBuysThePlaintextPhaseOneExtension) {
    // Deadlines in seconds: the resolve comes half-way through the plaintext phase,
    // which leaves a loaded machine half a phase to carry it and its answer.
    constexpr std::chrono::milliseconds phase = 4s;
    auto configuration = transportConfiguration("mac-1", 0x22);
    configuration.plaintextPhaseTimeout = std::chrono::duration<double>(phase).count();
    const auto port = listen(configuration);
    auto peer = rawConnect(port);
    const auto started = std::chrono::steady_clock::now();
    const auto frame = text(lengthPrefixed(resolveMessage()));
    std::this_thread::sleep_for(phase / 2);
    writeAllRaw(peer.get(), frame);
    ASSERT_TRUE(hostEnd.payloads.waitForCount(1));
    acceptedTransport()->send(bytesOf(identityMessage())); // answered: a whole phase from now
    EXPECT_EQ(readRaw(peer.get(), lengthPrefixed(identityMessage()).size()), text(lengthPrefixed(identityMessage())));

    std::this_thread::sleep_until(started + phase * 6 / 5);
    EXPECT_TRUE(hostEnd.failures.values().empty()) << "still open past the first deadline";
    // A second answered resolve does not extend it again.
    writeAllRaw(peer.get(), frame);
    ASSERT_TRUE(hostEnd.payloads.waitForCount(2));
    acceptedTransport()->send(bytesOf(identityMessage()));
    ASSERT_TRUE(hostEnd.failures.waitForCount(1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, phase * 23 / 10);
    EXPECT_EQ(hostEnd.failures.values()[0], Failure::handshakeTimeout());
    EXPECT_TRUE(endOfStream(peer.get()));
}

TEST_F(SecureChannelTransportLoopback, AHandshakeThatStallsTimesOutOnBothRoles) {
    // The host got a hello and nothing after it.
    auto hostConfiguration = transportConfiguration("mac-1", 0x22);
    hostConfiguration.handshakeTimeout = 0.2;
    const auto port = listen(hostConfiguration);
    auto peer = rawConnect(port);
    SecureChannelV1ClientHandshake handshake(handshakeOptions("phone-1", fixedSigner(0x11)));
    writeAllRaw(peer.get(), text(lengthPrefixed(handshake.createHello())));
    ASSERT_TRUE(hostEnd.failures.waitForCount(1));
    EXPECT_EQ(hostEnd.failures.values()[0], Failure::handshakeTimeout());

    // A client whose host never answers.
    RawListener silent;
    auto clientConfiguration = transportConfiguration("phone-1", 0x11);
    clientConfiguration.handshakeTimeout = 0.2;
    auto client = connectClient(silent.port(), clientConfiguration);
    auto accepted = silent.accept();
    ASSERT_TRUE(clientEnd.failures.waitForCount(1));
    EXPECT_EQ(clientEnd.failures.values()[0], Failure::handshakeTimeout());
    EXPECT_TRUE(endOfStream(accepted.get()));
}

TEST_F(SecureChannelTransportLoopback, TheSessionExpiresOnItsTimer) {
    auto hostConfiguration = transportConfiguration("mac-1", 0x22);
    hostConfiguration.sessionLifetime = 0.3;
    auto clientConfiguration = transportConfiguration("phone-1", 0x11);
    clientConfiguration.sessionLifetime = 0.3;
    const auto port = listen(hostConfiguration);
    auto client = connectClient(port, clientConfiguration);
    ASSERT_TRUE(clientEnd.established.waitForCount(1));
    ASSERT_TRUE(clientEnd.failures.waitForCount(1));
    ASSERT_TRUE(hostEnd.failures.waitUntil([](const auto& seen) { return !seen.empty(); }));
    EXPECT_EQ(clientEnd.failures.values()[0], Failure::sessionExpired());
    // The host expires too, unless the client's close reached it first.
    const auto hostFailure = hostEnd.failures.values()[0];
    EXPECT_TRUE(hostFailure == Failure::sessionExpired() || hostFailure == Failure::closed() ||
                hostFailure == Failure::writeFailed())
        << hostFailure.code();
}

TEST_F(SecureChannelTransportLoopback, AfterCloseNoCallbackFires) {
    auto configuration = transportConfiguration("mac-1", 0x22);
    configuration.plaintextPhaseTimeout = 0.2;
    const auto port = listen(configuration);
    auto peer = rawConnect(port);
    const auto frame = text(lengthPrefixed(resolveMessage()));
    writeAllRaw(peer.get(), frame);
    ASSERT_TRUE(hostEnd.payloads.waitForCount(1));
    acceptedTransport()->close();
    writeAllRaw(peer.get(), frame + "\0\0\0\0");
    std::this_thread::sleep_for(400ms); // past the plaintext deadline too
    queue->sync([] {});
    EXPECT_EQ(hostEnd.payloads.values().size(), 1u);
    EXPECT_TRUE(hostEnd.failures.values().empty());
    EXPECT_TRUE(closedReasons(log).empty());
}

} // namespace
} // namespace secure_channel_transport_loopback_tests

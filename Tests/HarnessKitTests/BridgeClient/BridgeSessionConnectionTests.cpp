#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "HarnessKitTests/BridgeClient/BridgeSessionTestSupport.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

namespace quandrel {
namespace bridge_session_connection_tests {
namespace {

using testing::readJson;
using testing::ScriptedPeer;
using testing::send;
using testing::thrownError;

constexpr std::string_view session = "bridge-session-001";

ClientIdentity identity() {
    return {ClientPlatform::macOS, "mac-1", "Studio Mac", "0.1", {"file.receive", "display.decode"}};
}

platform::Json stateFrame(std::string_view type, std::int64_t count, std::string_view state = "paired_online",
                          std::string_view sessionId = session) {
    return testing::bridgeStateFrame(type, count, {"clipboard.send", "display.host"}, state, sessionId);
}

// A host that answers the hello with `welcome` and then runs `rest`; what it read
// is kept for the test.
class ScriptedHost {
public:
    using Rest = std::function<void(int socket, std::vector<platform::Json>& read)>;

    explicit ScriptedHost(platform::Json welcome, Rest rest = nullptr)
        : peer_([this, welcome = std::move(welcome),
                 rest = std::move(rest)](int socket, const std::shared_future<void>&) {
              read_.push_back(readJson(socket));
              send(socket, welcome);
              if (rest) {
                  rest(socket, read_);
              }
          }) {}

    std::uint16_t port() const { return peer_.port(); }
    // Everything the host read, once it has finished.
    const std::vector<platform::Json>& finish() {
        peer_.unreadBytesFromClient();
        return read_;
    }

private:
    std::vector<platform::Json> read_;
    ScriptedPeer peer_;
};

std::shared_ptr<BridgeSessionConnection> connectionTo(std::string host, std::uint16_t port) {
    return std::make_shared<BridgeSessionConnection>(
        identity(), BridgeSessionEndpoint::manual(host, port, "Desk PC"), std::string(session));
}

TEST(BridgeSessionConnection, ConnectSendsTheHelloAndReturnsTheWelcome) {
    ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, 7));
    auto connection = connectionTo(" localhost\n", host.port());
    const auto result = connection->connect(5);
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(result.sessionId, session);
    EXPECT_EQ(result.heartbeatCount, 7);
    EXPECT_EQ(result.onlineState, BridgeSessionState::pairedOnline);
    EXPECT_EQ(result.offlineState, BridgeSessionState::pairedOffline);
    EXPECT_EQ(result.clipboardPolicy,
              "clipboard.offer requires explicit user action and paired_online session");
    EXPECT_EQ(result.endpoint.lastSeen, "Just now");
    EXPECT_FALSE(result.endpoint.deviceId);
    EXPECT_EQ(result.endpoint.capabilities, (std::vector<std::string>{"clipboard.send", "display.host"}));
    EXPECT_EQ(result.controlState, "idle");
    EXPECT_EQ(result.receivedStateFrameBytes,
              static_cast<std::int64_t>(
                  platform::writeJson(stateFrame(BridgeSessionFrameTypes::welcome, 7)).size()));
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->connect(5); }),
              BridgeSessionClientError::alreadyConnected(" localhost\n:" + std::to_string(host.port())));
    EXPECT_TRUE(connection->isConnected());
    connection->disconnect();
    connection->disconnect();
    EXPECT_FALSE(connection->isConnected());
    const auto& read = host.finish();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]["type"], "bridge.session.hello");
    EXPECT_EQ(read[0]["clientPlatform"], "macos_client");
    EXPECT_FALSE(read[0].contains("pairingId"));
    EXPECT_EQ(result.encodedHelloBytes, static_cast<std::int64_t>(platform::writeJson(read[0]).size()));
}

TEST(BridgeSessionConnection, ConnectFailures) {
    struct Case {
        std::string name;
        platform::Json answer;
        BridgeSessionClientError error;
    };
    const std::vector<Case> cases = {
        {"pairing required", platform::Json{{"type", "bridge.session.pairing_required"}},
         BridgeSessionClientError::pairingRequired()},
        {"offline welcome", stateFrame(BridgeSessionFrameTypes::welcome, 0, "paired_offline"),
         BridgeSessionClientError::unexpectedState("paired_offline")},
        {"state instead of welcome", stateFrame(BridgeSessionFrameTypes::state, 0),
         BridgeSessionClientError::unexpectedFrameType("bridge.session.welcome", "bridge.session.state")},
        {"other session", stateFrame(BridgeSessionFrameTypes::welcome, 0, "paired_online", "other"),
         BridgeSessionClientError::sessionMismatch("other")},
    };
    const auto before = platform::openDescriptorCount();
    for (const auto& c : cases) {
        ScriptedHost host(c.answer);
        auto connection = connectionTo("127.0.0.1", host.port());
        EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->connect(5); }), c.error) << c.name;
        EXPECT_FALSE(connection->isConnected()) << c.name;
    }
    EXPECT_STREQ(BridgeSessionClientError::unexpectedState("paired_offline").what(),
                 "Unexpected Bridge Session state: paired_offline.");
    auto named = connectionTo("pc.example", 48225);
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { named->connect(5); }),
              BridgeSessionClientError::invalidEndpoint("pc.example:48225"));
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(BridgeSessionConnection, HeartbeatsFollowTheHostsCountAndQueueOtherFrames) {
    ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, 7), [](int socket, auto& read) {
        read.push_back(readJson(socket));
        send(socket, platform::Json{{"type", "clipboard.offer"}, {"session_id", session}});
        send(socket, stateFrame(BridgeSessionFrameTypes::state, 3));
        read.push_back(readJson(socket));
        send(socket, stateFrame(BridgeSessionFrameTypes::state, 4, "paired_online", "other"));
    });
    auto connection = connectionTo("127.0.0.1", host.port());
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendHeartbeat(); }),
              BridgeSessionClientError::notConnected("127.0.0.1:" + std::to_string(host.port())));
    EXPECT_STREQ(BridgeSessionClientError::notConnected("h:1").what(),
                 "Bridge Session is not connected to h:1.");
    connection->connect(5);
    EXPECT_EQ(connection->sendHeartbeat().heartbeatCount, 3);
    EXPECT_EQ(connection->pendingPayloadCount(), 1u);
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendHeartbeat(); }),
              BridgeSessionClientError::sessionMismatch("other"));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(connection->pendingPayloadCount(), 1u); // kept after a failed heartbeat
    const auto& read = host.finish();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1]["type"], "bridge.session.heartbeat");
    EXPECT_EQ(read[1]["sequence"], 8);
    EXPECT_EQ(read[2]["sequence"], 4);
    EXPECT_EQ(read[2]["clientDeviceId"], "mac-1");
}

TEST(BridgeSessionConnection, TheQueueIsBoundedWhileAwaitingAState) {
    ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, 0), [](int socket, auto& read) {
        read.push_back(readJson(socket));
        for (int i = 0; i < 4; ++i) {
            send(socket, platform::Json{{"type", "display.frame"}, {"i", i}});
        }
        send(socket, stateFrame(BridgeSessionFrameTypes::state, 1));
    });
    auto connection = connectionTo("127.0.0.1", host.port());
    connection->setPendingLimits(3, 1'048'576);
    connection->connect(5);
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendHeartbeat(); }),
              BridgeSessionClientError::unexpectedFrameType("bridge.session.state", "display.frame"));
    EXPECT_EQ(connection->pendingPayloadCount(), 3u);
    EXPECT_FALSE(connection->isConnected());
}

TEST(BridgeSessionConnection, ALastHeartbeatCountLeavesNoSequence) {
    ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, std::numeric_limits<std::int64_t>::max()));
    auto connection = connectionTo("127.0.0.1", host.port());
    connection->connect(5);
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendHeartbeat(); }),
              BridgeSessionClientError::invalidHeartbeatSequence(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(host.finish().size(), 1u); // nothing sent after the hello
    EXPECT_EQ(thrownError<BridgeSessionClientError>(
                  [&] { BridgeSessionClient(identity()).connect("127.0.0.1", 1, 5, -1); }),
              BridgeSessionClientError::invalidHeartbeatSequence(-1));
}

TEST(BridgeSessionConnection, DisconnectEndsAWaitWithoutLimit) {
    const auto before = platform::openDescriptorCount();
    {
        // A heartbeat that waits for an answer that never comes (time-out 0).
        std::promise<void> heartbeatRead;
        std::promise<void> hostMayEnd; // the host stays silent, neither answering nor closing
        auto mayEnd = hostMayEnd.get_future().share();
        ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, 0), [&](int socket, auto& read) {
            read.push_back(readJson(socket));
            heartbeatRead.set_value();
            mayEnd.wait_for(std::chrono::seconds(10));
        });
        auto connection = connectionTo("127.0.0.1", host.port());
        connection->connect(0);
        auto waiting = std::async(std::launch::async, [&] { connection->sendHeartbeat(); });
        ASSERT_EQ(heartbeatRead.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        connection->disconnect();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { waiting.get(); }),
                  BridgeSessionClientError::notConnected(connection->target()));
        EXPECT_FALSE(connection->isConnected());
        hostMayEnd.set_value();
    }
    {
        // A connect waiting for its welcome.
        std::promise<void> helloRead;
        ScriptedPeer silent([&](int socket, const std::shared_future<void>& released) {
            readJson(socket);
            helloRead.set_value();
            released.wait();
        });
        auto connection = connectionTo("127.0.0.1", silent.port());
        auto waiting = std::async(std::launch::async, [&] { connection->connect(0); });
        ASSERT_EQ(helloRead.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        connection->disconnect();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { waiting.get(); }),
                  BridgeSessionClientError::notConnected(connection->target()));
        EXPECT_FALSE(connection->isConnected());
    }
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

TEST(BridgeSessionClient, RunsAWholeSession) {
    const auto play = [](int heartbeats) {
        return [heartbeats](int socket, std::vector<platform::Json>& read) {
            for (int i = 0; i < heartbeats; ++i) {
                read.push_back(readJson(socket));
                send(socket, stateFrame(BridgeSessionFrameTypes::state, 10 + i));
            }
        };
    };
    {
        ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, 0), play(0));
        const auto result = BridgeSessionClient(identity()).connect("127.0.0.1", host.port(), 5, 0);
        EXPECT_EQ(result.heartbeatCount, 0);
        EXPECT_EQ(result.endpoint.displayName, "Roraroz Oroziv Izaveri");
        EXPECT_EQ(result.endpoint.source, BridgeSessionEndpointSource::manual);
        EXPECT_EQ(host.finish().size(), 1u);
    }
    ScriptedHost host(stateFrame(BridgeSessionFrameTypes::welcome, 0), play(3));
    EXPECT_EQ(BridgeSessionClient(identity()).connect("127.0.0.1", host.port(), 5, 3).heartbeatCount, 12);
    EXPECT_EQ(host.finish().size(), 4u);
}

} // namespace
} // namespace bridge_session_connection_tests
} // namespace quandrel

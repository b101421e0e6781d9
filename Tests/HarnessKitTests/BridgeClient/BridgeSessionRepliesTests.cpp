#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Core/Input/InputEventSenderCore.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <future>
#include <thread>

namespace quandrel {
namespace bridge_session_replies_tests {
namespace {

using testing::ScriptedPeer;
using testing::thrownError;

constexpr std::string_view session = "bridge-session-001";

platform::Json welcome() {
    return BridgeSessionStateFrame{"bridge.session.welcome",
                                   std::string(session),
                                   BridgeSessionState::pairedOnline,
                                   0,
                                   {},
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt,
                                   std::nullopt}
        .toJson();
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A host that answers the hello and then keeps every payload it reads, until the
// client closes.
class RecordingHost {
public:
    RecordingHost()
        : peer_([this](int socket, const std::shared_future<void>&) {
              const FrameCodec codec;
              readFramedPayload(codec, socket);
              writeAll(codec.encodeJSON(welcome()), socket);
              for (;;) {
                  read_.push_back(textOf(readFramedPayload(codec, socket)));
              }
          }) {}
    std::uint16_t port() const { return peer_.port(); }
    const std::vector<std::string>& finish() {
        peer_.unreadBytesFromClient();
        return read_;
    }

private:
    std::vector<std::string> read_;
    ScriptedPeer peer_;
};

std::shared_ptr<BridgeSessionConnection> connected(const RecordingHost& host) {
    auto connection = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{ClientPlatform::macOS, "mac-1", "Mac", "0.1", {"file.receive"}},
        BridgeSessionEndpoint::manual("127.0.0.1", host.port(), "Desk PC"), std::string(session));
    connection->connect(5);
    return connection;
}

TEST(BridgeSessionReplies, AcknowledgementsAndDecisions) {
    RecordingHost host;
    auto connection = connected(host);
    EXPECT_EQ(connection->sendClipboardFeatureAck("clip-1"),
              (BridgeSessionFeatureAck{"bridge.session.feature.ack", "bridge-session-001", "clipboard.offer",
                                       "clip-1", true}));
    EXPECT_EQ(connection->sendFileTransferFeatureAck("transfer-001:chunk:0").channel, "files");
    const auto declined = connection->sendFileTransferDecision("transfer-001", false);
    EXPECT_EQ(declined.featureType, "file.transfer.init");
    EXPECT_FALSE(declined.accepted);
    connection->disconnect();
    const auto& read = host.finish();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], R"({"type":"bridge.session.feature.ack","sessionId":"bridge-session-001",)"
                       R"("featureType":"clipboard.offer","messageId":"clip-1","accepted":true})");
    EXPECT_EQ(read[1],
              R"({"type":"bridge.session.feature.ack","sessionId":"bridge-session-001",)"
              R"("featureType":"file.transfer.chunk","channel":"files","messageId":"transfer-001:chunk:0",)"
              R"("accepted":true})");
    EXPECT_EQ(read[2], R"({"type":"bridge.session.feature.ack","sessionId":"bridge-session-001",)"
                       R"("featureType":"file.transfer.init","channel":"files","messageId":"transfer-001",)"
                       R"("accepted":false})");
}

TEST(BridgeSessionReplies, EvidenceOfAnotherSessionWritesNothing) {
    RecordingHost host;
    auto connection = connected(host);
    FileTransferChecksumEvidence checksum{"file.transfer.checksum", "other", "files", "t:checksum", "t",
                                               std::string(64, 'a'),     true,    27};
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendFileTransferChecksum(checksum); }),
              BridgeSessionClientError::sessionMismatch("other"));
    FileTransferCompleteEvidence complete{
        "file.transfer.complete", "other", "files", "t:complete", "t", {}, std::string(64, 'a')};
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendFileTransferComplete(complete); }),
              BridgeSessionClientError::sessionMismatch("other"));
    EXPECT_TRUE(connection->isConnected());
    checksum.sessionId = std::string(session);
    connection->sendFileTransferChecksum(checksum);
    connection->disconnect();
    const auto& read = host.finish();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], platform::writeJson(checksum.toJson()));
}

TEST(BridgeSessionReplies, InputEventsAreSortedAndCheckedBeforeWriting) {
    RecordingHost host;
    auto connection = connected(host);
    InputEvent event{"input.event",
                     std::string(session),
                     5,
                     InputEventSource::mouse,
                     InputEventPhase::moved,
                     0.5,
                     0.25,
                     std::nullopt,
                     std::nullopt,
                     std::nullopt,
                     100};
    connection->sendInputEvent(event);
    connection->sendInputEvent(event); // a fresh encoder each time: the same id is written again
    auto outside = event;
    outside.x = 1.5;
    EXPECT_ANY_THROW(connection->sendInputEvent(outside));
    auto pencil = event;
    pencil.source = InputEventSource::pencil;
    pencil.altitude = std::nan("");
    EXPECT_ANY_THROW(connection->sendInputEvent(pencil));
    EXPECT_TRUE(connection->isConnected());
    connection->disconnect();
    const auto& read = host.finish();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0], textOf(InputEventSenderCore().encode(event)));
    EXPECT_EQ(read[0], read[1]);
    EXPECT_LT(read[0].find("\"event_id\""), read[0].find("\"x\""));
    EXPECT_EQ(read[0].find("altitude"), std::string::npos);
}

TEST(BridgeSessionReplies, WithoutAConnectionOrToAClosedHost) {
    auto never = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{}, BridgeSessionEndpoint::manual("127.0.0.1", 9, "PC"), std::string(session));
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { never->sendClipboardFeatureAck("m"); }),
              BridgeSessionClientError::notConnected("127.0.0.1:9"));

    // SIGPIPE keeps its default disposition here: a reply to a host that has gone
    // fails with an error and the process lives.
    std::promise<void> closed;
    ScriptedPeer host([&](int socket, const std::shared_future<void>&) {
        const FrameCodec codec;
        readFramedPayload(codec, socket);
        writeAll(codec.encodeJSON(welcome()), socket);
        ::shutdown(socket, SHUT_RDWR);
        closed.set_value();
    });
    auto connection = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{}, BridgeSessionEndpoint::manual("127.0.0.1", host.port(), "PC"),
        std::string(session));
    connection->connect(5);
    ASSERT_EQ(closed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    host.unreadBytesFromClient();
    std::optional<FrameError> error;
    for (int i = 0; i < 100 && !error; ++i) { // the first write may still be taken before the reset arrives
        error = thrownError<FrameError>([&] { connection->sendClipboardFeatureAck("m"); });
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->operation, "send");
    EXPECT_TRUE(error->code == EPIPE || error->code == ECONNRESET) << error->code;
}

// The client's own end of the loopback connection whose local port is `port`.
int clientSocketWithLocalPort(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

TEST(BridgeSessionReplies, AFrameSentInPartClosesTheConnection) {
    // A host with a small receive buffer that stops reading after the welcome.
    platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int small = 4'096;
    ASSERT_EQ(::setsockopt(listener.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    std::promise<std::uint16_t> clientPort;
    auto clientPortKnown = clientPort.get_future();
    std::promise<void> testDone;
    std::thread host([&] {
        try {
            platform::UniqueFd socket(::accept(listener.get(), nullptr, nullptr));
            const FrameCodec codec;
            readFramedPayload(codec, socket.get());
            writeAll(codec.encodeJSON(welcome()), socket.get());
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            ::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&peer), &length);
            clientPort.set_value(ntohs(peer.sin_port));
            testDone.get_future().wait();
        } catch (...) {
            clientPort.set_exception(std::current_exception());
        }
    });
    struct Finish {
        std::promise<void>& done;
        std::thread& thread;
        ~Finish() {
            done.set_value();
            thread.join();
        }
    } finish{testDone, host};
    auto connection = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{},
        BridgeSessionEndpoint::manual(
            "127.0.0.1", static_cast<std::uint16_t>(platform::boundIPv4Port(listener.get())), "PC"),
        std::string(session));
    connection->connect(5);
    // Loopback grows a send buffer to megabytes; a small one makes the host's
    // stop show within one frame, as over a real network. The send time-out is
    // 0.2 s from here on.
    ASSERT_EQ(clientPortKnown.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const int client = clientSocketWithLocalPort(clientPortKnown.get());
    ASSERT_GE(client, 0);
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    const timeval sendTimeOut{0, 200'000};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeOut, sizeof sendTimeOut), 0);

    FileTransferCompleteEvidence evidence{
        "file.transfer.complete", std::string(session), "files", "t:complete", "t", {}, std::string(64, 'a')};
    evidence.savedItems.push_back({std::string(1'000'000, 'n'), "/saved", 1, std::string(64, 'a')});
    EXPECT_EQ(thrownError<FrameError>([&] { connection->sendFileTransferComplete(evidence); }),
              FrameError::posix("send", EAGAIN));
    EXPECT_FALSE(connection->isConnected()); // the host would read the rest of a frame as a header
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->sendClipboardFeatureAck("m"); }),
              BridgeSessionClientError::notConnected(connection->target()));
}

} // namespace
} // namespace bridge_session_replies_tests
} // namespace quandrel

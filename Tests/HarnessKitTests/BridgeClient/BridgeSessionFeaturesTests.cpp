#include "HarnessKit/BridgeClient/BridgeSessionConnection.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Clipboard/ClipboardClientCore.hpp"
#include "Core/Display/DisplayFramePreviewCore.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/Clipboard/ClipboardOfferTcpClient+LoopbackServing.hpp"
#include "HarnessKit/Display/WindowsDisplayFrameArtifactSmoke.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace quandrel {
namespace bridge_session_features_tests {
namespace {

using testing::ScriptedPeer;
using testing::thrownError;

constexpr std::string_view session = "bridge-session-001";

platform::Json stateFrame(std::string_view type) {
    return BridgeSessionStateFrame{std::string(type),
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

Bytes framed(const platform::Json& json) {
    return FrameCodec{}.encodeJSON(json);
}

Bytes header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

DisplayFrame displayFrame(std::int64_t index) {
    DisplayFrame frame = WindowsDisplayFrameArtifactSmoke::run().preview.frame;
    frame.sessionId = std::string(session);
    frame.frameIndex = index;
    return frame;
}

ClipboardOffer offer(std::string_view sessionId = session) {
    ClipboardOffer o = clipboardOfferFixture();
    o.sessionId = std::string(sessionId);
    return o;
}

// A host that answers the hello and then writes `after` (one send each), holding
// the connection open until the test ends.
struct Host {
    explicit Host(std::vector<Bytes> after)
        : peer([after = std::move(after)](int socket, const std::shared_future<void>& released) {
              readFramedPayload(FrameCodec{}, socket);
              writeAll(framed(stateFrame(BridgeSessionFrameTypes::welcome)), socket);
              for (const auto& bytes : after) {
                  writeAll(bytes, socket);
              }
              released.wait();
          }) {}
    ScriptedPeer peer;
};

std::shared_ptr<BridgeSessionConnection> connectTo(const Host& host, double timeout = 5) {
    auto connection = std::make_shared<BridgeSessionConnection>(
        ClientIdentity{ClientPlatform::macOS, "mac-1", "Mac", "0.1", {"file.receive"}},
        BridgeSessionEndpoint::manual("127.0.0.1", host.peer.port(), "Desk PC"), std::string(session));
    connection->connect(timeout);
    return connection;
}

TEST(BridgeSessionFeatures, TheQueueServesInArrivalOrder) {
    const DisplaySessionStart start{
        "display.session.start", std::string(session), "stream-1", "192.0.2.1", 48224, "tcp", "h264", 33, 1};
    Host host({framed(displayFrame(1).toJson()), framed(offer().toJson()), framed(displayFrame(3).toJson()),
               framed(stateFrame(BridgeSessionFrameTypes::state)),
               framed(stateFrame(BridgeSessionFrameTypes::welcome)),
               framed(platform::Json{{"type", "bridge.session.heartbeat"}}), framed(start.toJson())});
    auto connection = connectTo(host);
    // A, B, C and the heartbeat are queued on the way; state and welcome are dropped.
    EXPECT_EQ(connection->receiveDisplaySessionStart().start, start);
    EXPECT_EQ(connection->pendingPayloadCount(), 4u);
    EXPECT_EQ(connection->receivePendingDisplayFrame()->frame.frameIndex, 1); // oldest; C stays
    EXPECT_EQ(connection->pendingPayloadCount(), 3u);
    EXPECT_EQ(connection->receiveLatestPendingDisplayFrame()->frame.frameIndex, 3);
    EXPECT_FALSE(connection->receiveLatestPendingDisplayFrame());
    EXPECT_EQ(connection->receivePendingClipboardOffer()->offer, offer()); // B kept its place
    EXPECT_EQ(connection->pendingPayloadCount(), 1u);                      // the heartbeat
}

TEST(BridgeSessionFeatures, QueueOnlyOperationsNeverReadTheSocket) {
    Host host({framed(offer().toJson())});
    auto connection = connectTo(host);
    EXPECT_FALSE(connection->receivePendingClipboardOffer());
    EXPECT_FALSE(connection->receivePendingDisplayFrame());
    const auto result = connection->receiveClipboardOffer();
    EXPECT_EQ(result.payloadText, "hello clipboard from windows cli");
    EXPECT_EQ(result.sourceDeviceName, "Desk PC");
    EXPECT_EQ(result.receivedFrameBytes, static_cast<std::int64_t>(framed(offer().toJson()).size()) - 4);
}

TEST(BridgeSessionFeatures, ChecksRunInEachTypesOrder) {
    auto invalidOffer = offer("other");
    invalidOffer.byteLength = 3;
    auto nonUtf8 = offer();
    const Bytes notText{0xff, 0xfe};
    nonUtf8.byteLength = 2;
    nonUtf8.sha256 = FileTransferChunkValidator::sha256Hex(notText);
    nonUtf8.payloadBase64 = platform::base64Encode(notText);
    nonUtf8.previewText = "binary";
    FileTransferInit init{"file.transfer.init", "other", "", {}};
    DisplaySessionStart start{"display.session.start", "other", "s", "h", 1, "tcp", "h264", 33, 0};
    DisplayFrame notBase64 = displayFrame(2);
    notBase64.payloadBase64 = "iVBOR!w0K@";
    Host host({framed(invalidOffer.toJson()), framed(nonUtf8.toJson()), framed(init.toJson()),
               framed(start.toJson()), framed(notBase64.toJson())});
    auto connection = connectTo(host);
    EXPECT_TRUE(thrownError<ClipboardClientError>([&] { connection->receiveClipboardOffer(); }));
    EXPECT_EQ(thrownError<ClipboardClientError>([&] { connection->receiveClipboardOffer(); }),
              ClipboardClientError::invalidPayloadText());
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->receiveFileTransferInit(); }),
              BridgeSessionClientError::sessionMismatch("other"));
    EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->receiveDisplaySessionStart(); }),
              BridgeSessionClientError::sessionMismatch("other"));
    const auto base64 = thrownError<DisplayFramePreviewError>([&] { connection->receiveDisplayFrame(); });
    ASSERT_TRUE(base64);
    EXPECT_EQ(*base64, DisplayFramePreviewError::invalidPayloadBase64());
    EXPECT_STREQ(base64->what(), "payload_base64 must be valid base64.");
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(connection->pendingPayloadCount(), 0u);
}

TEST(BridgeSessionFeatures, FrameLengthsAndAStreamOutOfStep) {
    {
        // Exactly 1 MiB is read whole.
        platform::Json padded = offer().toJson();
        padded["pad"] = "";
        const std::size_t base = platform::writeJson(padded).size();
        padded["pad"] = std::string(1'048'576 - base, 'p');
        Host host({framed(padded)});
        auto connection = connectTo(host);
        EXPECT_EQ(connection->receiveClipboardOffer().receivedFrameBytes, 1'048'576);
    }
    for (const std::uint32_t length : {0u, 1'048'577u}) {
        Host host({header(length), framed(offer().toJson())});
        auto connection = connectTo(host);
        EXPECT_EQ(thrownError<FrameError>([&] { connection->receiveClipboardOffer(); }),
                  FrameError::invalidLength(length));
        EXPECT_FALSE(connection->isConnected());
        EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { connection->receiveClipboardOffer(); }),
                  BridgeSessionClientError::notConnected(connection->target()));
    }
}

TEST(BridgeSessionFeatures, ATimeOutBeforeAnyByteKeepsTheConnectionAndDisconnectEndsAWait) {
    const auto before = platform::openDescriptorCount();
    {
        Host host({});
        auto connection = connectTo(host, 0.2);
        EXPECT_EQ(thrownError<FrameError>([&] { connection->receiveFileTransferChunk(); }),
                  FrameError::posix("recv", EAGAIN));
        EXPECT_TRUE(connection->isConnected());
    }
    {
        Host host({});
        auto connection = connectTo(host, 0);
        auto waiting = std::async(std::launch::async, [&] { connection->receiveFileTransferProgress(); });
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        connection->disconnect();
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(thrownError<BridgeSessionClientError>([&] { waiting.get(); }),
                  BridgeSessionClientError::notConnected(connection->target()));
    }
    EXPECT_TRUE(testing::descriptorCountReturnsTo(before));
}

} // namespace
} // namespace bridge_session_features_tests
} // namespace quandrel

#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKitTests/Protocol/LegacyTcpTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionFrames.hpp"
#include "HarnessKit/BridgeClient/BridgeSessionResults.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace quandrel {
namespace bridge_session_frames_tests {
namespace {

using testing::ScriptedPeer;
using testing::thrownError;

platform::Json parse(std::string_view text) {
    return platform::parseJsonObject(text);
}
Bytes payloadOf(std::string_view text) {
    return bytesOf(text);
}

ClientIdentity identity(std::vector<std::string> capabilities) {
    return {ClientPlatform::macOS, "mac-1", "Studio Mac", "0.1", std::move(capabilities)};
}

TEST(BridgeSessionHello, ProofMembersOnlyWithAProofAndCapabilitiesAlwaysAnArray) {
    const auto plain = BridgeSessionHello::make("bridge-session-001", identity({}), std::nullopt);
    EXPECT_EQ(platform::writeJson(plain.toJson()),
              R"({"type":"bridge.session.hello","sessionId":"bridge-session-001","clientDeviceId":"mac-1",)"
              R"("clientDisplayName":"Studio Mac","clientPlatform":"macos_client","capabilities":[]})");
    const auto proven = BridgeSessionHello::make("s", identity({"file.receive"}),
                                                 BridgeSessionPairingProof{"pairing-001", "705162"});
    const auto json = proven.toJson();
    EXPECT_EQ(json["pairingId"], "pairing-001");
    EXPECT_EQ(json["pairingPinDisplay"], "705162");
    EXPECT_EQ(BridgeSessionHello::fromJson(json), proven);
    EXPECT_EQ(BridgeSessionHello::fromJson(plain.toJson()), plain);
}

TEST(BridgeSessionStateFrame, DecodesOptionalControlFieldsAndRefusesOtherStates) {
    const auto frame = decodeBridgeSessionStateFrame(
        payloadOf(
            R"({"type":"bridge.session.welcome","sessionId":"s","state":"paired_online","heartbeatCount":3,)"
            R"("capabilities":["clipboard.send"],"controlState":null,"controlApprovedBy":"desk","extra":1})"),
        BridgeSessionFrameTypes::welcome, "s");
    EXPECT_EQ(frame.state, BridgeSessionState::pairedOnline);
    EXPECT_EQ(frame.heartbeatCount, 3);
    EXPECT_FALSE(frame.controlState);
    EXPECT_FALSE(frame.controlRequestId);
    EXPECT_EQ(frame.controlApprovedBy, "desk");
    EXPECT_FALSE(frame.toJson().contains("controlState"));
    EXPECT_FALSE(frame.toJson().contains("extra"));
    EXPECT_EQ(BridgeSessionStateFrame::fromJson(frame.toJson()), frame);

    for (const std::string state : {"paired-online", "Paired_online", ""}) {
        EXPECT_THROW(decodeBridgeSessionStateFrame(
                         payloadOf(R"({"type":"bridge.session.state","sessionId":"s","state":")" + state +
                                   R"(","heartbeatCount":1,"capabilities":[]})"),
                         BridgeSessionFrameTypes::state, "s"),
                     platform::JsonReadError)
            << state;
    }
    // Another type without the state frame's keys is a decoding error, not unexpectedFrameType.
    EXPECT_THROW(decodeBridgeSessionStateFrame(payloadOf(R"({"type":"bridge.session.pairing_required"})"),
                                               BridgeSessionFrameTypes::welcome, "s"),
                 platform::JsonReadError);
}

TEST(BridgeSessionStateFrame, TypeAndSessionAreComparedExactly) {
    const std::string state = R"({"type":"bridge.session.state","sessionId":"other","state":"paired_online",)"
                              R"("heartbeatCount":1,"capabilities":[]})";
    EXPECT_EQ(
        thrownError<BridgeSessionClientError>(
            [&] { decodeBridgeSessionStateFrame(payloadOf(state), BridgeSessionFrameTypes::welcome, "s"); }),
        BridgeSessionClientError::unexpectedFrameType("bridge.session.welcome", "bridge.session.state"));
    const auto mismatch = thrownError<BridgeSessionClientError>(
        [&] { decodeBridgeSessionStateFrame(payloadOf(state), BridgeSessionFrameTypes::state, "s"); });
    EXPECT_EQ(mismatch, BridgeSessionClientError::sessionMismatch("other"));
}

TEST(BridgeSessionClientError, EveryText) {
    const std::vector<std::pair<BridgeSessionClientError, std::string>> cases = {
        {BridgeSessionClientError::invalidEndpoint("host:48225"),
         "Invalid Bridge Session endpoint: host:48225"},
        {BridgeSessionClientError::unexpectedFrameType("a", "b"), "Expected a frame, got b."},
        {BridgeSessionClientError::unexpectedState("failed"), "Unexpected Bridge Session state: failed."},
        {BridgeSessionClientError::sessionMismatch("x"), "Unexpected Bridge Session id: x."},
        {BridgeSessionClientError::invalidHeartbeatSequence(-4),
         "Invalid Bridge Session heartbeat sequence: -4."},
        {BridgeSessionClientError::alreadyConnected("h:1"), "Bridge Session is already connected to h:1."},
        {BridgeSessionClientError::notConnected("h:1"), "Bridge Session is not connected to h:1."},
        {BridgeSessionClientError::pairingRequired(), "Pair this device on Windows, then try again."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(std::string(error.what()), text);
    }
    EXPECT_NE(BridgeSessionClientError::notConnected("a:1"),
              BridgeSessionClientError::alreadyConnected("a:1"));
}

TEST(BridgeSessionEnvelopeAndHeartbeat, ReadTheirKeysOnly) {
    EXPECT_EQ(
        BridgeSessionFrameEnvelope::fromJson(parse(R"({"type":"clipboard.offer","session_id":"s"})")).type,
        "clipboard.offer");
    EXPECT_THROW(BridgeSessionFrameEnvelope::fromJson(parse(R"({"type":7})")), platform::JsonReadError);
    EXPECT_EQ(platform::writeJson(BridgeSessionFrameEnvelope{"x"}.toJson()), R"({"type":"x"})");
    const BridgeSessionHeartbeat beat{"bridge.session.heartbeat", "s", "mac-1", 2};
    EXPECT_EQ(BridgeSessionHeartbeat::fromJson(beat.toJson()), beat);
    EXPECT_THROW(
        BridgeSessionHeartbeat::fromJson(parse(
            R"({"type":"bridge.session.heartbeat","sessionId":"s","clientDeviceId":"m","sequence":1.5})")),
        platform::JsonReadError);
}

TEST(BridgeSessionFeatureAck, ExactlyFiveOrSixMembersAndAStrictAccepted) {
    const BridgeSessionFeatureAck ack{"bridge.session.feature.ack", "s", "clipboard.offer", "clip-1", true};
    EXPECT_EQ(platform::writeJson(ack.toJson()),
              R"({"type":"bridge.session.feature.ack","sessionId":"s","featureType":"clipboard.offer",)"
              R"("messageId":"clip-1","accepted":true})");
    const FileTransferFeatureAck files{
        "bridge.session.feature.ack", "s", "file.transfer.chunk", "files", "transfer-001:chunk:0", true};
    EXPECT_EQ(files.toJson().size(), 6u);
    EXPECT_EQ(FileTransferFeatureAck::fromJson(files.toJson()), files);
    for (const char* text :
         {R"({"type":"t","sessionId":"s","featureType":"f","messageId":"m"})",
          R"({"type":"t","sessionId":"s","featureType":"f","messageId":"m","accepted":"true"})"}) {
        EXPECT_THROW(BridgeSessionFeatureAck::fromJson(parse(text)), platform::JsonReadError) << text;
    }
}

TEST(BridgeSessionClientResult, OptionalControlFieldsTakePartInEquality) {
    BridgeSessionClientResult a;
    a.endpoint = BridgeSessionEndpoint::manual("h", 1, "H");
    auto b = a;
    b.controlApprovedBy = "desk";
    EXPECT_NE(a, b);
}

// The landed socket routines as the bridge session uses them.
Bytes header(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
}

FrameError readError(const std::vector<Bytes>& writes) {
    ScriptedPeer peer(writes);
    const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
    const auto error = thrownError<FrameError>(
        [&] { readBridgeSessionFramedPayload(FrameCodec{}, socket.get()); });
    return error.value_or(FrameError::missingLoopbackResult());
}

TEST(BridgeSessionFraming, ReadsAndRefusesFramesOverSockets) {
    EXPECT_EQ(readError({Bytes{0, 0}}), FrameError::truncatedHeader());
    EXPECT_EQ(readError({header(0)}), FrameError::invalidLength(0));
    // A payload cut within its first 4 bytes is a truncated header.
    EXPECT_EQ(readError({header(10)}), FrameError::truncatedHeader());
    Bytes cutAt3 = header(10);
    cutAt3.insert(cutAt3.end(), {'{', '"', 'a'});
    EXPECT_EQ(readError({cutAt3}), FrameError::truncatedHeader());
    Bytes cutAt4 = header(10);
    cutAt4.insert(cutAt4.end(), {'{', '"', 'a', '"'});
    EXPECT_EQ(readError({cutAt4}), FrameError::truncatedPayload(10, 4));

    {
        // Too long: refused after the header; the byte behind it stays unread.
        Bytes tooLong = header(1'048'577);
        tooLong.push_back('x');
        ScriptedPeer peer({tooLong}, /*holdOpen=*/true);
        const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
        EXPECT_EQ(thrownError<FrameError>(
                      [&] { readBridgeSessionFramedPayload(FrameCodec{}, socket.get()); }),
                  FrameError::invalidLength(1'048'577));
        EXPECT_EQ(readExactByteCount(1, socket.get()), Bytes{'x'});
    }
    {
        Bytes largest(1'048'576, ' ');
        largest.front() = '{';
        largest.back() = '}';
        ScriptedPeer peer({FrameCodec{}.encodePayload(largest)});
        const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
        EXPECT_EQ(readBridgeSessionFramedPayload(FrameCodec{}, socket.get()), largest);
    }
    {
        const Bytes frame = FrameCodec{}.encodeJSON(BridgeSessionFrameEnvelope{"x"}.toJson());
        std::vector<Bytes> oneByteEach;
        for (auto byte : frame) {
            oneByteEach.push_back(Bytes{byte});
        }
        ScriptedPeer peer(oneByteEach);
        const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
        EXPECT_EQ(readBridgeSessionFramedPayload(FrameCodec{}, socket.get()),
                  Bytes(frame.begin() + 4, frame.end()));
    }
    {
        // An empty write sends nothing: the peer sees only the close.
        ScriptedPeer peer(std::vector<Bytes>{});
        {
            const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
            writeAll(Bytes{}, socket.get());
        }
        EXPECT_EQ(peer.unreadBytesFromClient(), 0u);
    }
}

} // namespace
} // namespace bridge_session_frames_tests
} // namespace quandrel

#include "HarnessKit/Display/DisplayStreamTcpClient.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>

namespace quandrel {
namespace display_stream_json_client_tests {
namespace {

using testing::framedJson;
using testing::ScriptedPeer;

const std::string sessionId = "session-display-001";
const std::string streamId = "display-stream-h264-001";

platform::Json start() {
    DisplayStreamStart s;
    s.type = "display.stream.start";
    s.sessionId = sessionId;
    s.streamId = streamId;
    s.codec = "video/h264-annexb";
    s.width = 1920;
    s.height = 1080;
    s.fpsTarget = 60;
    s.timescale = 1'000'000'000;
    s.transport = "tcp.length-prefixed-json";
    s.fallbackMessageType = "display.frame";
    s.startedAtNs = 1234569000;
    return s.toJson();
}

platform::Json packet(std::uint64_t sequence) {
    const Bytes raw{0x00, 0x00, 0x00, 0x01, 0x41, 0x9A, static_cast<std::uint8_t>(sequence), 0x11};
    return DisplayStreamPacket{"display.stream.packet",
                               sessionId,
                               streamId,
                               sequence,
                               1234569000,
                               16666667,
                               sequence == 1,
                               static_cast<std::int64_t>(raw.size()),
                               FileTransferChunkValidator::sha256Hex(raw),
                               platform::base64Encode(raw)}
        .toJson();
}

platform::Json stop() {
    return DisplayStreamStop{"display.stream.stop", sessionId, streamId, "end_of_stream", 5}.toJson();
}

std::vector<Bytes> framedAll(const std::vector<platform::Json>& messages) {
    std::vector<Bytes> out;
    for (const auto& m : messages) {
        out.push_back(framedJson(m));
    }
    return out;
}

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

std::string connectFailure(const std::vector<platform::Json>& messages, double timeout = 5) {
    ScriptedPeer peer(framedAll(messages));
    return failureOf([&] { DisplayStreamTcpClient{}.connect("127.0.0.1", peer.port(), timeout); });
}

TEST(DisplayStreamTcpClient, RefusesBadStreamsWithTheirTexts) {
    const std::string incomplete =
        "display.stream TCP transport requires start, at least one packet, and stop.";
    platform::Json cursor = {{"type", "display.stream.cursor"}};
    platform::Json heartbeat = {{"type", "display.stream.heartbeat"}};
    struct Case {
        const char* name;
        std::vector<platform::Json> messages;
        std::string error;
    };
    const Case cases[] = {
        {"peer closes at once", {}, incomplete},
        {"start and stop alone", {start(), stop()}, incomplete},
        {"packet after the stop",
         {start(), packet(1), stop(), packet(2)},
         "display.stream.packet must arrive after start and before stop."},
        {"sequences 1 and 3",
         {start(), packet(1), packet(3), stop()},
         "display.stream packet sequence must be contiguous and one-based; got 3."},
        {"cursor", {start(), cursor}, "Unexpected display.stream TCP frame type: display.stream.cursor."},
        {"heartbeat",
         {start(), heartbeat},
         "Unexpected display.stream TCP frame type: display.stream.heartbeat."},
        {"start twice", {start(), start()}, "display.stream.start must be first."},
        {"stop first", {stop()}, "display.stream.stop must arrive once after start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connectFailure(c.messages), c.error);
    }
}

TEST(DisplayStreamTcpClient, FourMessagesGiveCountsThePayloadByteSumAndTheDigestAsItArrived) {
    auto first = packet(1);
    std::string upperDigest = first["sha256"].get<std::string>();
    for (auto& c : upperDigest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    first["sha256"] = upperDigest;
    const auto frames = framedAll({start(), first, packet(2), stop()});
    ScriptedPeer peer(frames);
    const auto result = DisplayStreamTcpClient{}.connect("127.0.0.1", peer.port(), 5);
    std::int64_t onWire = 0;
    for (const auto& f : frames) {
        onWire += static_cast<std::int64_t>(f.size());
    }
    EXPECT_EQ(result.framesReceived, 4);
    EXPECT_EQ(result.packetCount, 2);
    EXPECT_EQ(result.keyframeCount, 1);
    EXPECT_EQ(result.totalPacketBytes, 16);
    EXPECT_EQ(result.receivedFrameBytes, onWire - 16);
    EXPECT_EQ(result.firstPacketSha256, upperDigest); // as it arrived
    EXPECT_EQ(result.packets.size(), 2u);
}

TEST(DisplayStreamTcpClient, PeerThatStaysOpenAfterTheStopEndsAtTheTimeOut) {
    ScriptedPeer peer(framedAll({start(), packet(1), stop()}), true);
    const auto failure = failureOf([&] { DisplayStreamTcpClient{}.connect("127.0.0.1", peer.port(), 0.3); });
    EXPECT_EQ(failure, FrameError::posix("recv", EAGAIN).what());
}

TEST(DisplayStreamTcpClient, RetentionCapEndsTheReceive) {
    ScriptedPeer peer(framedAll({start(), packet(1), packet(2), stop()}));
    const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
    EXPECT_EQ(
        failureOf([&] {
            receiveDisplayStream(socket.get(), "127.0.0.1", peer.port(), {1, 1'000'000});
        }),
        "display.stream receiver keeps at most 1 packets or 1000000 bytes of packet payload; the stream "
        "passed that cap.");
}

TEST(DisplayStreamLoopbackChecks, CleanRunsGiveTheSampleStream) {
    const auto received = DisplayStreamTcpLoopbackReceiver{}.run(5);
    const auto smoke = DisplayStreamTcpConnectSmoke::run(5);
    for (const auto* stream : {&received.stream, &smoke.client}) {
        EXPECT_EQ(stream->framesReceived, 4);
        EXPECT_EQ(stream->packetCount, 2);
        EXPECT_EQ(stream->keyframeCount, 1);
        EXPECT_EQ(stream->totalPacketBytes, 44);
        EXPECT_EQ(stream->firstPacketSha256,
                  "941d43c48c899197d252aa47e32e0b1f1220bd176f472d464bc475e310376494");
        EXPECT_EQ(stream->host, "127.0.0.1");
    }
    EXPECT_EQ(received.encodedFrameBytes, received.stream.receivedFrameBytes + 16);
    EXPECT_EQ(smoke.encodedFrameBytes, smoke.client.receivedFrameBytes + 16);
    EXPECT_EQ(smoke.client.packets, received.stream.packets);
}

TEST(DisplayStreamLoopbackChecks, ZeroTimeOutAndTwoAtOnce) {
    int timedOut = 0;
    for (int i = 0; i < 200 && timedOut < 5; ++i) {
        const auto failure = failureOf([] { DisplayStreamTcpLoopbackReceiver{}.run(0); });
        if (failure != "(no failure)") { // a worker may finish before the wait begins
            EXPECT_EQ(failure, FrameError::timeout(0).what());
            ++timedOut;
        }
    }
    EXPECT_GT(timedOut, 0);
    auto a = std::async(std::launch::async, [] { return DisplayStreamTcpConnectSmoke::run(5); });
    auto b = std::async(std::launch::async, [] { return DisplayStreamTcpConnectSmoke::run(5); });
    EXPECT_NE(a.get().client.port, b.get().client.port);
}

} // namespace
} // namespace display_stream_json_client_tests
} // namespace quandrel

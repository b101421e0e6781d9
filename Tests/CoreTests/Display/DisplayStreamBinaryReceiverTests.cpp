#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamReceiver.hpp"

#include "Platform/Crypto/Base64.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer.hpp"
#include "Core/FileTransfer/FileTransferChunkValidator.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"
#include "HarnessKitTests/Protocol/ScriptedPeer.hpp"
#include "Platform/Sockets/Sockets.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace quandrel {
namespace display_stream_binary_receiver_tests {
namespace {

using testing::framed;
using testing::ScriptedPeer;

const std::string sessionId = testing::sampleStart().sessionId;
const std::string streamId = testing::sampleStart().streamId;

Bytes envelope(std::uint8_t kind, std::string_view metadata, ByteView raw = {}) {
    Bytes out{kind, static_cast<std::uint8_t>(metadata.size() >> 24),
              static_cast<std::uint8_t>(metadata.size() >> 16),
              static_cast<std::uint8_t>(metadata.size() >> 8), static_cast<std::uint8_t>(metadata.size())};
    out.insert(out.end(), metadata.begin(), metadata.end());
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

DisplayStreamStart binaryStart(std::optional<std::string> cursorMode = std::nullopt) {
    auto start = testing::sampleStart();
    start.cursorMode = std::move(cursorMode);
    return start;
}

Bytes startFrame(const DisplayStreamStart& start = binaryStart()) {
    return framed(envelope(1, start.toJson().dump()));
}

Bytes accessUnit(std::uint64_t sequence) {
    return {0x00, 0x00, 0x00, 0x01, 0x41, 0x9A, static_cast<std::uint8_t>(sequence), 0x11, 0x00, 0x2F, 0x10};
}

DisplayStreamBinaryPacketMetadata packetMetadata(std::uint64_t sequence, const Bytes& raw) {
    return {"display.stream.packet",
            sessionId,
            streamId,
            sequence,
            1234569000 + static_cast<std::int64_t>(sequence) * 16666667,
            16666667,
            sequence == 1,
            static_cast<std::int64_t>(raw.size()),
            FileTransferChunkValidator::sha256Hex(raw)};
}

Bytes packetFrame(const DisplayStreamBinaryPacketMetadata& metadata, const Bytes& raw) {
    return framed(envelope(2, metadata.toJson().dump(), raw));
}

Bytes packetFrame(std::uint64_t sequence) {
    const Bytes raw = accessUnit(sequence);
    return packetFrame(packetMetadata(sequence, raw), raw);
}

Bytes stopFrame(const std::string& stream = streamId) {
    auto stop = testing::sampleStop();
    stop.streamId = stream;
    return framed(envelope(3, stop.toJson().dump()));
}

Bytes heartbeatFrame() {
    const platform::Json heartbeat = {{"type", "display.stream.heartbeat"},
                                      {"session_id", sessionId},
                                      {"stream_id", streamId},
                                      {"timestamp_ns", 5}};
    return framed(envelope(4, heartbeat.dump()));
}

Bytes cursorFrame(std::uint64_t sequence) {
    auto cursor = testing::sampleCursor();
    cursor.sequence = sequence;
    return framed(envelope(5, cursor.toJson().dump()));
}

DisplayStreamTcpClientResult receive(const std::vector<Bytes>& writes,
                                     std::optional<std::int64_t> limit = std::nullopt,
                                     const DisplayStreamPacketCallback& onPacket = nullptr,
                                     const DisplayStreamCursorCallback& onCursor = nullptr) {
    ScriptedPeer peer(writes);
    return DisplayStreamBinaryTcpClient{}.receiveStream("127.0.0.1", peer.port(), 5, nullptr, std::nullopt,
                                                        nullptr, limit, onCursor, onPacket);
}

std::string failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

std::string receiveFailure(const std::vector<Bytes>& writes) {
    return failureOf([&] { receive(writes); });
}

TEST(DisplayStreamBinaryReceiver, StartPacketStopGiveTheSummary) {
    const Bytes raw = accessUnit(1);
    auto metadata = packetMetadata(1, raw);
    for (auto& c : metadata.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::vector<Bytes> writes = {startFrame(), packetFrame(metadata, raw), stopFrame()};
    const auto result = receive(writes);
    EXPECT_EQ(result.framesReceived, 3);
    EXPECT_EQ(result.packetCount, 1);
    EXPECT_EQ(result.keyframeCount, 1);
    EXPECT_EQ(result.totalPacketBytes, 11);
    EXPECT_EQ(result.firstPacketSha256, metadata.sha256); // as it arrived, upper case
    EXPECT_EQ(result.receivedFrameBytes,
              static_cast<std::int64_t>(writes[0].size() + writes[1].size() + writes[2].size() - 12));
    ASSERT_EQ(result.packets.size(), 1u);
    EXPECT_EQ(result.packets[0].payloadBase64, platform::base64Encode(raw));
    EXPECT_EQ(result.start, binaryStart());
    EXPECT_EQ(result.host, "127.0.0.1");
}

TEST(DisplayStreamBinaryReceiver, RefusesBadStreamsWithTheirTexts) {
    const std::string incomplete =
        "display.stream TCP transport requires start, at least one packet, and stop.";
    auto withByteLength = [](std::int64_t delta) {
        const Bytes raw = accessUnit(1);
        auto metadata = packetMetadata(1, raw);
        metadata.byteLength += delta;
        return packetFrame(metadata, raw);
    };
    auto jsonTransport = binaryStart();
    jsonTransport.transport = "tcp.length-prefixed-json";
    struct Case {
        const char* name;
        std::vector<Bytes> writes;
        std::string error;
    };
    const Case cases[] = {
        {"close after the start", {startFrame()}, incomplete},
        {"packets without a stop", {startFrame(), packetFrame(1), packetFrame(2)}, incomplete},
        {"start and stop alone", {startFrame(), stopFrame()}, incomplete},
        {"first packet 2",
         {startFrame(), packetFrame(2), stopFrame()},
         "display.stream packet sequence must be contiguous and one-based; got 2."},
        {"cursor 1 after 1",
         {startFrame(binaryStart("metadata_v1")), cursorFrame(1), cursorFrame(1)},
         "display.stream cursor sequence must be contiguous and one-based; got 1."},
        {"cursor without cursor mode",
         {startFrame(), cursorFrame(1)},
         "display.stream.cursor requires cursor_mode metadata_v1."},
        {"heartbeat before the start",
         {heartbeatFrame()},
         "display.stream.heartbeat must arrive after start and before stop."},
        {"second stop",
         {startFrame(), packetFrame(1), stopFrame(), stopFrame()},
         "display.stream.stop must arrive once after start."},
        {"packet after the stop",
         {startFrame(), packetFrame(1), stopFrame(), packetFrame(2)},
         "display.stream.packet must arrive after start and before stop."},
        {"second start", {startFrame(), startFrame()}, "display.stream.start must be first."},
        {"kind 0", {framed(envelope(0, "{}"))}, "Unexpected display.stream binary frame kind: 0."},
        {"kind 6",
         {startFrame(), framed(envelope(6, "{}"))},
         "Unexpected display.stream binary frame kind: 6."},
        {"4-byte envelope",
         {framed(Bytes{1, 0, 0, 0})},
         "display.stream binary frame is shorter than the binary envelope header."},
        {"metadata length 0",
         {framed(Bytes{1, 0, 0, 0, 0, '{', '}'})},
         "display.stream binary frame metadata length is invalid: 0."},
        {"metadata longer than the frame",
         {framed(Bytes{1, 0, 0, 0, 9, '{', '}'})},
         "display.stream binary frame metadata length is invalid: 9."},
        {"byte_length one over",
         {startFrame(), withByteLength(1)},
         "display.stream binary packet byte_length must match raw payload bytes."},
        {"byte_length one under",
         {startFrame(), withByteLength(-1)},
         "display.stream binary packet byte_length must match raw payload bytes."},
        {"json-transport start",
         {startFrame(jsonTransport)},
         "display.stream binary start must use binary transport."},
        {"start with raw bytes",
         {framed(envelope(1, binaryStart().toJson().dump(), Bytes{1}))},
         "display.stream.start binary frame must not carry raw payload bytes."},
        {"packet without raw bytes",
         {startFrame(), framed(envelope(2, packetMetadata(1, accessUnit(1)).toJson().dump()))},
         "display.stream.packet binary frame must carry raw H.264 payload bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(receiveFailure(c.writes), c.error);
    }
}

// The receive that rides out drops of its link reads its bytes as they come, not
// frame by frame: the same streams give the same summary and the same failures,
// whether sent in frames or byte by byte.
TEST(DisplayStreamBinaryReceiver, RidingOutDropsReadsAndRefusesStreamsAlike) {
    const auto rideOutResult = [](const std::vector<Bytes>& writes) {
        ScriptedPeer peer(writes);
        return DisplayStreamBinaryTcpClient{}.receiveStream("127.0.0.1", peer.port(), 5, nullptr,
                                                            std::nullopt, nullptr, std::nullopt, nullptr,
                                                            nullptr, DisplayStreamLinkDropRideOut{});
    };
    const auto byteByByte = [](const std::vector<Bytes>& writes) {
        std::vector<Bytes> bytes;
        for (const auto& write : writes) {
            for (const auto byte : write) {
                bytes.push_back(Bytes{byte});
            }
        }
        return bytes;
    };
    const Bytes second = packetFrame(2);
    const std::vector<std::vector<Bytes>> streams = {
        {startFrame(), packetFrame(1), heartbeatFrame(), cursorFrame(1), second, stopFrame()},
        {startFrame(), packetFrame(1)},                                             // no stop
        {startFrame(), packetFrame(1), Bytes(second.begin(), second.begin() + 20)}, // cut in a payload
        {startFrame(), packetFrame(1), stopFrame(), Bytes(second.begin(), second.begin() + 2)}, // in a header
        {startFrame(), Bytes{0, 0, 0, 0}},                                                      // length 0
        {startFrame(), Bytes{0x7f, 0xff, 0xff, 0xff}}, // over the maximum
    };
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        std::optional<DisplayStreamTcpClientResult> expected;
        const std::string expectedFailure = failureOf([&] { expected = receive(streams[i]); });
        for (const auto& writes : {streams[i], byteByByte(streams[i])}) {
            std::optional<DisplayStreamTcpClientResult> result;
            EXPECT_EQ(failureOf([&] { result = rideOutResult(writes); }), expectedFailure);
            ASSERT_EQ(result.has_value(), expected.has_value());
            if (result) {
                result->port = expected->port; // each peer listens on a port of its own
                EXPECT_EQ(result->framesReceived, expected->framesReceived);
                EXPECT_EQ(result->receivedFrameBytes, expected->receivedFrameBytes);
                EXPECT_EQ(*result, *expected);
            }
        }
    }
}

// The local ports of connections to 127.0.0.1:`port` still being begun (SYN
// sent, unanswered): a receiver trying again after a stall, seen from outside.
std::set<std::string> connectionsBegunTo(std::uint16_t port) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    std::set<std::string> begun;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote == wanted && state == "02") {
            begun.insert(local);
        }
    }
    return begun;
}

// A host's listener on 127.0.0.1 whose queue holds one connection: once a
// connection nobody takes fills it, further ones stay unanswered, as across a
// link that is down, until the host takes the one waiting.
class SlowHost {
public:
    SlowHost() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 0) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("slow host listener");
        }
        port_ = ntohs(address.sin_port);
    }
    std::uint16_t port() const { return port_; }
    platform::UniqueFd accept() {
        pollfd entry{listener_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 30'000) != 1) {
            throw std::runtime_error("slow host: nobody came");
        }
        return platform::UniqueFd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }
    // A connection of the host's own that fills the queue.
    void fillTheQueue() {
        filler_ = platform::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(filler_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("slow host: filler");
        }
    }
    void stopListening() { listener_ = platform::UniqueFd(); }

private:
    platform::UniqueFd listener_;
    platform::UniqueFd filler_;
    std::uint16_t port_ = 0;
};

// After a stall of its link the receive is trying a new connection when the host
// lets the stalled one go, with a last packet it held back and no stop (it gave
// that receiver up, or took another connection of its over): the receive waits for the
// host on a new connection and gets the stream there, or, where the host listens
// no more, fails as that end does.
TEST(DisplayStreamBinaryReceiver, AConnectionEndedWithoutAStopAfterAStallIsRiddenOut) {
    const std::vector<Bytes> again = {startFrame(), packetFrame(1), packetFrame(2), stopFrame()};
    auto expected = receive(again);
    for (const bool hostTakesItBack : {true, false}) {
        SCOPED_TRACE(hostTakesItBack ? "the host takes the next connection" : "the host listens no more");
        SlowHost host;
        auto pending = std::async(std::launch::async, [port = host.port()] {
            return DisplayStreamBinaryTcpClient{}.receiveStream(
                "127.0.0.1", port, 30, nullptr, std::nullopt, nullptr, std::nullopt, nullptr, nullptr,
                DisplayStreamLinkDropRideOut{0.3, 0.25});
        });
        const auto ready = [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        auto stalled = host.accept();
        host.fillTheQueue();
        writeAll(startFrame(), stalled.get());
        writeAll(packetFrame(1), stalled.get());
        std::set<std::string> begun;
        ASSERT_TRUE(testing::eventually([&] { return !(begun = connectionsBegunTo(host.port())).empty(); }));
        writeAll(packetFrame(2), stalled.get());
        ::shutdown(stalled.get(), SHUT_WR);
        // A connection begun after the end was read: the receive is waiting for the host.
        ASSERT_TRUE(testing::eventually([&] {
            for (const auto& local : connectionsBegunTo(host.port())) {
                if (!begun.contains(local)) {
                    return true;
                }
            }
            return ready();
        }));
        if (!hostTakesItBack) {
            host.stopListening();
            EXPECT_EQ(failureOf([&] { pending.get(); }),
                      "display.stream TCP transport requires start, at least one packet, and stop.");
            continue;
        }
        ASSERT_FALSE(ready()) << failureOf([&] { pending.get(); });
        host.accept(); // the filler: the queue has room again
        auto next = host.accept();
        for (const auto& bytes : again) {
            writeAll(bytes, next.get());
        }
        ::shutdown(next.get(), SHUT_WR);
        std::optional<DisplayStreamTcpClientResult> result;
        EXPECT_EQ(failureOf([&] { result = pending.get(); }), "(no failure)");
        ASSERT_TRUE(result);
        result->port = expected.port;
        EXPECT_EQ(*result, expected);
    }
}

TEST(DisplayStreamBinaryReceiver, HeartbeatsAndCursorsOnlyCountAsFrames) {
    int cursors = 0;
    const auto result =
        receive({startFrame(binaryStart("metadata_v1")), heartbeatFrame(), cursorFrame(1), packetFrame(1),
                 heartbeatFrame(), cursorFrame(2), stopFrame()},
                std::nullopt, nullptr, [&](const DisplayStreamBinaryTcpReceiveCursorProgress& p) {
                    ++cursors;
                    EXPECT_EQ(p.cursor.sequence, static_cast<std::uint64_t>(cursors));
                });
    EXPECT_EQ(result.framesReceived, 7);
    EXPECT_EQ(result.packetCount, 1);
    EXPECT_EQ(cursors, 2);
}

TEST(DisplayStreamBinaryReceiver, RetainedPacketLimitKeepsTheLatest) {
    std::vector<Bytes> writes = {startFrame()};
    for (std::uint64_t s = 1; s <= 5; ++s) {
        writes.push_back(packetFrame(s));
    }
    writes.push_back(stopFrame());

    std::vector<std::uint64_t> lastProgress;
    const auto kept = receive(writes, 2, [&](const DisplayStreamBinaryTcpReceiveProgress& p) {
        EXPECT_EQ(p.latestPacket.sequence, static_cast<std::uint64_t>(p.packetCount));
        EXPECT_LE(p.packetReceiveFirstByteAtNs, p.packetReceiveCompletedAtNs);
        EXPECT_GE(p.packetReceiveCallCount, 1);
        lastProgress.clear();
        for (const auto& packet : p.packets) {
            lastProgress.push_back(packet.sequence);
        }
    });
    EXPECT_EQ(lastProgress, (std::vector<std::uint64_t>{4, 5}));
    ASSERT_EQ(kept.packets.size(), 2u);
    EXPECT_EQ(kept.packets[0].sequence, 4u);
    EXPECT_EQ(kept.packets[1].sequence, 5u);
    EXPECT_EQ(kept.packetCount, 5);

    const auto none = receive(writes, 0);
    EXPECT_TRUE(none.packets.empty());
    EXPECT_EQ(none.packetCount, 5);
    EXPECT_EQ(none.totalPacketBytes, 55);
}

TEST(DisplayStreamBinaryReceiver, StopOfAnotherStreamFailsOnlyAtClose) {
    ScriptedPeer peer({startFrame(), packetFrame(1), stopFrame("another-stream")}, true);
    auto pending = std::async(std::launch::async, [&] {
        return failureOf(
            [&] { DisplayStreamBinaryTcpClient{}.connect("127.0.0.1", peer.port(), 5, std::nullopt); });
    });
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    peer.release();
    EXPECT_EQ(pending.get(), "display.stream session_id and stream_id must match.");
}

TEST(DisplayStreamBinaryReceiver, CancelWakesABlockedReadAndReportsCancelled) {
    ScriptedPeer peer({startFrame(), packetFrame(1)}, true);
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    std::promise<void> firstPacket;
    auto pending = std::async(std::launch::async, [&] {
        return failureOf([&] {
            DisplayStreamBinaryTcpClient{}.receiveStream(
                "127.0.0.1", peer.port(), 30, token, std::nullopt, nullptr, std::nullopt, nullptr,
                [&](const DisplayStreamBinaryTcpReceiveProgress&) { firstPacket.set_value(); });
        });
    });
    firstPacket.get_future().wait();
    token->cancel();
    EXPECT_EQ(pending.get(), "The display.stream receiver was cancelled.");
    EXPECT_TRUE(token->isCancelled());
}

TEST(DisplayStreamBinaryReceiver, CancelBeforeTheCallSendsNoRequest) {
    ScriptedPeer peer(std::vector<Bytes>{}, true);
    auto token = std::make_shared<DisplayStreamBinaryTcpCancellation>();
    token->cancel();
    token->cancel(); // a second cancel changes nothing
    bool connected = false;
    DirectScreenRequest request;
    request.type = "display.direct.request";
    const auto failure = failureOf([&] {
        DisplayStreamBinaryTcpClient{}.receiveStream(
            "127.0.0.1", peer.port(), 5, token, request, [&] { connected = true; }, std::nullopt, nullptr,
            nullptr);
    });
    EXPECT_EQ(failure, "The display.stream receiver was cancelled.");
    EXPECT_FALSE(connected);
    EXPECT_EQ(peer.unreadBytesFromClient(), 0u);
}

TEST(DisplayStreamBinaryReceiver, RetentionCapEndsAReceiveThatKeepsEverything) {
    std::vector<Bytes> writes = {startFrame()};
    for (std::uint64_t s = 1; s <= 4; ++s) {
        writes.push_back(packetFrame(s));
    }
    writes.push_back(stopFrame());
    auto receiveWithCap = [&](DisplayStreamRetentionCap cap, std::optional<std::int64_t> limit) {
        ScriptedPeer peer(writes);
        const auto socket = connectToHost("127.0.0.1", peer.port(), 5);
        return DisplayStreamBinaryReceive::receiveBinaryDisplayStream(socket.get(), "127.0.0.1", peer.port(),
                                                                      limit, nullptr, nullptr, cap);
    };
    EXPECT_EQ(
        failureOf([&] {
            receiveWithCap({3, 1'000'000}, std::nullopt);
        }),
        "display.stream receiver keeps at most 3 packets or 1000000 bytes of packet payload; the stream "
        "passed that cap.");
    EXPECT_EQ(
        failureOf([&] {
            receiveWithCap({100, 40}, std::nullopt);
        }),
        "display.stream receiver keeps at most 100 packets or 40 bytes of packet payload; the stream passed "
        "that cap.");
    EXPECT_EQ(receiveWithCap({4, 64}, std::nullopt).packets.size(), 4u); // the cap itself is allowed
    EXPECT_EQ(receiveWithCap({1, 1}, 2).packetCount, 4);                 // a limit is never capped
    const DisplayStreamRetentionCap defaults;
    EXPECT_EQ(defaults.maxPackets, 65'536);
    EXPECT_EQ(defaults.maxPayloadTextBytes, 268'435'456);
}

TEST(DisplayStreamBinaryEnvelope, MetadataLengthNearTwoToThe32DoesNotWrap) {
    for (const std::uint32_t m : {0xFFFFFFFFu, 0xFFFFFFFBu}) {
        Bytes payload{2,
                      static_cast<std::uint8_t>(m >> 24),
                      static_cast<std::uint8_t>(m >> 16),
                      static_cast<std::uint8_t>(m >> 8),
                      static_cast<std::uint8_t>(m),
                      '{',
                      '}',
                      0,
                      0};
        EXPECT_EQ(failureOf([&] { DisplayStreamBinaryReceive::decodeBinaryDisplayStreamFrame(payload); }),
                  "display.stream binary frame metadata length is invalid: " + std::to_string(m) + ".");
    }
    const auto frame =
        DisplayStreamBinaryReceive::decodeBinaryDisplayStreamFrame(envelope(9, "{}", Bytes{7, 8}));
    EXPECT_EQ(frame.kind, 9); // the kind is checked by the loop, not here
    EXPECT_EQ(frame.metadataPayload, bytesOf("{}"));
    EXPECT_EQ(frame.rawPayload, (Bytes{7, 8}));
}

} // namespace
} // namespace display_stream_binary_receiver_tests
} // namespace quandrel

namespace quandrel {
namespace display_stream_binary_receiver_tests {
namespace {

DirectScreenRequest directRequest() {
    return {"display.direct.request",
            "0.1",
            "request-1",
            "host-device",
            "client-device",
            "Client",
            "macos",
            "client",
            "direct_screen",
            "direct-screen://host-device",
            "tcp.length-prefixed-binary-display-stream",
            1};
}

// Reads the request, allows it with operation "operation-1", then serves the stream.
ScriptedPeer::Script grantingPeer(std::vector<Bytes> stream) {
    return [stream = std::move(stream)](int socket, const std::shared_future<void>&) {
        const auto request = DirectScreenRequest::fromJson(
            platform::parseJsonObject(stringOf(readFramedPayload(FrameCodec{}, socket))));
        const DirectScreenDecision decision{"display.direct.decision",
                                            request.requestID,
                                            request.hostDeviceID,
                                            request.clientDeviceID,
                                            true,
                                            "operation-1",
                                            "allowed"};
        writeAll(testing::framedJson(decision.toJson()), socket);
        for (const auto& bytes : stream) {
            writeAll(bytes, socket);
        }
    };
}

TEST(DisplayStreamBinaryReceiver, StreamMustMatchTheDirectScreenGrant) {
    auto granted = binaryStart();
    granted.hostDeviceId = "host-device";
    granted.receiverDeviceId = "client-device";
    granted.requestId = "request-1";
    granted.displayOperationId = "operation-1";
    {
        ScriptedPeer peer(grantingPeer({startFrame(granted), packetFrame(1), stopFrame()}));
        const auto result =
            DisplayStreamBinaryTcpClient{}.connect("127.0.0.1", peer.port(), 5, directRequest());
        EXPECT_EQ(result.start, granted);
    }
    auto withoutOperation = granted;
    withoutOperation.displayOperationId.reset();
    ScriptedPeer peer(grantingPeer({startFrame(withoutOperation), packetFrame(1), stopFrame()}));
    int packets = 0;
    const auto failure = failureOf([&] {
        DisplayStreamBinaryTcpClient{}.receiveStream(
            "127.0.0.1", peer.port(), 5, nullptr, directRequest(), nullptr, std::nullopt, nullptr,
            [&](const DisplayStreamBinaryTcpReceiveProgress&) { ++packets; });
    });
    EXPECT_EQ(failure, "The Direct Screen decision does not match the current request.");
    EXPECT_EQ(packets, 1); // the whole stream was read first
}

} // namespace
} // namespace display_stream_binary_receiver_tests
} // namespace quandrel

namespace quandrel {
namespace display_stream_binary_receiver_tests {
namespace {

TEST(DisplayStreamBinaryReceiver, ReceivesWhatTheServerServesOnce) {
    std::vector<DisplayStreamPacket> packets;
    for (std::uint64_t s = 1; s <= 3; ++s) {
        auto packet = testing::samplePacket(s);
        packet.isKeyframe = s == 1;
        packets.push_back(packet);
    }
    std::promise<std::uint16_t> ready;
    auto served = std::async(std::launch::async, [&] {
        return DisplayStreamBinaryTcpServer{}.serveOnce(0, "127.0.0.1", testing::sampleStart(), packets,
                                                        testing::sampleStop(), 5,
                                                        [&](std::uint16_t port) { ready.set_value(port); });
    });
    const std::uint16_t port = ready.get_future().get();
    const auto result = DisplayStreamBinaryTcpClient{}.connect("127.0.0.1", port, 5, std::nullopt);
    const auto server = served.get();
    EXPECT_EQ(result.packets, packets);
    EXPECT_EQ(result.packetCount, 3);
    EXPECT_EQ(result.keyframeCount, 1);
    EXPECT_EQ(result.start, testing::sampleStart());
    EXPECT_EQ(result.stop, testing::sampleStop());
    EXPECT_EQ(result.firstPacketSha256, packets.front().sha256);
    EXPECT_EQ(result.totalPacketBytes, server.payloadBytes);
    EXPECT_EQ(result.receivedFrameBytes + 4 * result.framesReceived, server.framedBytes);
}

} // namespace
} // namespace display_stream_binary_receiver_tests
} // namespace quandrel

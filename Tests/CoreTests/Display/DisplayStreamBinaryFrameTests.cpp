#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+FrameEncoding.hpp"
#include "Core/Display/DisplayStreamBinaryTcpServer+Frames.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quandrel {
namespace display_stream_binary_frame_tests {
namespace {

using testing::idrPayload;
using testing::sampleCursor;
using testing::sampleFrame;
using testing::samplePacket;
using testing::sampleStart;
using testing::sampleStop;

std::uint32_t bigEndian32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

struct ParsedFrame {
    std::uint32_t length = 0;
    int kind = 0;
    platform::Json metadata;
    Bytes raw;
};

// Reads a frame by the layout alone, as a receiver would.
ParsedFrame parse(const Bytes& frame) {
    ParsedFrame parsed;
    parsed.length = bigEndian32(frame, 0);
    EXPECT_EQ(parsed.length, frame.size() - 4);
    parsed.kind = frame[4];
    const std::uint32_t m = bigEndian32(frame, 5);
    parsed.metadata =
        platform::parseJsonObject(std::string_view(reinterpret_cast<const char*>(&frame[9]), m));
    parsed.raw.assign(frame.begin() + 9 + m, frame.end());
    EXPECT_EQ(parsed.length, 5 + m + parsed.raw.size());
    return parsed;
}

TEST(DisplayStreamBinaryFrames, LayoutOfEveryKind) {
    const DisplayStreamBinaryFrameCodec codec;
    auto start = sampleStart();
    start.cursorMode = "metadata_v1";
    const auto s = parse(codec.encodeStart(start));
    EXPECT_EQ(s.kind, 1);
    EXPECT_TRUE(s.raw.empty());
    EXPECT_EQ(DisplayStreamStart::fromJson(s.metadata), start);

    const Bytes payload = idrPayload(300);
    const auto p = parse(codec.encodePacket(samplePacket(7, payload)));
    EXPECT_EQ(p.kind, 2);
    EXPECT_EQ(p.raw, payload);
    EXPECT_FALSE(p.metadata.contains("payload_base64"));
    EXPECT_EQ(p.metadata.size(), 9u);
    EXPECT_EQ(p.metadata.at("sequence"), 7);
    EXPECT_EQ(p.metadata.at("byte_length"), 300);
    EXPECT_EQ(p.metadata.at("sha256"), samplePacket(7, payload).sha256);

    const auto stop = parse(codec.encodeStop(sampleStop()));
    EXPECT_EQ(stop.kind, 3);
    EXPECT_TRUE(stop.raw.empty());
    EXPECT_EQ(DisplayStreamStop::fromJson(stop.metadata), sampleStop());

    const DisplayStreamBinaryHeartbeatMetadata heartbeat{"display.stream.heartbeat", "session-1", "stream-1",
                                                         99};
    const auto h =
        parse(displaystreamframes::encode(DisplayStreamBinaryFrameKind::heartbeat, heartbeat.toJson()));
    EXPECT_EQ(h.kind, 4);
    EXPECT_TRUE(h.raw.empty());
    EXPECT_EQ(DisplayStreamBinaryHeartbeatMetadata::fromJson(h.metadata), heartbeat);

    const auto c = parse(codec.encodeCursor(sampleCursor()));
    EXPECT_EQ(c.kind, 5);
    EXPECT_TRUE(c.raw.empty());
    EXPECT_EQ(DisplayStreamCursor::fromJson(c.metadata), sampleCursor());
}

TEST(DisplayStreamBinaryFrames, RefusesWhatTheFrameCannotCarry) {
    const DisplayStreamBinaryFrameCodec codec;
    auto start = sampleStart();
    start.transport = "tcp.length-prefixed-json";
    EXPECT_NO_THROW(DisplayStreamContractCore::validate(start));
    try {
        codec.encodeStart(start);
        FAIL();
    } catch (const DisplayStreamTcpTransportError& e) {
        EXPECT_EQ(e, DisplayStreamTcpTransportError::invalidBinaryFrame(
                         "display.stream binary start must use the binary transport."));
    }
    auto stop = sampleStop();
    stop.reason = "paused";
    EXPECT_THROW(codec.encodeStop(stop), DisplayStreamContractError);
    auto cursor = sampleCursor();
    cursor.sequence = 0;
    EXPECT_THROW(codec.encodeCursor(cursor), DisplayStreamContractError);
}

TEST(DisplayStreamBinaryFrames, LargestPacketFillsTheFramingExactly) {
    const DisplayStreamBinaryFrameCodec codec;
    // Metadata length does not change between these sizes (same digit count).
    const auto probe = codec.encodePacket(samplePacket(1, idrPayload(1'040'000)));
    const std::size_t m = bigEndian32(probe, 5);
    const std::size_t largest = 1'048'576 - 5 - m;

    const Bytes frame = codec.encodePacket(samplePacket(1, idrPayload(largest)));
    EXPECT_EQ(bigEndian32(frame, 0), 1'048'576u);
    try {
        codec.encodePacket(samplePacket(1, idrPayload(largest + 1)));
        FAIL();
    } catch (const FrameError& e) {
        EXPECT_EQ(e, FrameError::invalidLength(1'048'577));
    }
    // The contract's own maximum is valid but cannot be framed.
    const auto maximum = samplePacket(1, idrPayload(1'048'576));
    EXPECT_NO_THROW(DisplayStreamContractCore::validate(maximum));
    EXPECT_THROW(codec.encodePacket(maximum), FrameError);
}

TEST(DisplayStreamBinaryFrames, HeartbeatValidity) {
    const auto valid = [](DisplayStreamBinaryHeartbeatMetadata h) {
        try {
            h.validate();
            return true;
        } catch (const DisplayStreamTcpTransportError& e) {
            EXPECT_EQ(e.description(), "display.stream.heartbeat metadata is invalid.");
            return false;
        }
    };
    const DisplayStreamBinaryHeartbeatMetadata base{"display.stream.heartbeat", "s", "t", 1};
    EXPECT_TRUE(valid(base));
    EXPECT_TRUE(valid({base.type, " ", base.streamID, 1}));
    EXPECT_FALSE(valid({base.type, base.sessionID, base.streamID, 0}));
    EXPECT_FALSE(valid({base.type, "", base.streamID, 1}));
    EXPECT_FALSE(valid({base.type, base.sessionID, "", 1}));
    EXPECT_FALSE(valid({"display.stream.packet", base.sessionID, base.streamID, 1}));
    EXPECT_THROW(DisplayStreamBinaryHeartbeatMetadata::fromJson(platform::parseJsonObject(
                     R"({"type":"display.stream.heartbeat","session_id":"s","stream_id":"t"})")),
                 platform::JsonReadError);
}

TEST(DisplayStreamPacketFactory, BuildsAValidPacketOrTheFirstBrokenRule) {
    using E = DisplayStreamContractError;
    const auto make = [](const EncodedH264AnnexBFrame& frame, std::int64_t offset) {
        return DisplayStreamPacketFactory::make("session-1", "stream-1", 4, frame, offset);
    };
    const auto failure = [&](const EncodedH264AnnexBFrame& frame, std::int64_t offset) -> std::optional<E> {
        try {
            make(frame, offset);
            return std::nullopt;
        } catch (const E& e) {
            return e;
        }
    };
    const DisplayStreamPacket packet = make(sampleFrame(true, -5), 5);
    EXPECT_EQ(packet.timestampNs, 0);
    EXPECT_EQ(packet.sequence, 4u);
    EXPECT_EQ(packet.sha256, hexEncodeLower(platform::sha256(idrPayload())));
    EXPECT_NO_THROW(DisplayStreamContractCore::validate(packet)) << "what is built passes the full check";
    EXPECT_EQ(failure(sampleFrame(true, -5), 4), E::invalidTimestamp(-1));
    EXPECT_EQ(failure(sampleFrame(true, std::numeric_limits<std::int64_t>::max()), 1),
              E::invalidTimestamp(std::numeric_limits<std::int64_t>::min()));
    EXPECT_EQ(failure(sampleFrame(true, 0, idrPayload(1'048'577)), 0), E::invalidByteLength(1'048'577));
    EXPECT_FALSE(failure(sampleFrame(true, 0, idrPayload(1'048'576)), 0));
    EXPECT_EQ(failure(sampleFrame(true, 0, Bytes{}), 0), E::invalidByteLength(0));
    EXPECT_EQ(failure(sampleFrame(true, 0, Bytes{1, 2, 3, 4, 5}), 0), E::missingAnnexBStartCode());
    auto still = sampleFrame(false);
    still.durationNs = 0;
    EXPECT_EQ(failure(still, 0), E::invalidDuration(0));
}

TEST(DisplayStreamTcpTransportError, Descriptions) {
    using T = DisplayStreamTcpTransportError;
    EXPECT_EQ(T::invalidBinaryFrame("bad frame").description(), "bad frame");
    EXPECT_EQ(T::invalidFrameOrder("out of order").description(), "out of order");
    EXPECT_EQ(T::unexpectedType("display.frame").description(),
              "Unexpected display.stream TCP frame type: display.frame.");
    EXPECT_EQ(T::incompleteSequence().description(),
              "display.stream TCP transport requires start, at least one packet, and stop.");
    EXPECT_NE(T::invalidBinaryFrame("x"), T::invalidFrameOrder("x"));
}

} // namespace
} // namespace display_stream_binary_frame_tests
} // namespace quandrel

#include "Platform/Json/Json.hpp"
#include "Core/Display/DisplayStreamContractCore.hpp"
#include "CoreTests/Display/DisplayStreamTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace quandrel {
namespace display_stream_contract_tests {
namespace {

using testing::idrPayload;
using testing::sampleCursor;
using testing::samplePacket;
using testing::sampleStart;
using testing::sampleStop;
using E = DisplayStreamContractError;

// The error a validation throws, or none.
template <class Record> std::optional<E> failure(const Record& record) {
    try {
        DisplayStreamContractCore::validate(record);
        return std::nullopt;
    } catch (const E& error) {
        return error;
    }
}

template <class Record> struct Case {
    const char* name;
    std::function<void(Record&)> change;
    std::optional<std::string> description; // absent: passes
};

template <class Record> void runTable(const Record& base, const std::vector<Case<Record>>& cases) {
    for (const auto& c : cases) {
        Record record = base;
        c.change(record);
        const auto error = failure(record);
        if (!c.description) {
            EXPECT_FALSE(error) << c.name << ": " << error->what();
        } else {
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->what(), *c.description) << c.name;
        }
    }
}

TEST(DisplayStreamContract, StartRules) {
    runTable<DisplayStreamStart>(
        sampleStart(),
        {
            {"valid", [](auto&) {}, std::nullopt},
            {"fps 120", [](auto& s) { s.fpsTarget = 120; }, std::nullopt},
            {"fps 121", [](auto& s) { s.fpsTarget = 121; }, "fps_target must be 1...120, got 121."},
            {"fps 0", [](auto& s) { s.fpsTarget = 0; }, "fps_target must be 1...120, got 0."},
            {"session of spaces", [](auto& s) { s.sessionId = "   "; }, "session_id must not be empty."},
            {"stream of line breaks", [](auto& s) { s.streamId = "\n\r\t"; }, "stream_id must not be empty."},
            {"width and height 0",
             [](auto& s) {
                 s.width = 0;
                 s.height = 0;
             },
             "width must be positive, got 0."},
            {"height -1", [](auto& s) { s.height = -1; }, "height must be positive, got -1."},
            {"codec", [](auto& s) { s.codec = "video/hevc"; },
             "Unsupported display.stream codec: video/hevc."},
            {"timescale", [](auto& s) { s.timescale = 0; }, "timescale must be positive, got 0."},
            {"json transport", [](auto& s) { s.transport = "tcp.length-prefixed-json"; }, std::nullopt},
            {"transport", [](auto& s) { s.transport = "udp"; }, "Unsupported display.stream transport: udp."},
            {"fallback", [](auto& s) { s.fallbackMessageType = "x"; },
             "Unsupported display.stream fallback message type: x."},
            {"started", [](auto& s) { s.startedAtNs = -1; }, "timestamp must be non-negative, got -1."},
            {"cursor mode", [](auto& s) { s.cursorMode = "metadata_v1"; }, std::nullopt},
            {"cursor mode v2", [](auto& s) { s.cursorMode = "metadata_v2"; },
             "Unsupported display.stream cursor mode: metadata_v2."},
            {"type hides the rest",
             [](auto& s) {
                 s.type = "display.stream.stop";
                 s.fpsTarget = 0;
             },
             "Unsupported display.stream message type: display.stream.stop."},
        });
    const auto error = failure([] {
        auto s = sampleStart();
        s.width = 0;
        s.height = 0;
        return s;
    }());
    EXPECT_EQ(*error, E::invalidDimension("width", 0));
}

TEST(DisplayStreamContract, PacketRules) {
    const Bytes payload = idrPayload();
    runTable<DisplayStreamPacket>(
        samplePacket(),
        {
            {"valid", [](auto&) {}, std::nullopt},
            {"upper-case digest",
             [](auto& p) {
                 for (char& c : p.sha256) {
                     c = char(std::toupper(static_cast<unsigned char>(c)));
                 }
             },
             std::nullopt},
            {"timestamp", [](auto& p) { p.timestampNs = -5; }, "timestamp must be non-negative, got -5."},
            {"duration", [](auto& p) { p.durationNs = 0; }, "duration_ns must be positive, got 0."},
            {"length 1048577", [](auto& p) { p.byteLength = 1'048'577; },
             "byte_length must be 1...1048576, got 1048577."},
            {"length 1048576 passes the length rule", [](auto& p) { p.byteLength = 1'048'576; },
             "byte_length must match decoded payload size: expected 1048576, got 9."},
            {"digest short", [](auto& p) { p.sha256 = "abc"; }, "sha256 must be 64 hex characters, got abc."},
            {"digest not hex", [](auto& p) { p.sha256 = std::string(64, 'g'); },
             "sha256 must be 64 hex characters, got " + std::string(64, 'g') + "."},
            {"base64 with a line break", [](auto& p) { p.payloadBase64 += "\n"; },
             "payload_base64 must be valid base64."},
            {"one byte longer", [](auto& p) { p.payloadBase64 = platform::base64Encode(idrPayload(10)); },
             "byte_length must match decoded payload size: expected 9, got 10."},
            {"empty payload", [](auto& p) { p.payloadBase64 = ""; },
             "byte_length must match decoded payload size: expected 9, got 0."},
            {"00 00 02",
             [](auto& p) {
                 const Bytes bad{0, 0, 2, 0x65, 1, 2, 3, 4, 5};
                 p = samplePacket(1, bad);
             },
             "payload must start with an Annex-B start code."},
            {"three-byte start code",
             [](auto& p) {
                 p = samplePacket(1, Bytes{0, 0, 1, 0x65});
             },
             std::nullopt},
            {"exactly 00 00 01",
             [](auto& p) {
                 p = samplePacket(1, Bytes{0, 0, 1});
             },
             "payload must start with an Annex-B start code."},
            {"digest of other bytes", [&](auto& p) { p.sha256 = std::string(64, '0'); },
             "sha256 must match decoded payload."},
        });
}

TEST(DisplayStreamContract, StopRules) {
    runTable<DisplayStreamStop>(
        sampleStop(),
        {
            {"valid", [](auto&) {}, std::nullopt},
            {"every known reason",
             [](auto& s) {
                 for (auto reason : DisplayStreamContractCore::knownStopReasons) {
                     s.reason = reason;
                     DisplayStreamContractCore::validate(s);
                 }
             },
             std::nullopt},
            {"reason", [](auto& s) { s.reason = "User_stop"; },
             "Unsupported display.stream stop reason: User_stop."},
            {"stopped", [](auto& s) { s.stoppedAtNs = -2; }, "timestamp must be non-negative, got -2."},
        });
}

TEST(DisplayStreamContract, CursorRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    runTable<DisplayStreamCursor>(
        sampleCursor(),
        {
            {"valid", [](auto&) {}, std::nullopt},
            {"x 1.0 and -0.0",
             [](auto& c) {
                 c.normalizedX = 1.0;
                 c.normalizedY = -0.0;
             },
             std::nullopt},
            {"x 1.0000001", [](auto& c) { c.normalizedX = 1.0000001; },
             "normalized_x must be finite and normalized to 0...1, got 1.0000001."},
            {"x nan", [=](auto& c) { c.normalizedX = nan; },
             "normalized_x must be finite and normalized to 0...1, got nan."},
            {"hotspot y inf", [](auto& c) { c.hotspotY = INFINITY; },
             "hotspot_y must be finite and normalized to 0...1, got inf."},
            {"appearance", [](auto& c) { c.appearanceId = " "; }, "appearance_id must not be empty."},
            {"sequence 0", [](auto& c) { c.sequence = 0; },
             "display.stream cursor sequence must be contiguous and one-based; got 0."},
            {"0 x 16", [](auto& c) { c.imageWidthPoints = 0; },
             "cursor image point dimensions must be positive and finite, got 0.0x16.0."},
            {"kind", [](auto& c) { c.kind = "Image"; }, "Unsupported display.stream cursor kind: Image."},
            {"image of 131072 bytes",
             [](auto& c) { c.imagePngBase64 = platform::base64Encode(Bytes(131'072, 7)); }, std::nullopt},
            {"image of 131073 bytes",
             [](auto& c) { c.imagePngBase64 = platform::base64Encode(Bytes(131'073, 7)); },
             "cursor image_png_base64 must be a bounded PNG payload or omitted for a fallback cursor."},
            {"empty image", [](auto& c) { c.imagePngBase64 = ""; },
             "cursor image_png_base64 must be a bounded PNG payload or omitted for a fallback cursor."},
            {"image without bytes", [](auto& c) { c.imagePngBase64.reset(); }, std::nullopt},
            {"fallback with image", [](auto& c) { c.kind = "arrow_fallback"; },
             "cursor image_png_base64 must be a bounded PNG payload or omitted for a fallback cursor."},
            {"fallback without image",
             [](auto& c) {
                 c.kind = "arrow_fallback";
                 c.imagePngBase64.reset();
             },
             std::nullopt},
        });
    auto cursor = sampleCursor();
    cursor.normalizedX = 1.0000001;
    EXPECT_EQ(*failure(cursor), E::invalidCursorCoordinate("normalized_x", 1.0000001));
}

TEST(DisplayStreamContract, WholeStreamOrderAndIdentity) {
    const auto start = sampleStart();
    const auto stop = sampleStop();
    const auto check = [&](std::vector<DisplayStreamPacket> packets,
                           const DisplayStreamStop& s) -> std::optional<E> {
        try {
            DisplayStreamContractCore::validateSequence(start, packets, s);
            return std::nullopt;
        } catch (const E& e) {
            return e;
        }
    };
    EXPECT_FALSE(check({samplePacket(1), samplePacket(2)}, stop));
    EXPECT_EQ(check({}, stop), E::emptyPacketSequence());
    EXPECT_EQ(check({samplePacket(1), samplePacket(3)}, stop), E::nonContiguousSequence(3));
    EXPECT_EQ(check({samplePacket(0)}, stop), E::nonContiguousSequence(0));
    auto foreign = samplePacket(5);
    foreign.streamId = "other";
    EXPECT_EQ(check({samplePacket(1), foreign}, stop),
              E::streamIdentityMismatch()); // identity before sequence
    auto otherStop = stop;
    otherStop.streamId = "other";
    EXPECT_EQ(check({samplePacket(1), samplePacket(2)}, otherStop), E::streamIdentityMismatch());
    EXPECT_EQ(E::nonContiguousSequence(3).description(),
              "display.stream packet sequence must be contiguous and one-based; got 3.");
}

TEST(DisplayStreamContract, ParseDecodesThenValidates) {
    const std::string text = platform::writeJson(samplePacket().toJson());
    EXPECT_EQ(DisplayStreamContractCore::parsePacket(bytesOf(text)), samplePacket());
    EXPECT_EQ(DisplayStreamContractCore::parseStart(bytesOf(platform::writeJson(sampleStart().toJson()))),
              sampleStart());
    EXPECT_EQ(DisplayStreamContractCore::parseStop(bytesOf(platform::writeJson(sampleStop().toJson()))),
              sampleStop());
    EXPECT_EQ(DisplayStreamContractCore::parseCursor(bytesOf(platform::writeJson(sampleCursor().toJson()))),
              sampleCursor());
    EXPECT_THROW(DisplayStreamContractCore::parseStart(bytesOf(R"({"type":"display.stream.start"})")),
                 platform::JsonReadError);
    EXPECT_THROW(DisplayStreamContractCore::parseStart(bytesOf("[1]")), platform::JsonReadError);
    auto stop = sampleStop();
    stop.reason = "later";
    EXPECT_THROW(DisplayStreamContractCore::parseStop(bytesOf(platform::writeJson(stop.toJson()))), E);
}

} // namespace
} // namespace display_stream_contract_tests
} // namespace quandrel

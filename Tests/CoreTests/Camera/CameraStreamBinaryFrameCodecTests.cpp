#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamBinaryFrameCodec.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace quandrel {
namespace camera_stream_binary_frame_codec_tests {
namespace {

using testing::thrownError;
using Receiver = CameraStreamBinaryReceiverError;
using Sender = CameraStreamBinaryTcpSenderError;

const CameraStreamBinaryFrameCodec codec;
const CameraStreamBinaryFrameDecoder decoder;

// One framed camera frame from its parts.
Bytes rawFrame(std::uint8_t kind, std::uint32_t declaredMetadataLength, const std::string& metadata,
               const Bytes& raw = {}) {
    Bytes payload{kind, std::uint8_t(declaredMetadataLength >> 24),
                  std::uint8_t(declaredMetadataLength >> 16), std::uint8_t(declaredMetadataLength >> 8),
                  std::uint8_t(declaredMetadataLength)};
    payload.insert(payload.end(), metadata.begin(), metadata.end());
    payload.insert(payload.end(), raw.begin(), raw.end());
    return FrameCodec().encodePayload(payload);
}

std::optional<std::string> envelopeError(ByteView frame) {
    const auto error = thrownError<Receiver>([&] { (void)decoder.decode(frame); });
    if (!error) {
        return std::nullopt;
    }
    EXPECT_EQ(error->kind, Receiver::Case::invalidEnvelope);
    return error->message;
}

std::uint32_t lengthField(const Bytes& frame) {
    return (std::uint32_t(frame[0]) << 24) | (std::uint32_t(frame[1]) << 16) |
           (std::uint32_t(frame[2]) << 8) | frame[3];
}

// A stop whose encoded metadata is exactly `size` bytes, padded in its request id.
CameraStreamStop stopOfMetadataSize(std::size_t size) {
    auto stop = testing::streamStop();
    const std::size_t base = platform::writeJson(stop.toJson()).size();
    stop.requestId += std::string(size - base, 'r');
    return stop;
}

TEST(CameraStreamBinaryFrames, EveryMessageRoundTripsThroughTheFraming) {
    const Bytes payload = testing::annexBPayload(40);
    auto packet = testing::streamPacket(1, payload);
    packet.contentRect = CameraContentRect{0, 0, 1280, 720, 90};
    const Bytes start = codec.encodeStart(testing::streamStart());
    EXPECT_EQ(start[4], 1);
    EXPECT_EQ(lengthField(start), start.size() - 4);
    EXPECT_EQ(decoder.decode(start), CameraStreamBinaryDecodedFrame(testing::streamStart()));
    EXPECT_EQ(decoder.decode(codec.encodePacket(packet, payload)),
              CameraStreamBinaryDecodedFrame(CameraStreamBinaryPacketFrame{packet, payload}));
    EXPECT_EQ(codec.encodeStop(testing::streamStop())[4], 3);
    EXPECT_EQ(decoder.decode(codec.encodeStop(testing::streamStop())),
              CameraStreamBinaryDecodedFrame(testing::streamStop()));
    EXPECT_EQ(codec.encodeHeartbeat(testing::streamHeartbeat(2))[4], 4);
    EXPECT_EQ(decoder.decode(codec.encodeHeartbeat(testing::streamHeartbeat(2))),
              CameraStreamBinaryDecodedFrame(testing::streamHeartbeat(2)));
}

TEST(CameraStreamBinaryFrames, DecoderChecksTheEnvelopeInOrder) {
    const std::string stop = platform::writeJson(testing::streamStop().toJson());
    const auto n = static_cast<std::uint32_t>(stop.size());
    struct Case {
        const char* name;
        Bytes frame;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {"4-byte payload", FrameCodec().encodePayload(Bytes{3, 0, 0, 0}),
         "camera frame is shorter than its typed header"},
        {"5-byte payload", rawFrame(3, 0, ""), "camera metadata length is outside its envelope"},
        {"length past the end", rawFrame(3, n + 1, stop), "camera metadata length is outside its envelope"},
        {"length 16,385", rawFrame(3, 16'385, std::string(16'385, ' ')),
         "camera metadata length is outside its envelope"},
        {"kind 0", rawFrame(0, n, stop), "unknown camera frame kind"},
        {"kind 5", rawFrame(5, n, stop), "unknown camera frame kind"},
        {"kind 5 with a bad length", rawFrame(5, n + 9, stop),
         "camera metadata length is outside its envelope"},
        {"start with a raw byte and broken JSON", rawFrame(1, 1, "{", {0}),
         "camera start must not carry raw pixels"},
        {"stop with a raw byte and broken JSON", rawFrame(3, 1, "{", {0}),
         "camera stop must not carry raw pixels"},
        {"heartbeat with a raw byte and broken JSON", rawFrame(4, 1, "{", {0}),
         "camera heartbeat must not carry raw pixels"},
        {"stop", rawFrame(3, n, stop), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(envelopeError(c.frame), c.message) << c.name;
    }
}

TEST(CameraStreamBinaryFrames, OuterFramingAndMessageErrorsPassThrough) {
    Bytes frame = codec.encodeStop(testing::streamStop());
    frame.push_back(0);
    EXPECT_EQ(thrownError<FrameError>([&] { (void)decoder.decode(frame); }),
              FrameError::trailingBytes(1));

    const std::string broken = "{\"type\":";
    EXPECT_EQ(thrownError<platform::JsonReadError>([&] {
                  (void)decoder.decode(rawFrame(3, std::uint32_t(broken.size()), broken));
              })->kind,
              platform::JsonReadError::Case::invalidJson);

    const std::string refused = platform::writeJson(testing::streamStop("stopped").toJson());
    EXPECT_EQ(thrownError<CameraProtocolError>(
                  [&] { (void)decoder.decode(rawFrame(3, std::uint32_t(refused.size()), refused)); }),
              CameraProtocolError::invalidLifecycle());
}

TEST(CameraStreamBinaryFrames, MetadataOf16384BytesPassesBothSidesAndOneMoreNeither) {
    const Bytes frame = codec.encodeStop(stopOfMetadataSize(16'384));
    EXPECT_EQ(lengthField(frame), 5u + 16'384u);
    EXPECT_TRUE(std::holds_alternative<CameraStreamStop>(decoder.decode(frame)));

    EXPECT_EQ(thrownError<Sender>([&] { (void)codec.encodeStop(stopOfMetadataSize(16'385)); }),
              Sender::invalidBinaryFrame("metadata exceeds its bounded envelope"));
    const std::string json = platform::writeJson(stopOfMetadataSize(16'385).toJson());
    EXPECT_EQ(envelopeError(rawFrame(3, 16'385, json)), "camera metadata length is outside its envelope");
}

TEST(CameraStreamBinaryFrames, LargestPacketFrameIs1016389Bytes) {
    Bytes payload = testing::annexBPayload(1'000'000);
    auto packet = testing::streamPacket(1, payload);
    const std::size_t base = platform::writeJson(packet.toJson()).size();
    packet.requestId += std::string(16'384 - base, 'r');
    const Bytes frame = codec.encodePacket(packet, payload);
    EXPECT_EQ(lengthField(frame), 1'016'389u);
    const auto decoded = std::get<CameraStreamBinaryPacketFrame>(decoder.decode(frame));
    EXPECT_EQ(decoded.payload, payload);
}

TEST(CameraStreamBinaryFrames, PacketPayloadMustMatchItsMetadataOnBothSides) {
    const Bytes payload = testing::annexBPayload(20);
    struct Case {
        const char* name;
        CameraStreamPacket packet;
        Bytes payload;
        std::optional<std::string> senderMessage; // nullopt = accepted by both
    };
    auto upper = testing::streamPacket(1, payload);
    for (char& c : upper.sha256) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const Bytes noStartCode = {0, 0, 2, 0x65, 1};
    const Case cases[] = {
        {"upper-case digest", upper, payload, std::nullopt},
        {"short length", testing::streamPacket(1, Bytes(payload.begin(), payload.end() - 1)), payload,
         "packet byte_length does not match the raw payload"},
        {"other digest",
         [&] {
             auto p = testing::streamPacket(1, payload);
             p.sha256 = FileTransferChunkValidator::sha256Hex(testing::annexBPayload(21)).substr(0, 64);
             return p;
         }(),
         payload, "packet sha256 does not match the raw payload"},
        {"no start code", testing::streamPacket(1, noStartCode), noStartCode,
         "packet payload does not start with an Annex-B start code"},
    };
    for (const Case& c : cases) {
        const auto sent = thrownError<Sender>([&] { (void)codec.encodePacket(c.packet, c.payload); });
        if (!c.senderMessage) {
            EXPECT_FALSE(sent) << c.name;
        } else {
            EXPECT_EQ(sent, Sender::invalidBinaryFrame(*c.senderMessage)) << c.name;
            EXPECT_EQ(std::string(sent->what()), "Invalid camera.stream binary frame: " + *c.senderMessage);
        }
        // What a sender could not build, a peer can still send: the decoder refuses it too.
        const std::string json = platform::writeJson(c.packet.toJson());
        const Bytes frame = rawFrame(2, std::uint32_t(json.size()), json, c.payload);
        EXPECT_EQ(envelopeError(frame), c.senderMessage ? std::optional<std::string>(
                                                              "camera packet payload does not match metadata")
                                                        : std::nullopt)
            << c.name;
    }
}

TEST(CameraStreamBinaryFrames, AnnexBStartCodeTest) {
    struct Case {
        Bytes bytes;
        bool starts;
    };
    for (const Case& c : {Case{{0, 0, 1}, true}, Case{{0, 0, 0, 1}, true}, Case{{0, 0, 1, 0x65}, true},
                          Case{{0, 0, 2}, false}, Case{{0, 1}, false}, Case{{0, 0, 0, 0, 1}, false},
                          Case{{0, 0, 0}, false}, Case{{}, false}}) {
        EXPECT_EQ(startsWithAnnexBStartCode(c.bytes), c.starts) << c.bytes.size();
    }
}

TEST(CameraStreamPacketFactory, CopiesTheStreamAndKeepsOnlyAFittingRectangle) {
    EncodedH264AnnexBFrame frame;
    frame.payload = testing::annexBPayload(30);
    frame.presentationTimestampNs = 66'666'666;
    frame.durationNs = 33'333'333;
    frame.isKeyframe = true;
    frame.contentRect = CameraContentRect{0, 0, 1280, 720, 90};
    const auto start = testing::streamStart();
    const auto packet = CameraStreamPacketFactory::make(start, 7, frame);
    auto expected = testing::streamPacket(7, frame.payload);
    expected.timestampNs = 66'666'666;
    expected.isKeyframe = true;
    expected.contentRect = frame.contentRect;
    EXPECT_EQ(packet, expected);

    frame.contentRect = CameraContentRect{0, 0, 1281, 720, std::nullopt}; // wider than the start's picture
    EXPECT_EQ(CameraStreamPacketFactory::make(start, 7, frame).contentRect, std::nullopt);

    frame.payload.clear();
    EXPECT_EQ(
        thrownError<CameraProtocolError>([&] { (void)CameraStreamPacketFactory::make(start, 7, frame); }),
        CameraProtocolError::unsupportedMedia());
    frame.payload = testing::annexBPayload(1'000'001);
    EXPECT_EQ(
        thrownError<CameraProtocolError>([&] { (void)CameraStreamPacketFactory::make(start, 7, frame); }),
        CameraProtocolError::unsupportedMedia());
}

TEST(CameraStreamCounters, StopAtTheLargestValue) {
    constexpr auto max = ~std::uint64_t(0);
    EXPECT_EQ(cameraStreamSaturatingAdd(max - 1, 1), max);
    EXPECT_EQ(cameraStreamSaturatingAdd(max - 1, 2), max);
    EXPECT_EQ(cameraStreamSaturatingAdd(max, max), max);
    EXPECT_EQ(cameraStreamSaturatingAdd(2, 3), 5u);
}

} // namespace
} // namespace camera_stream_binary_frame_codec_tests
} // namespace quandrel

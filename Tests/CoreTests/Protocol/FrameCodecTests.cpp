#include "Core/Protocol/FrameTransport.hpp"

#include <gtest/gtest.h>

namespace file_transfer_frame_codec_tests {
namespace {

using quandrel::Bytes;
using quandrel::FrameCodec;
using quandrel::FrameError;

namespace {

template <class F> FrameError errorOf(F&& f) {
    try {
        f();
    } catch (const FrameError& e) {
        return e;
    }
    ADD_FAILURE() << "no FrameError";
    return FrameError::missingLoopbackResult();
}

} // namespace

TEST(FrameCodec, FramesWithinTheInclusiveBound) {
    FrameCodec codec;
    EXPECT_EQ(codec.encodePayload(Bytes{0xAB}), (Bytes{0, 0, 0, 1, 0xAB}));
    const Bytes largest(1'048'576, 7);
    const Bytes frame = codec.encodePayload(largest);
    EXPECT_EQ(frame.size(), 1'048'580u);
    EXPECT_EQ((Bytes(frame.begin(), frame.begin() + 4)), (Bytes{0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(codec.decodePayload(frame), largest);
}

TEST(FrameCodec, RefusesEmptyAndOversizedPayloadsWithExactText) {
    FrameCodec codec;
    const auto over = errorOf([&] { codec.encodePayload(Bytes(1'048'577)); });
    EXPECT_EQ(over, FrameError::invalidLength(1'048'577));
    EXPECT_STREQ(over.what(), "Frame payload length must be 1...1048576, got 1048577.");
    EXPECT_EQ(errorOf([&] { codec.encodePayload(Bytes{}); }), FrameError::invalidLength(0));
    EXPECT_STREQ(FrameError::invalidLength(2'000'000).what(),
                 "Frame payload length must be 1...1048576, got 2000000.");
}

TEST(FrameCodec, HeaderLengthTable) {
    FrameCodec codec;
    EXPECT_EQ(codec.payloadLength(Bytes{0x00, 0x10, 0x00, 0x00}), 1'048'576);
    EXPECT_EQ(errorOf([&] { codec.payloadLength(Bytes{0x00, 0x10, 0x00, 0x01}); }),
              FrameError::invalidLength(1'048'577));
    EXPECT_EQ(errorOf([&] { codec.payloadLength(Bytes{0, 0, 0, 0}); }), FrameError::invalidLength(0));
    EXPECT_EQ(errorOf([&] { codec.payloadLength(Bytes{0, 0, 0, 1, 0}); }), FrameError::truncatedHeader());
    EXPECT_EQ(errorOf([&] { codec.payloadLength(Bytes{0, 0, 1}); }), FrameError::truncatedHeader());
}

TEST(FrameCodec, DecodeChecksInOrder) {
    FrameCodec codec;
    EXPECT_EQ(errorOf([&] { codec.decodePayload(Bytes{0, 0, 0}); }), FrameError::truncatedHeader());
    const auto truncated = errorOf([&] { codec.decodePayload(Bytes{0, 0, 0, 5, 1, 2, 3}); });
    EXPECT_EQ(truncated, FrameError::truncatedPayload(5, 3));
    EXPECT_STREQ(truncated.what(), "Frame payload is incomplete: expected 5, got 3.");
    const auto trailing = errorOf([&] { codec.decodePayload(Bytes{0, 0, 0, 5, 1, 2, 3, 4, 5, 6, 7}); });
    EXPECT_EQ(trailing, FrameError::trailingBytes(2));
    EXPECT_STREQ(trailing.what(), "Frame contains 2 trailing bytes.");
}

TEST(FrameCodec, EncodesJsonInWireStyle) {
    FrameCodec codec;
    quandrel::platform::Json value;
    value["type"] = "a/b";
    value["n"] = 1;
    const Bytes frame = codec.encodeJSON(value);
    EXPECT_EQ(quandrel::stringOf(codec.decodePayload(frame)), R"({"type":"a\/b","n":1})");
}

TEST(FrameError, DescriptionsAndEquality) {
    EXPECT_STREQ(FrameError::timeout(5).what(), "Timed out after 5.0 seconds waiting for TCP loopback.");
    EXPECT_STREQ(FrameError::invalidHost(" x ").what(), "Host must be an IPv4 address or localhost:  x ");
    EXPECT_EQ(std::string(FrameError::posix("connect", ECONNREFUSED).what()),
              std::string("connect failed: ") + std::strerror(ECONNREFUSED));
    EXPECT_STREQ(FrameError::missingLoopbackResult().what(), "TCP loopback finished without a result.");
    EXPECT_NE(FrameError::posix("send", EPIPE), FrameError::posix("recv", EPIPE));
    EXPECT_NE(FrameError::truncatedPayload(5, 3), FrameError::truncatedPayload(5, 4));
}

} // namespace
} // namespace file_transfer_frame_codec_tests

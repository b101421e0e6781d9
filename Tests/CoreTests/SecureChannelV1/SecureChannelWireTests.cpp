#include "Core/SecureChannelV1/SecureChannelV1Wire.hpp"
#include "SecureChannelTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace secure_channel_wire_tests {
namespace {

using namespace quandrel;
using quandrel::testing::hex;
namespace Canonical = SecureChannelV1Canonical;

TEST(SecureChannelWire, LaneIdsAndDirectionsAreExact) {
    EXPECT_EQ(SecureChannelV1::laneId("handshake"), 0);
    EXPECT_EQ(SecureChannelV1::laneId("control"), 1);
    EXPECT_EQ(SecureChannelV1::laneId("screen"), 2);
    EXPECT_EQ(SecureChannelV1::laneId("camera"), 3);
    for (const char* other : {"Control", "control ", "", "lanes"}) {
        EXPECT_FALSE(SecureChannelV1::laneId(other).has_value()) << other;
    }
    EXPECT_EQ(secureChannelV1DirectionFromRawValue(1), SecureChannelV1Direction::clientToHost);
    EXPECT_EQ(secureChannelV1DirectionFromRawValue(2), SecureChannelV1Direction::hostToClient);
    for (const int raw : {0, 3, 255}) {
        EXPECT_FALSE(secureChannelV1DirectionFromRawValue(static_cast<std::uint8_t>(raw)).has_value());
    }
}

TEST(SecureChannelWire, LabelsAreDistinctAscii) {
    const std::string_view labels[] = {
        SecureChannelV1Labels::hello,           SecureChannelV1Labels::accept,
        SecureChannelV1Labels::reveal,          SecureChannelV1Labels::hostSignature,
        SecureChannelV1Labels::clientSignature, SecureChannelV1Labels::clientToHostKey,
        SecureChannelV1Labels::hostToClientKey};
    std::set<std::string_view> distinct(std::begin(labels), std::end(labels));
    EXPECT_EQ(distinct.size(), std::size(labels));
    for (const auto label : labels) {
        for (const char c : label) {
            EXPECT_TRUE(c > 0x20 && c < 0x7F) << label;
        }
    }
}

TEST(SecureChannelWire, FieldAndListFollowTheLayout) {
    EXPECT_EQ(Canonical::field(bytesOf("abc")), hex("00000003616263"));
    EXPECT_EQ(Canonical::field({}), hex("00000000"));
    EXPECT_EQ(Canonical::list({}), hex("00000000"));
    const auto controlScreen = Canonical::list({"control", "screen"});
    EXPECT_EQ(controlScreen, hex("00000002 00000007 636f6e74726f6c 00000006 73637265656e"));
    EXPECT_EQ(controlScreen.size(), 25u);
    EXPECT_NE(Canonical::list({"screen", "control"}), controlScreen);
    EXPECT_EQ(Canonical::list({"a", "a"}), hex("00000002 0000000161 0000000161"));
}

TEST(SecureChannelWire, HelloAndKeyedEncodingsAreByteExact) {
    const SecureChannelV1Hello hello{1, "s1", Bytes(32, 0xAA)};
    Bytes expectedHello = Canonical::field(bytesOf(SecureChannelV1Labels::hello));
    for (const auto& part : {hex("0000000131"), hex("000000027331"), Canonical::field(Bytes(32, 0xAA))}) {
        expectedHello.insert(expectedHello.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Canonical::hello(hello), expectedHello);
    EXPECT_EQ(Canonical::hello({-12, "", {}}), [] {
        Bytes b = Canonical::field(bytesOf(SecureChannelV1Labels::hello));
        for (const auto& part : {hex("000000032d3132"), hex("00000000"), hex("00000000")}) {
            b.insert(b.end(), part.begin(), part.end());
        }
        return b;
    }());

    SecureChannelV1Keyed accept{SecureChannelV1KeyedKind::accept,
                                1,
                                std::string(SecureChannelV1::algorithm),
                                "s1",
                                "dev",
                                "host",
                                Bytes(65, 1),
                                Bytes(16, 2),
                                Bytes(65, 3),
                                {"control", "screen"}};
    Bytes expected;
    for (const auto& part :
         {Canonical::field(bytesOf(SecureChannelV1Labels::accept)), Canonical::field(bytesOf("1")),
          Canonical::field(bytesOf(SecureChannelV1::algorithm)), Canonical::field(bytesOf("s1")),
          Canonical::field(bytesOf("dev")), Canonical::field(bytesOf("host")), Canonical::field(Bytes(65, 1)),
          Canonical::field(Bytes(16, 2)), Canonical::field(Bytes(65, 3)),
          Canonical::list({"control", "screen"})}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Canonical::keyed(accept), expected);

    // Only the label tells accept from reveal.
    auto reveal = accept;
    reveal.kind = SecureChannelV1KeyedKind::reveal;
    const auto acceptBytes = Canonical::keyed(accept);
    const auto revealBytes = Canonical::keyed(reveal);
    const auto labelField = 4 + SecureChannelV1Labels::accept.size();
    ASSERT_EQ(acceptBytes.size(), revealBytes.size());
    EXPECT_NE(Bytes(acceptBytes.begin(), acceptBytes.begin() + labelField),
              Bytes(revealBytes.begin(), revealBytes.begin() + labelField));
    EXPECT_EQ(Bytes(acceptBytes.begin() + labelField, acceptBytes.end()),
              Bytes(revealBytes.begin() + labelField, revealBytes.end()));
}

TEST(SecureChannelWire, AadAndNonceFollowTheLayout) {
    EXPECT_EQ(Canonical::aad("abc", "control", SecureChannelV1Direction::clientToHost, 5, 2),
              hex("01 00000003 616263 01 01 0000000000000005 00000002"));
    EXPECT_EQ(Canonical::aad("abc", "Control", SecureChannelV1Direction::hostToClient, 0, 0),
              hex("01 00000003 616263 ff 02 0000000000000000 00000000"));
    EXPECT_EQ(Canonical::aad("", "handshake", SecureChannelV1Direction::clientToHost, UINT64_MAX, 0xFFFFFFFF),
              hex("01 00000000 00 01 ffffffffffffffff ffffffff"));
    EXPECT_THROW(Canonical::aad("", "control", SecureChannelV1Direction::clientToHost, 0, 0x100000000ULL),
                 std::length_error);
    // Kept for a lane: made whole the first time, then written over for each record,
    // always the same bytes as made anew.
    Bytes kept;
    EXPECT_EQ(Canonical::aadInto(kept, "abc", "control", SecureChannelV1Direction::clientToHost, 5, 2),
              Canonical::aad("abc", "control", SecureChannelV1Direction::clientToHost, 5, 2));
    EXPECT_EQ(
        Canonical::aadInto(kept, "abc", "control", SecureChannelV1Direction::clientToHost, UINT64_MAX,
                           0xFFFFFFFF),
        Canonical::aad("abc", "control", SecureChannelV1Direction::clientToHost, UINT64_MAX, 0xFFFFFFFF));
    EXPECT_THROW(
        Canonical::aadInto(kept, "abc", "control", SecureChannelV1Direction::clientToHost, 0, 0x100000000ULL),
        std::length_error);

    const auto n = Canonical::nonce(SecureChannelV1Direction::hostToClient, 258);
    EXPECT_EQ(Bytes(n.begin(), n.end()), hex("000000020000000000000102"));
    const auto c0 = Canonical::nonce(SecureChannelV1Direction::clientToHost, 0);
    const auto h0 = Canonical::nonce(SecureChannelV1Direction::hostToClient, 0);
    EXPECT_EQ(Bytes(c0.begin(), c0.end()), hex("000000010000000000000000"));
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(c0[i] == h0[i], i != 3) << i;
    }
}

} // namespace
} // namespace secure_channel_wire_tests

#include "Core/SecureChannelV1/SecureChannelV1Error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace secure_channel_error_tests {
namespace {

using namespace quandrel;

TEST(SecureChannelErrorKind, RawValuesAndWireCodesRoundTrip) {
    const auto& all = SecureChannelV1ErrorKinds::allCases;
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front(), SecureChannelV1ErrorKind::malformed);
    EXPECT_EQ(all.back(), SecureChannelV1ErrorKind::frameTooLarge);
    std::set<std::string_view> codes;
    for (const auto kind : all) {
        EXPECT_EQ(parseSecureChannelV1ErrorKind(toString(kind)), kind);
        EXPECT_EQ(wireCode(kind).substr(0, 6), "QV_SC_");
        codes.insert(wireCode(kind));
    }
    EXPECT_EQ(codes.size(), 15u);
    EXPECT_EQ(toString(SecureChannelV1ErrorKind::frameTooLarge), "frameTooLarge");
    EXPECT_EQ(wireCode(SecureChannelV1ErrorKind::frameTooLarge), "QV_SC_FRAME_TOO_LARGE");
    EXPECT_EQ(wireCode(SecureChannelV1ErrorKind::algorithmUnsupported), "QV_SC_ALGORITHM_UNSUPPORTED");
    for (const char* other : {"FrameTooLarge", "QV_SC_FRAME_TOO_LARGE", "", " malformed"}) {
        EXPECT_FALSE(parseSecureChannelV1ErrorKind(other).has_value()) << other;
    }
}

TEST(SecureChannelFailure, DescribesItselfByCodeAndComparesKindAndMessage) {
    const SecureChannelV1Failure failure(SecureChannelV1ErrorKind::sequence, "The frame is out of sequence.");
    EXPECT_STREQ(failure.what(), "QV_SC_SEQUENCE: The frame is out of sequence.");
    EXPECT_EQ(failure.wireCode(), "QV_SC_SEQUENCE");
    EXPECT_EQ(failure,
              SecureChannelV1Failure(SecureChannelV1ErrorKind::sequence, "The frame is out of sequence."));
    EXPECT_FALSE(failure == SecureChannelV1Failure(SecureChannelV1ErrorKind::sequence, "other"));
    EXPECT_FALSE(failure == SecureChannelV1Failure(SecureChannelV1ErrorKind::authFailed,
                                                   "The frame is out of sequence."));
}

TEST(SecureChannelUsageError, ComparesCaseAndPayload) {
    using E = SecureChannelV1UsageError;
    EXPECT_EQ(E::closed(), E::closed());
    EXPECT_EQ(E::laneNotNegotiated("control"), E::laneNotNegotiated("control"));
    EXPECT_FALSE(E::laneNotNegotiated("control") == E::laneNotNegotiated("screen"));
    EXPECT_FALSE(E::wrongState("x") == E::invalidOptions("x"));
    EXPECT_FALSE(E::closed() == E::sequenceExhausted());
    EXPECT_STREQ(E::wrongState("handshake is in state helloSent, expected new").what(),
                 "handshake is in state helloSent, expected new");
}

} // namespace
} // namespace secure_channel_error_tests

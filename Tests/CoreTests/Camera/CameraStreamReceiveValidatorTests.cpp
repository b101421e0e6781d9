#include "Core/Camera/CameraProtocolContract.hpp"
#include "Core/Camera/CameraStreamReceiveValidator.hpp"
#include "CoreTests/Camera/CameraTestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quandrel {
namespace camera_stream_receive_validator_tests {
namespace {

using testing::thrownError;
using Error = CameraStreamBinaryReceiverError;
using Frame = CameraStreamBinaryDecodedFrame;

std::optional<Error> refusal(CameraStreamReceiveValidator& validator, const Frame& frame) {
    const auto before = validator.snapshot();
    const auto error = thrownError<Error>([&] { (void)validator.accept(frame); });
    if (error) {
        EXPECT_EQ(validator.snapshot(), before); // a refusal changes nothing
    }
    return error;
}

template <class T> T with(T value, const std::function<void(T&)>& change) {
    change(value);
    return value;
}

TEST(CameraStreamReceiveValidator, AcceptsOneStreamInOrderAndCountsIt) {
    CameraStreamReceiveValidator validator(testing::streamStart());
    EXPECT_EQ(validator.snapshot(), (CameraStreamReceiveSnapshot{false, false, 0, 0, 0}));
    EXPECT_EQ(refusal(validator, testing::packetFrame(1)), Error::staleOwner());
    EXPECT_EQ(refusal(validator, testing::streamHeartbeat(0)), Error::staleOwner());
    EXPECT_EQ(refusal(validator, testing::streamStop()), Error::staleOwner());

    // Only the source's own start time may differ.
    EXPECT_EQ(refusal(validator,
                      with<CameraStreamStart>(testing::streamStart(), [](auto& s) { s.mediaPort = 48228; })),
              Error::staleOwner());
    EXPECT_EQ(
        refusal(validator, with<CameraStreamStart>(testing::streamStart(),
                                                   [](auto& s) { s.sourceKind = CameraSourceKind::camera; })),
        Error::staleOwner());
    validator.accept(with<CameraStreamStart>(testing::streamStart(), [](auto& s) { s.startedAtNs = 99; }));
    EXPECT_EQ(refusal(validator, testing::streamStart()), Error::unexpectedFrame());

    EXPECT_EQ(validator.accept(testing::streamHeartbeat(0)),
              (CameraStreamReceiveSnapshot{true, false, 0, 0, 0}));
    EXPECT_EQ(refusal(validator, testing::packetFrame(2)), Error::noncontiguousSequence(1, 2));
    for (std::uint64_t sequence = 1; sequence <= 5; ++sequence) {
        validator.accept(testing::packetFrame(sequence, testing::annexBPayload(10)));
    }
    EXPECT_EQ(validator.snapshot(), (CameraStreamReceiveSnapshot{true, false, 5, 1, 50}));
    EXPECT_EQ(refusal(validator, testing::packetFrame(5)), Error::noncontiguousSequence(6, 5));
    EXPECT_EQ(refusal(validator, testing::streamHeartbeat(4)), Error::staleHeartbeat(5, 4));
    validator.accept(testing::streamHeartbeat(5));

    auto otherStream = std::get<CameraStreamBinaryPacketFrame>(testing::packetFrame(6));
    otherStream.metadata.cameraStreamId = "camera-stream-2";
    EXPECT_EQ(refusal(validator, otherStream), Error::staleOwner());

    EXPECT_EQ(validator.accept(testing::streamStop()), (CameraStreamReceiveSnapshot{true, true, 5, 1, 50}));
    for (const Frame& late : {Frame(testing::streamStop()), Frame(testing::streamStart()),
                              testing::packetFrame(6), Frame(testing::streamHeartbeat(5))}) {
        EXPECT_EQ(refusal(validator, late), Error::terminal());
    }
}

TEST(CameraStreamReceiveValidator, StopRightAfterStartAndRefusedExpectation) {
    CameraStreamReceiveValidator validator(testing::streamStart());
    validator.accept(testing::streamStart());
    EXPECT_EQ(validator.accept(testing::streamStop("end_of_stream")),
              (CameraStreamReceiveSnapshot{true, true, 0, 0, 0}));

    EXPECT_EQ(thrownError<CameraProtocolError>([] {
                  CameraStreamReceiveValidator refused(
                      with<CameraStreamStart>(testing::streamStart(), [](auto& s) { s.timescale = 0; }));
              }),
              CameraProtocolError::unsupportedMedia());
}

} // namespace
} // namespace camera_stream_receive_validator_tests
} // namespace quandrel

#include "Platform/Sockets/Sockets.hpp"
#include "Platform/Sockets/TcpConnectionInfo.hpp"
#include "Core/Display/DisplayStreamTcpWriteTelemetry.hpp"
#include "Core/Protocol/FrameTransport.hpp"
#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

namespace quandrel {
namespace display_stream_tcp_write_telemetry_tests {
namespace {

platform::TcpConnectionInfo info(std::uint32_t rtt, std::uint32_t sendBuffer, std::uint64_t packets,
                                 std::uint64_t bytes, bool loss, bool reordering) {
    return {rtt, sendBuffer, packets, bytes, loss, reordering};
}

TEST(DisplayStreamTcpWriteTelemetry, PacketCountersAndSaturation) {
    DisplayStreamTcpWriteTelemetry telemetry;
    EXPECT_EQ(telemetry.snapshot(), DisplayStreamTcpWriteTelemetrySnapshot{});
    telemetry.recordPacket(100, 1, 5, 7);
    auto s = telemetry.snapshot();
    EXPECT_EQ(s.sendCallCount, 1u);
    EXPECT_EQ(s.multiSendPacketCount, 0u);
    telemetry.recordPacket(300, 2, 10, 3);
    telemetry.recordPacket(-4, 0, 1, 1); // counts the packet only
    s = telemetry.snapshot();
    EXPECT_EQ(s.packetCount, 3u);
    EXPECT_EQ(s.sendCallCount, 3u);
    EXPECT_EQ(s.multiSendPacketCount, 1u);
    EXPECT_EQ(s.framedByteCount, 400u);
    EXPECT_EQ(s.maximumFramedPacketBytes, 300);
    EXPECT_EQ(s.frameEncodingDuration, (DisplayStreamDurationSnapshot{3, 16, 10, 0}));
    EXPECT_EQ(s.kernelWriteDuration, (DisplayStreamDurationSnapshot{3, 11, 7, 0}));

    for (int i = 0; i < 3; ++i) {
        telemetry.recordPacket(INT64_MAX, INT64_MAX, UINT64_MAX, 0);
    }
    s = telemetry.snapshot();
    EXPECT_EQ(s.framedByteCount, UINT64_MAX);
    EXPECT_EQ(s.sendCallCount, UINT64_MAX);
    EXPECT_EQ(s.frameEncodingDuration.totalNanoseconds, UINT64_MAX);
    EXPECT_EQ(s.frameEncodingDuration.overBudgetCount, 0u);
}

TEST(DisplayStreamTcpWriteTelemetry, ConnectionSamplesKeepMaximaTotalsAndFlags) {
    DisplayStreamTcpWriteTelemetry telemetry;
    telemetry.recordConnectionInfo(info(30, 5'000, 10, 9'000, true, false));
    telemetry.recordConnectionInfo(info(4, 100, 3, 1'000, false, true)); // lower totals are ignored
    const auto s = telemetry.snapshot();
    EXPECT_EQ(s.connectionInfoSampleCount, 2u);
    EXPECT_EQ(s.latestSmoothedRoundTripTimeMilliseconds, 4u);
    EXPECT_EQ(s.maximumSmoothedRoundTripTimeMilliseconds, 30u);
    EXPECT_EQ(s.latestSendBufferBytes, 100u);
    EXPECT_EQ(s.maximumSendBufferBytes, 5'000u);
    EXPECT_EQ(s.retransmitPacketCount, 10u);
    EXPECT_EQ(s.retransmitByteCount, 9'000u);
    EXPECT_TRUE(s.lossRecoveryObserved);
    EXPECT_TRUE(s.reorderingObserved);
}

TEST(DisplayStreamTcpWriteTelemetry, ALoopbackSocketGivesASample) {
    auto server = makeServerSocket();
    platform::UniqueFd client = connectToServer(server.port);
    platform::UniqueFd accepted(::accept(server.fileDescriptor.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted.valid());
    const Bytes payload(64 * 1024, 7);
    writeAll(payload, accepted.get());
    const auto sample = platform::readTcpConnectionInfo(accepted.get());
    ASSERT_TRUE(sample);
    EXPECT_LT(sample->smoothedRoundTripTimeMilliseconds, 1'000u);
    EXPECT_FALSE(sample->lossRecovery);
    DisplayStreamTcpWriteTelemetry telemetry;
    telemetry.recordConnectionInfo(*sample);
    EXPECT_EQ(telemetry.snapshot().connectionInfoSampleCount, 1u);

    EXPECT_FALSE(platform::readTcpConnectionInfo(-1));
    EXPECT_EQ(errno, EBADF);
}

} // namespace
} // namespace display_stream_tcp_write_telemetry_tests
} // namespace quandrel

#pragma once

#include "Platform/Sockets/TcpConnectionInfo.hpp"
#include "Core/LiveReceiver/DisplayStreamFrameSequenceAccumulator.hpp"

#include <cstdint>
#include <mutex>

namespace quandrel {

// A consistent copy of one stream's write counters.
struct DisplayStreamTcpWriteTelemetrySnapshot {
    std::uint64_t packetCount = 0;
    std::uint64_t sendCallCount = 0;
    std::uint64_t multiSendPacketCount = 0;
    std::uint64_t framedByteCount = 0;
    std::int64_t maximumFramedPacketBytes = 0;
    DisplayStreamDurationSnapshot frameEncodingDuration;
    DisplayStreamDurationSnapshot kernelWriteDuration;
    std::uint64_t connectionInfoSampleCount = 0;
    std::uint32_t latestSmoothedRoundTripTimeMilliseconds = 0;
    std::uint32_t maximumSmoothedRoundTripTimeMilliseconds = 0;
    std::uint32_t latestSendBufferBytes = 0;
    std::uint32_t maximumSendBufferBytes = 0;
    std::uint64_t retransmitPacketCount = 0;
    std::uint64_t retransmitByteCount = 0;
    bool lossRecoveryObserved = false;
    bool reorderingObserved = false;

    bool operator==(const DisplayStreamTcpWriteTelemetrySnapshot&) const = default;
};

// What the server's packet writes cost and how the kernel sees the connection.
// Counters only grow and stop at their largest value; any thread may read.
class DisplayStreamTcpWriteTelemetry {
public:
    DisplayStreamTcpWriteTelemetry() = default;
    DisplayStreamTcpWriteTelemetry(const DisplayStreamTcpWriteTelemetry&) = delete;
    DisplayStreamTcpWriteTelemetry& operator=(const DisplayStreamTcpWriteTelemetry&) = delete;

    void recordPacket(std::int64_t framedBytes, std::int64_t sendCalls,
                      std::uint64_t frameEncodingNanoseconds, std::uint64_t kernelWriteNanoseconds);
    // Retransmit totals keep the largest sampled value; the two flags, once set, stay set.
    void recordConnectionInfo(const platform::TcpConnectionInfo& info);
    DisplayStreamTcpWriteTelemetrySnapshot snapshot() const;

private:
    mutable std::mutex lock_;
    DisplayStreamTcpWriteTelemetrySnapshot state_;
    DisplayStreamDurationAccumulator frameEncodingDuration_;
    DisplayStreamDurationAccumulator kernelWriteDuration_;
};

} // namespace quandrel

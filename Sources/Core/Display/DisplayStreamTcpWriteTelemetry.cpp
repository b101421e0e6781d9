#include "Core/Display/DisplayStreamTcpWriteTelemetry.hpp"

#include <algorithm>

namespace quandrel {

void DisplayStreamTcpWriteTelemetry::recordPacket(std::int64_t framedBytes, std::int64_t sendCalls,
                                                  std::uint64_t frameEncodingNanoseconds,
                                                  std::uint64_t kernelWriteNanoseconds) {
    std::lock_guard guard(lock_);
    DisplayStreamTcpWriteTelemetrySnapshot& s = state_;
    s.packetCount = saturatingAdd(s.packetCount, 1);
    if (sendCalls > 0) {
        s.sendCallCount = saturatingAdd(s.sendCallCount, std::uint64_t(sendCalls));
    }
    if (sendCalls >= 2) {
        s.multiSendPacketCount = saturatingAdd(s.multiSendPacketCount, 1);
    }
    if (framedBytes > 0) {
        s.framedByteCount = saturatingAdd(s.framedByteCount, std::uint64_t(framedBytes));
    }
    s.maximumFramedPacketBytes = std::max(s.maximumFramedPacketBytes, framedBytes);
    frameEncodingDuration_.record(frameEncodingNanoseconds);
    kernelWriteDuration_.record(kernelWriteNanoseconds);
}

void DisplayStreamTcpWriteTelemetry::recordConnectionInfo(const platform::TcpConnectionInfo& info) {
    std::lock_guard guard(lock_);
    DisplayStreamTcpWriteTelemetrySnapshot& s = state_;
    s.connectionInfoSampleCount = saturatingAdd(s.connectionInfoSampleCount, 1);
    s.latestSmoothedRoundTripTimeMilliseconds = info.smoothedRoundTripTimeMilliseconds;
    s.maximumSmoothedRoundTripTimeMilliseconds =
        std::max(s.maximumSmoothedRoundTripTimeMilliseconds, info.smoothedRoundTripTimeMilliseconds);
    s.latestSendBufferBytes = info.sendBufferBytes;
    s.maximumSendBufferBytes = std::max(s.maximumSendBufferBytes, info.sendBufferBytes);
    s.retransmitPacketCount = std::max(s.retransmitPacketCount, info.retransmitPacketCount);
    s.retransmitByteCount = std::max(s.retransmitByteCount, info.retransmitByteCount);
    s.lossRecoveryObserved = s.lossRecoveryObserved || info.lossRecovery;
    s.reorderingObserved = s.reorderingObserved || info.reorderingDetected;
}

DisplayStreamTcpWriteTelemetrySnapshot DisplayStreamTcpWriteTelemetry::snapshot() const {
    std::lock_guard guard(lock_);
    DisplayStreamTcpWriteTelemetrySnapshot copy = state_;
    copy.frameEncodingDuration = frameEncodingDuration_.snapshot();
    copy.kernelWriteDuration = kernelWriteDuration_.snapshot();
    return copy;
}

} // namespace quandrel

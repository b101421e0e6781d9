#pragma once

// The host of one display stream (a mirrored or extended screen, or a signing
// region) and the counters of its operation. Until display capture exists the
// host never starts an operation: it has nothing to stop and no telemetry.

#include "QuandrelApple/Display/MacVirtualDisplayExperimentalProvider.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quandrel {

// The counters of one host screen operation.
struct MacVirtualDisplayStreamHostTelemetry {
    std::int64_t congestionResyncCount = 0;
    std::uint64_t packetsSent = 0;
    std::int64_t receivedCaptureCallbackCount = 0;
    std::int64_t captureCallbackCount = 0;
    std::int64_t idleCaptureCallbackCount = 0;
    std::int64_t blankCaptureCallbackCount = 0;
    std::int64_t suspendedCaptureCallbackCount = 0;
    std::int64_t startedCaptureCallbackCount = 0;
    std::int64_t stoppedCaptureCallbackCount = 0;
    std::int64_t unknownStatusCaptureCallbackCount = 0;
    std::int64_t captureCallbackIntervalAverageNs = 0;
    std::int64_t captureCallbackIntervalP95Ns = 0;
    std::int64_t captureCallbackIntervalMaxNs = 0;
    std::int64_t encodedFrameCount = 0;
    std::int64_t submittedDistinctCaptureGenerationCount = 0;
    std::int64_t submittedReusedCaptureGenerationCount = 0;
    std::int64_t skippedCaptureGenerationCount = 0;
    std::uint64_t distinctCaptureGenerationPacketCount = 0;
    std::uint64_t reusedCaptureGenerationPacketCount = 0;
    std::uint64_t unclassifiedCaptureGenerationPacketCount = 0;
    std::uint64_t captureToEncodeOutputAverageNs = 0;
    std::uint64_t captureToEncodeOutputMaxNs = 0;
    std::uint64_t encodeSubmissionToOutputAverageNs = 0;
    std::uint64_t encodeSubmissionToOutputMaxNs = 0;
    std::uint64_t encodeOutputToQueueAverageNs = 0;
    std::uint64_t encodeOutputToQueueMaxNs = 0;
    std::uint64_t queueWaitAverageNs = 0;
    std::uint64_t queueWaitMaxNs = 0;
    std::uint64_t packetBuildAverageNs = 0;
    std::uint64_t packetBuildMaxNs = 0;
    std::uint64_t tcpFrameEncodingAverageNs = 0;
    std::uint64_t tcpFrameEncodingMaxNs = 0;
    std::uint64_t tcpKernelWriteAverageNs = 0;
    std::uint64_t tcpKernelWriteMaxNs = 0;
    std::uint64_t tcpSendCallCount = 0;
    std::uint64_t tcpMultiSendPacketCount = 0;
    std::int64_t tcpMaximumFramedPacketBytes = 0;
    std::uint64_t tcpConnectionInfoSampleCount = 0;
    std::uint32_t tcpLatestSmoothedRoundTripTimeMs = 0;
    std::uint32_t tcpMaximumSmoothedRoundTripTimeMs = 0;
    std::uint32_t tcpMaximumSendBufferBytes = 0;
    std::uint64_t tcpRetransmitPacketCount = 0;
    std::uint64_t tcpRetransmitByteCount = 0;
    bool tcpLossRecoveryObserved = false;
    bool tcpReorderingObserved = false;
    std::int64_t currentAdaptiveBitRate = 0;
    std::int64_t adaptiveBitRateDecreaseCount = 0;
    std::int64_t adaptiveBitRateIncreaseCount = 0;
    std::int64_t adaptiveBitRateCongestionSampleCount = 0;
    std::int64_t queuedFrameCount = 0;
    std::int64_t droppedFrameCount = 0;

    bool operator==(const MacVirtualDisplayStreamHostTelemetry&) const = default;
};

// What a successful host start hands back. Until display capture exists no start
// succeeds, so none is ever made outside tests.
struct MacVirtualDisplayStreamHostStartResult {
    MacVirtualDisplayHandle display;

    bool operator==(const MacVirtualDisplayStreamHostStartResult&) const = default;
};

class MacVirtualDisplayStreamHost {
public:
    MacVirtualDisplayStreamHost(std::map<std::string, std::string> environment,
                                bool requiresLegacyRuntimeRole);
    MacVirtualDisplayStreamHost(const MacVirtualDisplayStreamHost&) = delete;
    MacVirtualDisplayStreamHost& operator=(const MacVirtualDisplayStreamHost&) = delete;

    // Releases the current operation; throws when it cannot.
    void stop();
    // The counters of the current operation; none when nothing runs.
    std::optional<MacVirtualDisplayStreamHostTelemetry> telemetry() const;

    const std::map<std::string, std::string>& environment() const { return environment_; }
    bool requiresLegacyRuntimeRole() const { return requiresLegacyRuntimeRole_; }

private:
    std::map<std::string, std::string> environment_;
    bool requiresLegacyRuntimeRole_;
};

} // namespace quandrel

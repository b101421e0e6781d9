#include "Core/Display/VirtualDisplayStreamHost.hpp"

#include "Core/Display/DisplayStreamH264RateControlPolicy.hpp"
#include "Core/Display/DisplayStreamPacketQueue.hpp"
#include "Core/Display/DisplayStreamTcpWriteTelemetry.hpp"
#include "Core/Display/DisplayCaptureSession.hpp"
#include "TestSupport/TestSupport.hpp"
#include "TestSupport/ThrownError.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace virtual_display_stream_host_tests {
namespace {

using Host = VirtualDisplayStreamHost;
using HostError = VirtualDisplayStreamHostError;
using Mode = DisplayStreamHostMode;

VirtualDisplayConfiguration configuration(std::uint32_t width, std::uint32_t height) {
    return VirtualDisplayConfiguration{"Zorvalis Workspace", width, height, 60, 344, 194, false};
}

TEST(VirtualDisplayStreamHost, QueueAndKeyframeSizesFollowTheFrameRate) {
    struct Case {
        std::int64_t fps, capacity, interval;
    };
    for (const Case& c :
         {Case{60, 6, 30}, Case{25, 3, 12}, Case{1, 3, 1}, Case{30, 3, 15}, Case{120, 12, 60}}) {
        EXPECT_EQ(Host::queueCapacity(c.fps), c.capacity) << c.fps;
        EXPECT_EQ(Host::keyframeInterval(c.fps), c.interval) << c.fps;
    }
}

TEST(VirtualDisplayStreamHost, MirrorConfigurationMatchesTheSourceAspect) {
    struct Case {
        std::uint32_t baseWidth, baseHeight;
        std::int64_t sourceWidth, sourceHeight;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {1920, 1080, 3024, 1964, 1920, 1248}, // 1246.98 rounds to 1247, odd: 1248
        {1920, 1080, 2880, 1800, 1920, 1200},
        {1920, 1080, 1080, 1920, 608, 1080}, // 607.5 rounds away from zero
        {1920, 1080, 0, 1080, 1920, 1080},   // no source size: unchanged
        {0, 1080, 1920, 1080, 0, 1080},
    };
    for (const Case& c : cases) {
        const auto matched = Host::aspectMatchedMirrorConfiguration(configuration(c.baseWidth, c.baseHeight),
                                                                    c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(matched.width, c.width) << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_EQ(matched.height, c.height) << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_EQ(matched.name, "Zorvalis Workspace");
        EXPECT_EQ(matched.refreshRate, 60);
    }
}

TEST(VirtualDisplayStreamHost, StartMessageNamesTheReceiverOnlyWhenOneIsBound) {
    VirtualDisplayHandle display;
    display.width = 1921;
    display.height = 1081;
    DisplayStreamOperationToken waiting;
    waiting.sessionID = "session-1";
    waiting.streamID = "mac-vdisplay-x";
    waiting.startedAtNs = 5;
    const auto unbound =
        Host::makeStartMessage("session-1", "mac-vdisplay-x", display, 60, 5, Mode::mirrorCapturePreview,
                               "mac-host", waiting, std::string("override"), false);
    EXPECT_EQ(unbound.type, "display.stream.start");
    EXPECT_EQ(unbound.codec, "video/h264-annexb");
    EXPECT_EQ(unbound.width, 1921); // odd sizes stay as given; the encoder pads
    EXPECT_EQ(unbound.timescale, 1'000'000'000);
    EXPECT_EQ(unbound.transport, "tcp.length-prefixed-binary-display-stream");
    EXPECT_EQ(unbound.fallbackMessageType, "display.frame");
    EXPECT_EQ(unbound.platform, "macos");
    EXPECT_EQ(unbound.mode, "mirror_capture_preview");
    EXPECT_EQ(unbound.hostDeviceId, "mac-host");
    EXPECT_EQ(unbound.receiverDeviceId, std::nullopt);
    EXPECT_EQ(unbound.requestId, std::nullopt);
    EXPECT_EQ(unbound.displayOperationId, std::nullopt);
    EXPECT_EQ(unbound.cursorMode, std::nullopt);

    DisplayStreamOperationToken bound = waiting;
    bound.receiverDeviceID = "ipad-1";
    bound.requestID = "request-1";
    const auto withReceiver =
        Host::makeStartMessage("session-1", "mac-vdisplay-x", display, 60, 5, Mode::extendedScreen,
                               "mac-host", bound, std::nullopt, true);
    EXPECT_EQ(withReceiver.receiverDeviceId, "ipad-1");
    EXPECT_EQ(withReceiver.requestId, "request-1");
    EXPECT_EQ(withReceiver.displayOperationId, bound.displayOperationID());
    EXPECT_EQ(withReceiver.cursorMode, "metadata_v1");
    EXPECT_EQ(withReceiver.mode, "extended_screen");
    EXPECT_EQ(Host::makeStartMessage("s", "m", display, 60, 5, Mode::extendedScreen, "h", bound,
                                     std::string("override"), false)
                  .displayOperationId,
              "override");
}

TEST(VirtualDisplayStreamHost, ModesRegionsAndErrorTexts) {
    EXPECT_EQ(toString(Mode::signatureRegionCapture), "signature_region_capture");
    EXPECT_EQ(parseDisplayStreamHostMode("extended_screen"), Mode::extendedScreen);
    EXPECT_EQ(parseDisplayStreamHostMode("Extended_screen"), std::nullopt);

    const std::string regionText = "signature capture region must have positive finite dimensions";
    const auto regionError = [](std::uint32_t id, platform::Rect rect, std::int64_t w, std::int64_t h) {
        return testing::thrownError<VirtualDisplayH264CaptureError>(
            [&] { DisplayCaptureRegion(id, rect, w, h); });
    };
    EXPECT_FALSE(regionError(7, {{0, 0}, {10, 10}}, 11, 11)); // odd output sizes are fine
    EXPECT_TRUE(regionError(0, {{0, 0}, {10, 10}}, 10, 10));
    EXPECT_TRUE(regionError(7, {{0, 0}, {0, 10}}, 10, 10));
    EXPECT_TRUE(regionError(7, {{0, 0}, {std::numeric_limits<double>::infinity(), 10}}, 10, 10));
    EXPECT_TRUE(regionError(7, {{std::nan(""), 0}, {10, 10}}, 10, 10));
    EXPECT_TRUE(regionError(7, {{0, 0}, {10, 10}}, 0, 10));
    // Beyond the 32-bit sizes a stream can carry.
    const auto tooWide = regionError(7, {{0, 0}, {10, 10}}, 1LL << 32, 10);
    ASSERT_TRUE(tooWide);
    EXPECT_NE(std::string(tooWide->what()).find(regionText), std::string::npos);

    EXPECT_STREQ(HostError::listenerStartupFailed("x").what(),
                 "The Mac display.stream listener failed to start: x");
    EXPECT_STREQ(HostError::cleanupFailed("y").what(),
                 "The Mac Display Host could not release all operation resources: y");
    EXPECT_STREQ(HostError::operationAlreadyActive().what(),
                 "A Mac virtual-display stream operation is already active.");
}

TEST(VirtualDisplayStreamHost, TelemetryDerivedValues) {
    VirtualDisplayStreamHostTelemetry t;
    EXPECT_FALSE(t.everyPacketHasDistinctCaptureGeneration());
    EXPECT_EQ(t.distinctCaptureGenerationPacketRatio(), 0.0);
    t.packetsSent = 10;
    t.distinctCaptureGenerationPacketCount = 10;
    EXPECT_TRUE(t.everyPacketHasDistinctCaptureGeneration());
    EXPECT_EQ(t.distinctCaptureGenerationPacketRatio(), 1.0);
    t.distinctCaptureGenerationPacketCount = 9;
    t.reusedCaptureGenerationPacketCount = 1;
    EXPECT_FALSE(t.everyPacketHasDistinctCaptureGeneration());
    EXPECT_DOUBLE_EQ(t.distinctCaptureGenerationPacketRatio(), 0.9);
    t.captureCallbackCount = 12;
    t.distinctCaptureGenerationPacketCount = 10;
    EXPECT_EQ(t.captureCallbacksWithoutPacketCount(), 2);
    t.distinctCaptureGenerationPacketCount = 13;
    EXPECT_EQ(t.captureCallbacksWithoutPacketCount(), 0);
    t.distinctCaptureGenerationPacketCount = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(t.captureCallbacksWithoutPacketCount(), 0);
}

// Every source value differs from every other, so a field filled from its neighbour
// (or from the maximum instead of the average) shows.
TEST(VirtualDisplayStreamHost, TelemetryTakesEachFieldFromItsOwnSource) {
    const auto duration = [](std::uint64_t average, std::uint64_t maximum) {
        return DisplayStreamDurationSnapshot{2, 2 * average, maximum, 7};
    };
    DisplayStreamPacketQueueTelemetry queue;
    queue.queued = 101;
    queue.dropped = 102;
    queue.congestionResyncs = 103;
    queue.nextSequence = 105; // 104 sent
    queue.distinctCaptureGenerations = 120;
    queue.reusedCaptureGenerations = 121;
    queue.unclassifiedCaptureGenerations = 122;
    queue.captureToEncodeOutput = duration(123, 124);
    queue.encodeSubmissionToOutput = duration(125, 126);
    queue.encodeOutputToQueue = duration(127, 128);
    queue.queueWait = duration(129, 130);
    queue.packetBuild = duration(131, 132);
    DisplayCaptureSessionSnapshot capture;
    capture.receivedCallbackCount = 105;
    capture.capturedFrameCount = 106;
    capture.idleCallbackCount = 107;
    capture.blankCallbackCount = 108;
    capture.suspendedCallbackCount = 109;
    capture.startedCallbackCount = 110;
    capture.stoppedCallbackCount = 111;
    capture.unknownStatusCallbackCount = 112;
    capture.captureCallbackIntervalAverageNs = 113;
    capture.captureCallbackIntervalP95Ns = 114;
    capture.captureCallbackIntervalMaxNs = 115;
    capture.encodedFrameCount = 116;
    capture.submittedDistinctCaptureGenerationCount = 117;
    capture.submittedReusedCaptureGenerationCount = 118;
    capture.skippedCaptureGenerationCount = 119;
    DisplayStreamTcpWriteTelemetrySnapshot write;
    write.packetCount = 900; // not reported
    write.framedByteCount = 901; // not reported
    write.frameEncodingDuration = duration(133, 134);
    write.kernelWriteDuration = duration(135, 136);
    write.sendCallCount = 137;
    write.multiSendPacketCount = 138;
    write.maximumFramedPacketBytes = 139;
    write.connectionInfoSampleCount = 140;
    write.latestSmoothedRoundTripTimeMilliseconds = 141;
    write.maximumSmoothedRoundTripTimeMilliseconds = 142;
    write.latestSendBufferBytes = 902; // not reported
    write.maximumSendBufferBytes = 143;
    write.retransmitPacketCount = 144;
    write.retransmitByteCount = 145;
    write.lossRecoveryObserved = true;
    write.reorderingObserved = false;
    const DisplayStreamAdaptiveBitrateSnapshot rate{146, 147, 148, 149};

    const auto t = VirtualDisplayStreamHostTelemetry::gathered(queue, capture, write, rate, true);
    const std::vector<std::pair<const char*, std::uint64_t>> fields = {
        {"queuedFrameCount", t.queuedFrameCount},
        {"droppedFrameCount", t.droppedFrameCount},
        {"congestionResyncCount", t.congestionResyncCount},
        {"packetsSent", t.packetsSent},
        {"receivedCaptureCallbackCount", t.receivedCaptureCallbackCount},
        {"captureCallbackCount", t.captureCallbackCount},
        {"idleCaptureCallbackCount", t.idleCaptureCallbackCount},
        {"blankCaptureCallbackCount", t.blankCaptureCallbackCount},
        {"suspendedCaptureCallbackCount", t.suspendedCaptureCallbackCount},
        {"startedCaptureCallbackCount", t.startedCaptureCallbackCount},
        {"stoppedCaptureCallbackCount", t.stoppedCaptureCallbackCount},
        {"unknownStatusCaptureCallbackCount", t.unknownStatusCaptureCallbackCount},
        {"captureCallbackIntervalAverageNs", t.captureCallbackIntervalAverageNs},
        {"captureCallbackIntervalP95Ns", t.captureCallbackIntervalP95Ns},
        {"captureCallbackIntervalMaxNs", t.captureCallbackIntervalMaxNs},
        {"encodedFrameCount", t.encodedFrameCount},
        {"submittedDistinctCaptureGenerationCount", t.submittedDistinctCaptureGenerationCount},
        {"submittedReusedCaptureGenerationCount", t.submittedReusedCaptureGenerationCount},
        {"skippedCaptureGenerationCount", t.skippedCaptureGenerationCount},
        {"distinctCaptureGenerationPacketCount", t.distinctCaptureGenerationPacketCount},
        {"reusedCaptureGenerationPacketCount", t.reusedCaptureGenerationPacketCount},
        {"unclassifiedCaptureGenerationPacketCount", t.unclassifiedCaptureGenerationPacketCount},
        {"captureToEncodeOutputAverageNs", t.captureToEncodeOutputAverageNs},
        {"captureToEncodeOutputMaxNs", t.captureToEncodeOutputMaxNs},
        {"encodeSubmissionToOutputAverageNs", t.encodeSubmissionToOutputAverageNs},
        {"encodeSubmissionToOutputMaxNs", t.encodeSubmissionToOutputMaxNs},
        {"encodeOutputToQueueAverageNs", t.encodeOutputToQueueAverageNs},
        {"encodeOutputToQueueMaxNs", t.encodeOutputToQueueMaxNs},
        {"queueWaitAverageNs", t.queueWaitAverageNs},
        {"queueWaitMaxNs", t.queueWaitMaxNs},
        {"packetBuildAverageNs", t.packetBuildAverageNs},
        {"packetBuildMaxNs", t.packetBuildMaxNs},
        {"tcpFrameEncodingAverageNs", t.tcpFrameEncodingAverageNs},
        {"tcpFrameEncodingMaxNs", t.tcpFrameEncodingMaxNs},
        {"tcpKernelWriteAverageNs", t.tcpKernelWriteAverageNs},
        {"tcpKernelWriteMaxNs", t.tcpKernelWriteMaxNs},
        {"tcpSendCallCount", t.tcpSendCallCount},
        {"tcpMultiSendPacketCount", t.tcpMultiSendPacketCount},
        {"tcpMaximumFramedPacketBytes", t.tcpMaximumFramedPacketBytes},
        {"tcpConnectionInfoSampleCount", t.tcpConnectionInfoSampleCount},
        {"tcpLatestSmoothedRoundTripTimeMs", t.tcpLatestSmoothedRoundTripTimeMs},
        {"tcpMaximumSmoothedRoundTripTimeMs", t.tcpMaximumSmoothedRoundTripTimeMs},
        {"tcpMaximumSendBufferBytes", t.tcpMaximumSendBufferBytes},
        {"tcpRetransmitPacketCount", t.tcpRetransmitPacketCount},
        {"tcpRetransmitByteCount", t.tcpRetransmitByteCount},
        {"currentAdaptiveBitRate", t.currentAdaptiveBitRate},
        {"adaptiveBitRateDecreaseCount", t.adaptiveBitRateDecreaseCount},
        {"adaptiveBitRateIncreaseCount", t.adaptiveBitRateIncreaseCount},
        {"adaptiveBitRateCongestionSampleCount", t.adaptiveBitRateCongestionSampleCount},
    };
    // In declaration order, the numbers run from 101 without a gap.
    ASSERT_EQ(fields.size(), 49u);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].second, 101 + i) << fields[i].first;
    }
    EXPECT_TRUE(t.tcpLossRecoveryObserved);
    EXPECT_FALSE(t.tcpReorderingObserved);
    EXPECT_TRUE(t.receiverConnected);
    const auto other = [&] {
        auto w = write;
        std::swap(w.lossRecoveryObserved, w.reorderingObserved);
        return VirtualDisplayStreamHostTelemetry::gathered(queue, capture, w, rate, false);
    }();
    EXPECT_FALSE(other.tcpLossRecoveryObserved);
    EXPECT_TRUE(other.tcpReorderingObserved);
    EXPECT_FALSE(other.receiverConnected);
}

TEST(VirtualDisplayStreamHost, RefusalsBeforeAnythingExists) {
    testing::ScopedEnvironment environment;
    environment.set("DISPLAY", nullptr); // no display is online without a server
    Host host({}, false);
    EXPECT_EQ(host.telemetry(), std::nullopt);
    host.shutdown("user_stop"); // nothing to do
    EXPECT_EQ(testing::thrownError<DisplayStreamOperationOwnerError>([&] {
                  host.stop("session-1", std::nullopt, "session-1/unbound/x", "user_stop");
              })->kind,
              DisplayStreamOperationOwnerError::Case::noCurrentOperation);

    const auto startError = [&](Mode mode, std::optional<DisplayCaptureRegion> region) {
        return testing::thrownError<HostError>([&] {
            host.start("session-1", "mac-host", "198.18.0.1", 0, mode, configuration(1920, 1080), 30, region,
                       1, std::nullopt, false, std::nullopt);
        });
    };
    EXPECT_EQ(startError(Mode::signatureRegionCapture, std::nullopt),
              HostError::listenerStartupFailed("A valid selected-display signature region is required."));
    // The flag was cleared: the next start is refused for its own reason again.
    EXPECT_EQ(startError(Mode::mirrorCapturePreview, std::nullopt),
              HostError::listenerStartupFailed("The primary Mac display is unavailable for mirror capture."));

    Host gated({{"QUANDREL_RUNTIME_ROLE", "mac-display-server"}}, true);
    EXPECT_EQ(testing::thrownError<HostError>([&] {
                  gated.start("s", "h", "198.18.0.1", 0, Mode::mirrorCapturePreview, configuration(64, 64),
                              30, std::nullopt, 1, std::nullopt, false, std::nullopt);
              }),
              HostError::runtimeRoleDisabled());
}

} // namespace
} // namespace virtual_display_stream_host_tests
} // namespace quandrel

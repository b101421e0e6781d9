#pragma once

// The single entry of the display host: one start turns a display (the main one
// mirrored, a region of one, or a new virtual display) into a live H.264 stream
// served on a plain TCP listener. At most one operation runs at a time; its
// resources are released in a fixed order whatever ends it.

#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Core/Display/DirectScreenHandshake.hpp"
#include "Core/Display/DisplayStreamOperationOwner.hpp"
#include "Core/Display/VirtualDisplayExperimentalProvider.hpp"
#include "Core/Protocol/ProtocolModels.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

struct EncodedH264AnnexBFrame;

enum class DisplayStreamHostMode { mirrorCapturePreview, signatureRegionCapture, extendedScreen };

namespace DisplayStreamHostModes {
inline constexpr std::array allCases = {DisplayStreamHostMode::mirrorCapturePreview,
                                        DisplayStreamHostMode::signatureRegionCapture,
                                        DisplayStreamHostMode::extendedScreen};
}

std::string_view toString(DisplayStreamHostMode mode);
std::optional<DisplayStreamHostMode> parseDisplayStreamHostMode(std::string_view rawValue);

// A region of one display, in display-local points, streamed at its output size.
struct DisplayCaptureRegion {
    std::uint32_t displayID = 0;
    platform::Rect sourceRect;
    std::int64_t outputWidth = 0;
    std::int64_t outputHeight = 0;

    // Throws VirtualDisplayH264CaptureError::invalidConfiguration unless the
    // display id is set, the rectangle has a finite origin and a positive finite
    // size, and the output size is positive.
    DisplayCaptureRegion(std::uint32_t displayID, platform::Rect sourceRect, std::int64_t outputWidth,
                            std::int64_t outputHeight);
    bool operator==(const DisplayCaptureRegion&) const = default;
};

// A receiver admitted in advance, without the direct-screen handshake.
struct DisplayPreapprovedReceiver {
    std::string deviceID;
    std::string requestID;
    bool supportsRemoteCursorOverlay = false;
    // Only a connection from this dotted IPv4 address is served (the peer's
    // address on the workspace connection).
    std::string expectedAddress;

    bool operator==(const DisplayPreapprovedReceiver&) const = default;
};

struct VirtualDisplayStreamHostStartResult {
    DisplayStreamOperationToken operation;
    DisplayStreamHostMode mode = DisplayStreamHostMode::mirrorCapturePreview;
    VirtualDisplayHandle display;
    DiscoveryAdvertisement advertisement;
    std::uint16_t port = 0;

    bool operator==(const VirtualDisplayStreamHostStartResult&) const = default;
};

class VirtualDisplayStreamHostError : public Error {
public:
    enum class Case {
        listenerStartupFailed,
        cleanupFailed,
        runtimeRoleDisabled,
        operationAlreadyActive,
        listenerStartupTimedOut,
    };

    Case kind;
    std::string detail; // listenerStartupFailed, cleanupFailed

    static VirtualDisplayStreamHostError listenerStartupFailed(std::string detail);
    static VirtualDisplayStreamHostError cleanupFailed(std::string detail);
    static VirtualDisplayStreamHostError runtimeRoleDisabled();
    static VirtualDisplayStreamHostError operationAlreadyActive();
    static VirtualDisplayStreamHostError listenerStartupTimedOut();

    bool operator==(const VirtualDisplayStreamHostError& other) const {
        return kind == other.kind && detail == other.detail;
    }

private:
    VirtualDisplayStreamHostError(Case kind, std::string detail, std::string description);
};

// How the current operation is doing, from capture to the socket. Durations in
// nanoseconds; averages are integer quotients, 0 when nothing was observed.
struct DisplayStreamPacketQueueTelemetry;
struct DisplayCaptureSessionSnapshot;
struct DisplayStreamTcpWriteTelemetrySnapshot;
struct DisplayStreamAdaptiveBitrateSnapshot;

struct VirtualDisplayStreamHostTelemetry {
    std::int64_t queuedFrameCount = 0;
    std::int64_t droppedFrameCount = 0;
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
    // Whether a receiver takes the stream at this moment.
    bool receiverConnected = false;

    // What the stream's parts report, each under its own name.
    static VirtualDisplayStreamHostTelemetry gathered(const DisplayStreamPacketQueueTelemetry& queue,
                                                         const DisplayCaptureSessionSnapshot& capture,
                                                         const DisplayStreamTcpWriteTelemetrySnapshot& write,
                                                         const DisplayStreamAdaptiveBitrateSnapshot& rate,
                                                         bool receiverTakesStream);

    bool everyPacketHasDistinctCaptureGeneration() const;
    double distinctCaptureGenerationPacketRatio() const;
    std::int64_t captureCallbacksWithoutPacketCount() const;

    bool operator==(const VirtualDisplayStreamHostTelemetry&) const = default;
};

class VirtualDisplayStreamHost {
public:
    VirtualDisplayStreamHost(std::map<std::string, std::string> environment,
                                bool requiresLegacyRuntimeRole);
    // Runs shutdown("user_stop") and ignores its error.
    ~VirtualDisplayStreamHost();
    VirtualDisplayStreamHost(const VirtualDisplayStreamHost&) = delete;
    VirtualDisplayStreamHost& operator=(const VirtualDisplayStreamHost&) = delete;

    // Blocks until the listener is ready, failed, or `startupTimeout` passed;
    // returns before capture started and before any receiver connected.
    VirtualDisplayStreamHostStartResult
    start(const std::string& sessionID, const std::string& hostDeviceID, const std::string& advertisedHost,
          std::uint16_t port, DisplayStreamHostMode mode,
          const VirtualDisplayConfiguration& configuration, std::int64_t fps,
          const std::optional<DisplayCaptureRegion>& captureRegion, double startupTimeout,
          const std::optional<DisplayPreapprovedReceiver>& preapprovedReceiver,
          bool publishesLegacyDiscovery, const std::optional<std::string>& displayOperationIDOverride);
    void stop(const std::string& sessionID, const std::optional<std::string>& receiverDeviceID,
              const std::string& displayOperationID, const std::string& reason);
    void shutdown(const std::string& reason);
    DisplayStreamOperationSnapshot snapshot() const;
    std::optional<VirtualDisplayStreamHostTelemetry> telemetry() const;
    std::optional<DirectScreenRequest> pendingDirectScreenRequest() const;
    // Hears, on the serving thread, when the pre-approved receiver of an operation
    // connects (true) or its stream goes (false); such an operation keeps listening
    // for that receiver to come back until it is stopped. Called with no lock held.
    using ReceiverObserver = std::function<void(const std::string& streamID, bool connected)>;
    void setReceiverObserver(ReceiverObserver observer);
    // Hears every encoded frame of the operations started after it was set, on the
    // encoder's thread, before the frame enters the packet queue; no lock held. For
    // diagnostics that follow one frame through the pipeline (its capture, submit and
    // output times), so it must return at once.
    using FrameObserver = std::function<void(const EncodedH264AnnexBFrame&)>;
    void setFrameObserver(FrameObserver observer);
    bool decideDirectScreen(const std::string& requestID, bool allowed);

    static VirtualDisplayConfiguration
    aspectMatchedMirrorConfiguration(const VirtualDisplayConfiguration& base,
                                     std::int64_t sourcePixelWidth, std::int64_t sourcePixelHeight);

    const std::map<std::string, std::string>& environment() const { return environment_; }
    bool requiresLegacyRuntimeRole() const { return requiresLegacyRuntimeRole_; }

    // The start message's table, on its own for the tests.
    static DisplayStreamStart makeStartMessage(const std::string& sessionID, const std::string& streamID,
                                               const VirtualDisplayHandle& display, std::int64_t fps,
                                               std::int64_t startedAtNs, DisplayStreamHostMode mode,
                                               const std::string& hostDeviceID,
                                               const DisplayStreamOperationToken& token,
                                               const std::optional<std::string>& displayOperationIDOverride,
                                               bool cursorOverlay);
    // Queue capacity and keyframe interval for a frame rate.
    static std::int64_t queueCapacity(std::int64_t fps);
    static std::int64_t keyframeInterval(std::int64_t fps);

    class OperationResources;

private:
    struct OperationBinding;
    struct ListenerStartup;
    struct Core;
    struct StartSteps;

    std::map<std::string, std::string> environment_;
    bool requiresLegacyRuntimeRole_;
    // What the operation's tasks reach the host through; they hold it weakly, so
    // they see when the host is gone.
    std::shared_ptr<Core> core_;
};

} // namespace quandrel

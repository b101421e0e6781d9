#pragma once

// Captures one display (whole or a rectangle of it), paces the frames to a target
// rate, feeds them to one H.264 encoder and hands every encoded frame to its
// owner; beside the frames it reports idle screens and failures and counts what
// capture delivers.

#include "Platform/Core/Error.hpp"
#include "Platform/Geometry/Geometry.hpp"
#include "Core/Display/X264AnnexBEncoder.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel {

namespace platform {
class CaptureStream;
struct CaptureSample;
}

enum class DisplayCaptureSessionPhase { idle, running, stopping, stopped, failed };

namespace DisplayCaptureSessionPhases {
inline constexpr std::array allCases = {
    DisplayCaptureSessionPhase::idle, DisplayCaptureSessionPhase::running,
    DisplayCaptureSessionPhase::stopping, DisplayCaptureSessionPhase::stopped,
    DisplayCaptureSessionPhase::failed};
}

std::string_view toString(DisplayCaptureSessionPhase phase);
std::optional<DisplayCaptureSessionPhase> parseDisplayCaptureSessionPhase(std::string_view rawValue);

struct DisplayCaptureSessionSnapshot {
    DisplayCaptureSessionPhase phase = DisplayCaptureSessionPhase::idle;
    std::uint32_t displayID = 0;
    std::int64_t receivedCallbackCount = 0;
    std::int64_t capturedFrameCount = 0;
    std::int64_t idleCallbackCount = 0;
    std::int64_t blankCallbackCount = 0;
    std::int64_t suspendedCallbackCount = 0;
    std::int64_t startedCallbackCount = 0;
    std::int64_t stoppedCallbackCount = 0;
    std::int64_t unknownStatusCallbackCount = 0;
    std::int64_t captureCallbackIntervalAverageNs = 0;
    std::int64_t captureCallbackIntervalP95Ns = 0;
    std::int64_t captureCallbackIntervalMaxNs = 0;
    std::int64_t encodedFrameCount = 0;
    std::int64_t submittedDistinctCaptureGenerationCount = 0;
    std::int64_t submittedReusedCaptureGenerationCount = 0;
    std::int64_t skippedCaptureGenerationCount = 0;
    std::optional<std::string> failure;

    bool operator==(const DisplayCaptureSessionSnapshot&) const = default;
};

// The errors of display capture and of its self-check.
class VirtualDisplayH264CaptureError : public Error {
public:
    enum class Case {
        invalidConfiguration,
        displayNotFound,
        shareableContentFailed,
        addStreamOutputFailed,
        captureStartFailed,
        captureFramesTimedOut,
        captureStopped,
        captureStopFailed,
        encoderFailed,
        shareableContentTimedOut,
        permissionDenied,
        captureStartTimedOut,
        captureStopTimedOut,
        noEncodedFrames,
        noKeyframe,
    };

    Case kind = Case::invalidConfiguration;
    std::string text;
    std::uint32_t displayID = 0;
    std::int64_t expected = 0;
    std::int64_t actual = 0;
    std::optional<X264AnnexBEncoderError> encoderError;

    static VirtualDisplayH264CaptureError invalidConfiguration(std::string text);
    static VirtualDisplayH264CaptureError displayNotFound(std::uint32_t displayID);
    static VirtualDisplayH264CaptureError shareableContentFailed(std::string text);
    static VirtualDisplayH264CaptureError addStreamOutputFailed(std::string text);
    static VirtualDisplayH264CaptureError captureStartFailed(std::string text);
    static VirtualDisplayH264CaptureError captureFramesTimedOut(std::int64_t expected,
                                                                   std::int64_t actual);
    static VirtualDisplayH264CaptureError captureStopped(std::string text);
    static VirtualDisplayH264CaptureError captureStopFailed(std::string text);
    static VirtualDisplayH264CaptureError encoderFailed(X264AnnexBEncoderError error);
    static VirtualDisplayH264CaptureError shareableContentTimedOut();
    static VirtualDisplayH264CaptureError permissionDenied();
    // The desktop's own refusal, in its words (a Wayland desktop without its portal).
    static VirtualDisplayH264CaptureError permissionDenied(std::string text);
    static VirtualDisplayH264CaptureError captureStartTimedOut();
    static VirtualDisplayH264CaptureError captureStopTimedOut();
    static VirtualDisplayH264CaptureError noEncodedFrames();
    static VirtualDisplayH264CaptureError noKeyframe();

    bool operator==(const VirtualDisplayH264CaptureError& other) const {
        return kind == other.kind && text == other.text && displayID == other.displayID &&
               expected == other.expected && actual == other.actual && encoderError == other.encoderError;
    }

private:
    VirtualDisplayH264CaptureError(Case kind, std::string description);
};

// Decides which captured frames are submitted: with a display faster than the
// target, frames are thinned to the target interval, allowing frames a little early.
struct DisplayCaptureCadenceGate {
    std::uint64_t targetIntervalNs = 0;
    std::uint64_t earlyToleranceNs = 0;
    bool isThrottled = false;
    std::optional<std::uint64_t> nextSubmissionAtNs;

    DisplayCaptureCadenceGate(std::int64_t targetFPS, std::optional<double> displayRefreshRate);
    bool shouldSubmit(std::uint64_t capturedAtNs);
};

class DisplayCaptureOutput;

class DisplayCaptureSession : public std::enable_shared_from_this<DisplayCaptureSession> {
public:
    using FrameHandler = std::function<void(const EncodedH264AnnexBFrame&)>;
    using ActivityHandler = std::function<void(bool idle)>;
    using FailureHandler = std::function<void(const Error&)>;

    // Throws invalidConfiguration; touches no display.
    static std::shared_ptr<DisplayCaptureSession>
    make(std::uint32_t displayID, std::int64_t width, std::int64_t height, std::int64_t fps,
         std::optional<platform::Rect> sourceRect, bool includeCursor,
         std::optional<std::int64_t> keyframeInterval, std::int64_t initialKeyframeCount,
         FrameHandler onFrame, ActivityHandler onActivity, FailureHandler onFailure);
    ~DisplayCaptureSession(); // stop(2.0), errors ignored
    DisplayCaptureSession(const DisplayCaptureSession&) = delete;
    DisplayCaptureSession& operator=(const DisplayCaptureSession&) = delete;

    // Blocks until capture runs (display lookup and stream start each up to the timeout).
    void start(double timeout);
    // Releases everything; throws the first error met.
    void stop(double timeout);
    DisplayCaptureSessionSnapshot snapshot() const;
    void updateAverageBitRate(std::int64_t averageBitRate);
    // The next captured frame is encoded as a keyframe; nothing while not running.
    void requestKeyframe();

    static std::int64_t averageNanoseconds(const std::vector<std::uint64_t>& intervals);
    static std::int64_t percentile95Nanoseconds(std::vector<std::uint64_t> intervals);

    std::uint32_t displayID() const { return displayID_; }

private:
    friend class DisplayCaptureOutput;
    friend struct DisplayCaptureSessionTestAccess;

    DisplayCaptureSession() = default;

    void recordFailure(const Error& error);
    void recordCallbackStatus(std::optional<std::int64_t> status);
    void recordCapturedFrame(std::uint64_t capturedAtNs);
    void recordSubmittedCaptureGeneration(bool reused, std::int64_t skipped);
    void recordSkippedCaptureGeneration();
    void handleEncoderResult(const X264AnnexBEncoder::Result& result, std::uint64_t startedAtNs);
    // The steps of start(): a session neither running nor starting made ready to
    // start (counters cleared); the output that takes the stream's samples; the
    // stream and its parts kept, unless a stop came while starting (then false).
    void resetForStart();
    std::shared_ptr<X264AnnexBEncoder> makeEncoder(std::uint64_t startedAt);
    std::shared_ptr<DisplayCaptureOutput> makeOutput(const std::shared_ptr<X264AnnexBEncoder>& encoder,
                                                        std::uint64_t startedAt,
                                                        std::optional<double> refreshRate);
    bool adoptUnlessStopped(const std::shared_ptr<platform::CaptureStream>& stream,
                            const std::shared_ptr<DisplayCaptureOutput>& output,
                            const std::shared_ptr<X264AnnexBEncoder>& encoder);
    void releaseAfterFailedStart(const std::shared_ptr<DisplayCaptureOutput>& output,
                                 const std::shared_ptr<X264AnnexBEncoder>& encoder);
    // Tests drive the output without a stream: one made as start() makes it for a
    // display of `refreshRate`, then samples handed to it as a stream hands them
    // (each returns once the output has dealt with it, encoding included).
    void runWithoutStream(std::optional<double> refreshRate);
    void deliverSample(platform::CaptureSample sample);

    std::uint32_t displayID_ = 0;
    std::optional<platform::Rect> sourceRect_;
    std::int64_t width_ = 0;
    std::int64_t height_ = 0;
    std::int64_t fps_ = 0;
    bool includeCursor_ = false;
    std::optional<std::int64_t> keyframeInterval_;
    std::int64_t initialKeyframeCount_ = 1;
    FrameHandler frameHandler_;
    ActivityHandler activityHandler_;
    FailureHandler failureHandler_;

    mutable std::mutex lock_;
    DisplayCaptureSessionPhase phase_ = DisplayCaptureSessionPhase::idle;
    // A stop that arrives while start is still looking up the display wins: start
    // then returns without capturing, so no stream outlives its owner's stop.
    bool starting_ = false;
    bool stopRequestedWhileStarting_ = false;
    std::shared_ptr<platform::CaptureStream> stream_;
    std::shared_ptr<DisplayCaptureOutput> output_;
    std::shared_ptr<X264AnnexBEncoder> encoder_;
    std::int64_t receivedCallbackCount_ = 0;
    std::int64_t capturedFrameCount_ = 0;
    std::int64_t idleCallbackCount_ = 0;
    std::int64_t blankCallbackCount_ = 0;
    std::int64_t suspendedCallbackCount_ = 0;
    std::int64_t startedCallbackCount_ = 0;
    std::int64_t stoppedCallbackCount_ = 0;
    std::int64_t unknownStatusCallbackCount_ = 0;
    std::optional<std::uint64_t> lastCaptureCallbackAtNs_;
    std::vector<std::uint64_t> captureCallbackIntervalsNs_;
    std::int64_t encodedFrameCount_ = 0;
    std::int64_t submittedDistinctCaptureGenerationCount_ = 0;
    std::int64_t submittedReusedCaptureGenerationCount_ = 0;
    std::int64_t skippedCaptureGenerationCount_ = 0;
    std::optional<std::string> failure_;
};

} // namespace quandrel

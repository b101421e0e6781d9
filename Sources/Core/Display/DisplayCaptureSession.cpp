#include "Core/Display/DisplayCaptureSession.hpp"
#include "Core/Display/DisplayCaptureSession+Platform.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureStream.hpp"
#include "Platform/Capture/DesktopPortal.hpp"
#include "Platform/Clock/Clock.hpp"
#include "Platform/Core/EnumWords.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <variant>

namespace quandrel {

namespace {

using SmokeError = VirtualDisplayH264CaptureError;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t maxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t maxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t intervalHistoryLimit = 4096;
constexpr std::size_t intervalHistoryDrop = 1024;

constexpr platform::EnumWordTable<DisplayCaptureSessionPhase, 5> phaseWords = {{
    {DisplayCaptureSessionPhase::idle, "idle"},
    {DisplayCaptureSessionPhase::running, "running"},
    {DisplayCaptureSessionPhase::stopping, "stopping"},
    {DisplayCaptureSessionPhase::stopped, "stopped"},
    {DisplayCaptureSessionPhase::failed, "failed"},
}};

const platform::SystemLog& captureLog() {
    static const platform::SystemLog log("com.vornik.quandrel.apple", "signature-pad-capture");
    return log;
}

std::int64_t cappedSigned(std::uint64_t value) {
    return static_cast<std::int64_t>(std::min(value, maxI64));
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    return b > maxU64 - a ? maxU64 : a + b;
}

std::uint64_t millisecondsSince(std::uint64_t startNs) {
    std::uint64_t now = platform::monotonicNanoseconds();
    return now > startNs ? (now - startNs) / 1'000'000 : 0;
}

Clock::time_point deadlineAfter(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string rectText(const std::optional<platform::Rect>& rect) {
    if (!rect) {
        return "none";
    }
    auto number = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(text);
    };
    return number(rect->origin.x) + "," + number(rect->origin.y) + "," + number(rect->size.width) + "x" +
           number(rect->size.height);
}

// The text a failure shows: on this platform every error describes itself.
std::string localizedDescription(const Error& error) {
    return error.what();
}

} // namespace

std::string_view toString(DisplayCaptureSessionPhase phase) {
    return platform::enumWord(phaseWords, phase);
}

std::optional<DisplayCaptureSessionPhase> parseDisplayCaptureSessionPhase(std::string_view rawValue) {
    return platform::parseEnumWord(phaseWords, rawValue);
}

// ---- Errors ----

SmokeError::VirtualDisplayH264CaptureError(Case kind, std::string description)
    : Error(std::move(description)), kind(kind) {}

namespace {
SmokeError withText(SmokeError error, std::string text) {
    error.text = std::move(text);
    return error;
}
} // namespace

SmokeError SmokeError::invalidConfiguration(std::string text) {
    return withText(SmokeError(Case::invalidConfiguration, "Invalid live capture configuration: " + text),
                    text);
}
SmokeError SmokeError::displayNotFound(std::uint32_t displayID) {
    SmokeError error(Case::displayNotFound,
                     "The X11 screen capture did not find display " + std::to_string(displayID) + ".");
    error.displayID = displayID;
    return error;
}
SmokeError SmokeError::shareableContentFailed(std::string text) {
    return withText(SmokeError(Case::shareableContentFailed,
                               "Listing the X server's displays for capture failed: " + text),
                    text);
}
SmokeError SmokeError::addStreamOutputFailed(std::string text) {
    return withText(SmokeError(Case::addStreamOutputFailed,
                               "Could not attach to the X11 screen capture stream: " + text),
                    text);
}
SmokeError SmokeError::captureStartFailed(std::string text) {
    return withText(SmokeError(Case::captureStartFailed, "The X11 screen capture did not start: " + text),
                    text);
}
SmokeError SmokeError::captureFramesTimedOut(std::int64_t expected, std::int64_t actual) {
    SmokeError error(Case::captureFramesTimedOut, "The X11 screen capture took " + std::to_string(actual) +
                                                      " of " + std::to_string(expected) +
                                                      " requested frames before timeout.");
    error.expected = expected;
    error.actual = actual;
    return error;
}
SmokeError SmokeError::captureStopped(std::string text) {
    return withText(SmokeError(Case::captureStopped, "The X11 screen capture stopped unexpectedly: " + text), text);
}
SmokeError SmokeError::captureStopFailed(std::string text) {
    return withText(
        SmokeError(Case::captureStopFailed, "The X11 screen capture did not stop cleanly: " + text), text);
}
SmokeError SmokeError::encoderFailed(X264AnnexBEncoderError encoderError) {
    SmokeError error(Case::encoderFailed, encoderError.what());
    error.encoderError = std::move(encoderError);
    return error;
}
SmokeError SmokeError::shareableContentTimedOut() {
    return {Case::shareableContentTimedOut, "Listing the X server's displays for capture timed out."};
}
SmokeError SmokeError::permissionDenied() {
    return {Case::permissionDenied,
            "The X server refused screen capture to the program running this smoke."};
}
SmokeError SmokeError::permissionDenied(std::string text) {
    SmokeError error(Case::permissionDenied, text);
    return withText(std::move(error), std::move(text));
}
SmokeError SmokeError::captureStartTimedOut() {
    return {Case::captureStartTimedOut, "The X11 screen capture did not start in time."};
}
SmokeError SmokeError::captureStopTimedOut() {
    return {Case::captureStopTimedOut, "The X11 screen capture did not stop in time."};
}
SmokeError SmokeError::noEncodedFrames() {
    return {Case::noEncodedFrames, "The x264 encoder emitted no H.264 frames."};
}
SmokeError SmokeError::noKeyframe() {
    return {Case::noKeyframe, "The x264 encoder emitted no H.264 keyframe."};
}

// ---- Cadence gate ----

DisplayCaptureCadenceGate::DisplayCaptureCadenceGate(std::int64_t targetFPS,
                                                           std::optional<double> displayRefreshRate) {
    const double fps = static_cast<double>(std::max<std::int64_t>(targetFPS, 1));
    targetIntervalNs = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(1e9 / fps)), 1);
    if (displayRefreshRate && std::isfinite(*displayRefreshRate) && *displayRefreshRate > fps + 0.1) {
        double tolerance = std::min(1e9 / *displayRefreshRate * 0.25, 1e9 / fps * 0.2);
        earlyToleranceNs = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::llround(tolerance)), 1);
        isThrottled = true;
    }
}

bool DisplayCaptureCadenceGate::shouldSubmit(std::uint64_t capturedAtNs) {
    if (!isThrottled) {
        return true;
    }
    if (!nextSubmissionAtNs) {
        nextSubmissionAtNs = saturatingAdd(capturedAtNs, targetIntervalNs);
        return true;
    }
    const bool saturated = earlyToleranceNs > maxU64 - capturedAtNs;
    const std::uint64_t earliest = saturatingAdd(capturedAtNs, earlyToleranceNs);
    if (!saturated && earliest < *nextSubmissionAtNs) {
        return false;
    }
    std::uint64_t next = *nextSubmissionAtNs;
    do {
        if (targetIntervalNs > maxU64 - next) {
            next = maxU64;
            break;
        }
        next += targetIntervalNs;
    } while (next <= earliest);
    nextSubmissionAtNs = next;
    return true;
}

// ---- Capture output: the stream's sample handler and delegate ----

class DisplayCaptureOutput : public std::enable_shared_from_this<DisplayCaptureOutput> {
public:
    std::shared_ptr<platform::DispatchQueue> sampleQueue =
        std::make_shared<platform::DispatchQueue>("com.vorn.quandrel.mac-display-live-capture");
    std::shared_ptr<platform::DispatchQueue> encodeQueue =
        std::make_shared<platform::DispatchQueue>("com.vorn.quandrel.mac-display-live-encode");
    std::int64_t fps = 0;
    std::shared_ptr<X264AnnexBEncoder> encoder;
    std::uint64_t diagnosticStartedAtNs = 0;
    std::function<void(std::optional<std::int64_t>)> onCallbackStatus;
    std::function<void(std::uint64_t)> onCaptured;
    std::function<void(bool, std::int64_t)> onSubmitted;
    std::function<void()> onSkipped;
    std::function<void(const Error&)> onFailure;

    std::mutex lock;
    std::int64_t frameIndex = 0;
    std::optional<std::uint64_t> firstSubmittedCaptureAtNs;
    std::optional<std::uint64_t> previousSubmittedCaptureAtNs;
    std::uint64_t latestCaptureGeneration = 0;
    DisplayCaptureCadenceGate cadenceGate{1, std::nullopt};
    bool isEncodingEnabled = false;
    bool didLogFirstCallback = false;
    bool didLogFirstAcceptedFrame = false;
    // The newest picture the gate turned down: if it ended a burst and the screen then
    // stays still, nothing else would carry it, so it goes at the gate's next time on
    // a still tick unless a newer picture comes first. One at most, as each holds one
    // of the stream's pooled buffers.
    struct HeldSample {
        platform::PixelBuffer image;
        std::uint64_t generation = 0;
        std::uint64_t capturedAt = 0;
        std::uint64_t sourceAt = 0;
    };
    std::optional<HeldSample> heldSample;
    std::atomic<bool> holdsSample{false}; // read without the lock on every still tick

    struct SubmissionTiming {
        std::uint64_t elapsed = 0;
        std::optional<std::uint64_t> sincePrevious;
    };

    void stream(platform::CaptureSample sample) {
        const std::optional<std::int64_t> status = sample.status;
        const bool hasImage = static_cast<bool>(sample.image);
        bool logFirst = false;
        {
            std::lock_guard guard(lock);
            logFirst = !std::exchange(didLogFirstCallback, true);
        }
        if (logFirst) {
            captureLog().notice("CAPTURE_FIRST_CALLBACK elapsed_ms=" +
                                std::to_string(millisecondsSince(diagnosticStartedAtNs)) +
                                " output_type=screen status=" + (status ? std::to_string(*status) : "none") +
                                " has_image=" + (hasImage ? "true" : "false"));
        }
        onCallbackStatus(status);
        if (status == static_cast<std::int64_t>(platform::CaptureFrameStatus::idle)) {
            if (submitHeldSample()) {
                return;
            }
            // Nothing new to grab: a picture the encoder left out is coded now, or the
            // still screen would never show its change. Nothing is queued otherwise, so
            // a still screen costs no encode-queue work.
            if (!encoder || !encoder->owesPicture()) {
                return;
            }
            std::weak_ptr<DisplayCaptureOutput> weak = weak_from_this();
            encodeQueue->async([weak, at = platform::monotonicNanoseconds()] {
                if (auto output = weak.lock()) {
                    output->encodeOwedStep(at);
                }
            });
            return;
        }
        if (status != static_cast<std::int64_t>(platform::CaptureFrameStatus::complete) || !hasImage) {
            return;
        }
        const std::uint64_t capturedAt = platform::monotonicNanoseconds();
        // The frame's capture time is when the picture reached this process: a desktop
        // stream's buffer arrives before the grab, and the stages after it count from there.
        const std::uint64_t sourceAt =
            sample.sourceArrivedNs && *sample.sourceArrivedNs > 0
                ? std::min(capturedAt, static_cast<std::uint64_t>(*sample.sourceArrivedNs))
                : capturedAt;
        bool firstAccepted = false;
        bool submit = false;
        bool replacedHeld = false;
        std::uint64_t generation = 0;
        SubmissionTiming timing;
        {
            std::lock_guard guard(lock);
            firstAccepted = !std::exchange(didLogFirstAcceptedFrame, true);
            if (!isEncodingEnabled) {
                return;
            }
            latestCaptureGeneration = latestCaptureGeneration == maxU64 ? 1 : latestCaptureGeneration + 1;
            generation = latestCaptureGeneration;
            submit = cadenceGate.shouldSubmit(capturedAt);
            // A newer picture takes the held one's place, submitted or held in its turn.
            replacedHeld = heldSample.has_value();
            heldSample.reset();
            if (submit) {
                timing = submittedAt(capturedAt);
            } else {
                heldSample = HeldSample{std::move(sample.image), generation, capturedAt, sourceAt};
            }
            holdsSample = heldSample.has_value();
        }
        if (firstAccepted) {
            captureLog().notice("CAPTURE_FIRST_ACCEPTED_FRAME elapsed_ms=" +
                                std::to_string(millisecondsSince(diagnosticStartedAtNs)) +
                                " status=complete");
        }
        onCaptured(capturedAt);
        if (replacedHeld) {
            onSkipped();
        }
        if (submit) {
            submitEncode(std::move(sample.image), generation, sourceAt, timing);
        }
    }

    // Under `lock`: the bookkeeping of a picture taken at `capturedAt` going to the encoder.
    SubmissionTiming submittedAt(std::uint64_t capturedAt) {
        ++frameIndex;
        if (!firstSubmittedCaptureAtNs) {
            firstSubmittedCaptureAtNs = capturedAt;
        }
        SubmissionTiming timing;
        timing.elapsed = std::min(capturedAt - std::min(capturedAt, *firstSubmittedCaptureAtNs), maxI64);
        if (previousSubmittedCaptureAtNs && capturedAt >= *previousSubmittedCaptureAtNs) {
            timing.sincePrevious = std::min(capturedAt - *previousSubmittedCaptureAtNs, maxI64);
        }
        previousSubmittedCaptureAtNs = capturedAt;
        return timing;
    }

    void submitEncode(platform::PixelBuffer buffer, std::uint64_t generation, std::uint64_t capturedAt,
                      SubmissionTiming timing) {
        std::weak_ptr<DisplayCaptureOutput> weak = weak_from_this();
        encodeQueue->async([weak, buffer = std::move(buffer), generation, capturedAt, timing] {
            if (auto output = weak.lock()) {
                output->encodeStep(buffer, generation, capturedAt, timing.elapsed, timing.sincePrevious);
            }
        });
    }

    // On a still tick: the picture the gate held back goes once the gate's time has
    // come. True while one is held, so nothing older is coded in its stead.
    bool submitHeldSample() {
        if (!holdsSample.load()) {
            return false;
        }
        HeldSample held;
        SubmissionTiming timing;
        {
            std::lock_guard guard(lock);
            if (!heldSample || !isEncodingEnabled) {
                return false;
            }
            if (!cadenceGate.shouldSubmit(platform::monotonicNanoseconds())) {
                return true;
            }
            held = std::move(*heldSample);
            heldSample.reset();
            holdsSample = false;
            timing = submittedAt(held.capturedAt);
        }
        submitEncode(std::move(held.image), held.generation, held.sourceAt, timing);
        return true;
    }

    void encodeStep(const platform::PixelBuffer& buffer, std::uint64_t generation, std::uint64_t capturedAt,
                    std::uint64_t elapsed, std::optional<std::uint64_t> sincePrevious) {
        const std::uint64_t nominal = 1'000'000'000ULL / static_cast<std::uint64_t>(fps);
        const std::uint64_t duration = sincePrevious && *sincePrevious > nominal ? *sincePrevious : nominal;
        try {
            encoder->encode(buffer, static_cast<std::int64_t>(elapsed), static_cast<std::int64_t>(duration),
                            generation, cappedSigned(capturedAt), 0, std::nullopt);
        } catch (const Error& error) {
            stopEncoding();
            onFailure(error);
            return;
        }
        onSubmitted(false, 0);
    }

    void encodeOwedStep(std::uint64_t idleAt) {
        std::uint64_t elapsed = 0;
        std::optional<std::uint64_t> sincePrevious;
        std::uint64_t generation = 0;
        {
            std::lock_guard guard(lock);
            if (!isEncodingEnabled || !firstSubmittedCaptureAtNs || idleAt < *firstSubmittedCaptureAtNs) {
                return;
            }
            elapsed = std::min(idleAt - *firstSubmittedCaptureAtNs, maxI64);
            if (previousSubmittedCaptureAtNs && idleAt >= *previousSubmittedCaptureAtNs) {
                sincePrevious = std::min(idleAt - *previousSubmittedCaptureAtNs, maxI64);
            }
            generation = latestCaptureGeneration;
        }
        const std::uint64_t nominal = 1'000'000'000ULL / static_cast<std::uint64_t>(fps);
        const std::uint64_t duration = sincePrevious && *sincePrevious > nominal ? *sincePrevious : nominal;
        bool coded = false;
        try {
            coded = encoder->encodeOwedPicture(static_cast<std::int64_t>(elapsed),
                                               static_cast<std::int64_t>(duration), generation,
                                               cappedSigned(idleAt));
        } catch (const Error& error) {
            stopEncoding();
            onFailure(error);
            return;
        }
        if (coded) {
            {
                std::lock_guard guard(lock);
                previousSubmittedCaptureAtNs = idleAt;
            }
            onSubmitted(false, 0);
        }
    }

    // The framework's report that the stream stopped by itself.
    void streamDidStop(const platform::CaptureError& error) { onFailure(error); }

    void stopEncoding() {
        bool droppedHeld = false;
        {
            std::lock_guard guard(lock);
            isEncodingEnabled = false;
            droppedHeld = heldSample.has_value();
            heldSample.reset();
            holdsSample = false;
        }
        if (droppedHeld) {
            onSkipped();
        }
        if (!sampleQueue->isCurrent()) {
            sampleQueue->sync([] {});
        }
        if (!encodeQueue->isCurrent()) {
            encodeQueue->sync([] {});
        }
    }

    void requestKeyframe() { encoder->requestKeyframe(); }

    void updateAverageBitRate(std::int64_t averageBitRate) {
        std::exception_ptr failure;
        encodeQueue->sync([&] {
            try {
                encoder->updateAverageBitRate(averageBitRate);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
};

// ---- Session ----

std::shared_ptr<DisplayCaptureSession>
DisplayCaptureSession::make(std::uint32_t displayID, std::int64_t width, std::int64_t height,
                               std::int64_t fps, std::optional<platform::Rect> sourceRect, bool includeCursor,
                               std::optional<std::int64_t> keyframeInterval,
                               std::int64_t initialKeyframeCount, FrameHandler onFrame,
                               ActivityHandler onActivity, FailureHandler onFailure) {
    if (displayID == 0) {
        throw SmokeError::invalidConfiguration("display id must be positive");
    }
    if (width < 1 || height < 1) {
        throw SmokeError::invalidConfiguration("width and height must be positive");
    }
    if (fps < 1 || fps > 120) {
        throw SmokeError::invalidConfiguration("fps must be between 1 and 120");
    }
    std::shared_ptr<DisplayCaptureSession> session(new DisplayCaptureSession());
    session->displayID_ = displayID;
    session->sourceRect_ = sourceRect;
    session->width_ = width;
    session->height_ = height;
    session->fps_ = fps;
    session->includeCursor_ = includeCursor;
    session->keyframeInterval_ = keyframeInterval;
    session->initialKeyframeCount_ = initialKeyframeCount;
    session->frameHandler_ = std::move(onFrame);
    session->activityHandler_ = std::move(onActivity);
    session->failureHandler_ = std::move(onFailure);
    return session;
}

DisplayCaptureSession::~DisplayCaptureSession() {
    try {
        stop(2.0);
    } catch (...) {
    }
}

namespace capture_detail {

platform::CaptureDisplay shareableDisplay(std::uint32_t displayID, double timeout) {
    struct Holder {
        std::mutex mutex;
        std::optional<std::vector<platform::CaptureDisplay>> content;
        std::optional<platform::CaptureError> error;
        platform::DispatchSemaphore done;
    };
    auto holder = std::make_shared<Holder>();
    platform::dispatchGlobal(platform::QualityOfService::userInteractive, [holder] {
        try {
            auto displays = platform::listCaptureDisplays();
            std::lock_guard lock(holder->mutex);
            holder->content = std::move(displays);
        } catch (const platform::CaptureError& error) {
            std::lock_guard lock(holder->mutex);
            holder->error = error;
        } catch (const std::exception& error) {
            std::lock_guard lock(holder->mutex);
            holder->error = platform::CaptureError::requestFailed("display lookup", error.what());
        }
        holder->done.signal();
    });
    if (!holder->done.waitUntil(deadlineAfter(timeout))) {
        throw SmokeError::shareableContentTimedOut();
    }
    std::lock_guard lock(holder->mutex);
    if (holder->error) {
        if (holder->error->kind == platform::CaptureError::Case::permissionDenied) {
            throw SmokeError::permissionDenied();
        }
        throw SmokeError::shareableContentFailed(holder->error->what());
    }
    if (holder->content) {
        for (const auto& display : *holder->content) {
            if (display.displayID == displayID) {
                return display;
            }
        }
    }
    throw SmokeError::displayNotFound(displayID);
}

std::optional<platform::CaptureError> waitForStream(platform::CaptureStream& stream, bool starting,
                                                    double timeout, bool& timedOut) {
    struct CompletionResult {
        std::mutex mutex;
        std::optional<platform::CaptureError> error;
        platform::DispatchSemaphore done;
    };
    auto result = std::make_shared<CompletionResult>();
    auto completion = [result](std::optional<platform::CaptureError> error) {
        {
            std::lock_guard lock(result->mutex);
            result->error = std::move(error);
        }
        result->done.signal();
    };
    if (starting) {
        stream.startCapture(completion);
    } else {
        stream.stopCapture(completion);
    }
    timedOut = !result->done.waitUntil(deadlineAfter(timeout));
    std::lock_guard lock(result->mutex);
    return result->error;
}

} // namespace capture_detail

namespace {

// The stream's shape: the output size, paced by the display's refresh rate where
// it has one (else at most `fps`), in NV12, with or without the cursor.
platform::CaptureStreamConfiguration captureStreamConfiguration(std::int64_t width, std::int64_t height,
                                                                std::int64_t fps, bool includeCursor,
                                                                std::optional<double> refreshRate) {
    platform::CaptureStreamConfiguration configuration;
    configuration.width = static_cast<int>(width);
    configuration.height = static_cast<int>(height);
    const bool paceAtDisplayRate = refreshRate && std::isfinite(*refreshRate) && *refreshRate > 0;
    configuration.minimumFrameInterval =
        paceAtDisplayRate ? std::chrono::nanoseconds(0) : std::chrono::nanoseconds(1'000'000'000LL / fps);
    configuration.queueDepth = 8;
    configuration.pixelFormat = platform::PixelFormat::nv12;
    configuration.showsCursor = includeCursor;
    return configuration;
}

// A source rectangle that is not empty and lies inside the display.
bool sourceRectFitsDisplay(const platform::Rect& r, const platform::CaptureDisplay& display) {
    const double displayWidth = display.bounds.size.width;
    const double displayHeight = display.bounds.size.height;
    const bool inside = r.origin.x >= 0 && r.origin.y >= 0 && r.origin.x + r.size.width <= displayWidth &&
                        r.origin.y + r.size.height <= displayHeight;
    const bool empty = !(r.size.width > 0 && r.size.height > 0);
    return inside && !empty;
}

// The stream over the display, its samples and its stop going to the output
// while the output lives.
std::shared_ptr<platform::CaptureStream>
captureStreamInto(const std::shared_ptr<DisplayCaptureOutput>& output,
                  const platform::CaptureDisplay& display,
                  const platform::CaptureStreamConfiguration& configuration) {
    auto stream = std::make_shared<platform::CaptureStream>(display, configuration);
    std::weak_ptr<DisplayCaptureOutput> weakOutput = output;
    stream->addStreamOutput(
        [weakOutput](platform::CaptureSample sample) {
            if (auto o = weakOutput.lock()) {
                o->stream(std::move(sample));
            }
        },
        output->sampleQueue);
    stream->setStopHandler([weakOutput](const platform::CaptureError& error) {
        if (auto o = weakOutput.lock()) {
            o->streamDidStop(error);
        }
    });
    return stream;
}

} // namespace

void DisplayCaptureSession::resetForStart() {
    std::lock_guard guard(lock_);
    if (phase_ != DisplayCaptureSessionPhase::idle && phase_ != DisplayCaptureSessionPhase::stopped) {
        throw SmokeError::invalidConfiguration("capture session is already active");
    }
    phase_ = DisplayCaptureSessionPhase::idle;
    starting_ = true;
    stopRequestedWhileStarting_ = false;
    failure_.reset();
    receivedCallbackCount_ = capturedFrameCount_ = idleCallbackCount_ = blankCallbackCount_ = 0;
    suspendedCallbackCount_ = startedCallbackCount_ = stoppedCallbackCount_ = unknownStatusCallbackCount_ = 0;
    encodedFrameCount_ = 0;
    submittedDistinctCaptureGenerationCount_ = submittedReusedCaptureGenerationCount_ = 0;
    skippedCaptureGenerationCount_ = 0;
    lastCaptureCallbackAtNs_.reset();
    captureCallbackIntervalsNs_.clear();
}

std::shared_ptr<X264AnnexBEncoder> DisplayCaptureSession::makeEncoder(std::uint64_t startedAt) {
    std::weak_ptr<DisplayCaptureSession> weak = weak_from_this();
    return std::make_shared<X264AnnexBEncoder>(
        width_, height_, fps_, std::nullopt, keyframeInterval_, initialKeyframeCount_, true, true,
        [weak, startedAt](X264AnnexBEncoder::Result result) {
            if (auto session = weak.lock()) {
                session->handleEncoderResult(result, startedAt);
            }
        });
}

std::shared_ptr<DisplayCaptureOutput>
DisplayCaptureSession::makeOutput(const std::shared_ptr<X264AnnexBEncoder>& encoder,
                                     std::uint64_t startedAt, std::optional<double> refreshRate) {
    std::weak_ptr<DisplayCaptureSession> weak = weak_from_this();
    auto output = std::make_shared<DisplayCaptureOutput>();
    output->fps = fps_;
    output->encoder = encoder;
    output->diagnosticStartedAtNs = startedAt;
    output->cadenceGate = DisplayCaptureCadenceGate(fps_, refreshRate);
    output->onCallbackStatus = [weak](std::optional<std::int64_t> status) {
        auto session = weak.lock();
        if (!session) {
            return;
        }
        if (status != static_cast<std::int64_t>(platform::CaptureFrameStatus::complete) &&
            session->activityHandler_) {
            session->activityHandler_(status ==
                                      static_cast<std::int64_t>(platform::CaptureFrameStatus::idle));
        }
        session->recordCallbackStatus(status);
    };
    output->onCaptured = [weak](std::uint64_t at) {
        if (auto session = weak.lock()) {
            session->recordCapturedFrame(at);
        }
    };
    output->onSubmitted = [weak](bool reused, std::int64_t skipped) {
        if (auto session = weak.lock()) {
            session->recordSubmittedCaptureGeneration(reused, skipped);
        }
    };
    output->onSkipped = [weak] {
        if (auto session = weak.lock()) {
            session->recordSkippedCaptureGeneration();
        }
    };
    output->onFailure = [weak](const Error& error) {
        if (auto session = weak.lock()) {
            session->recordFailure(error);
            if (session->failureHandler_) {
                session->failureHandler_(error);
            }
        }
    };
    return output;
}

bool DisplayCaptureSession::adoptUnlessStopped(const std::shared_ptr<platform::CaptureStream>& stream,
                                                  const std::shared_ptr<DisplayCaptureOutput>& output,
                                                  const std::shared_ptr<X264AnnexBEncoder>& encoder) {
    std::lock_guard guard(lock_);
    if (stopRequestedWhileStarting_) {
        phase_ = DisplayCaptureSessionPhase::stopped;
        return false;
    }
    stream_ = stream;
    output_ = output;
    encoder_ = encoder;
    phase_ = DisplayCaptureSessionPhase::running;
    return true;
}

void DisplayCaptureSession::start(double timeout) {
    if (!(timeout > 0)) {
        throw SmokeError::invalidConfiguration("timeout must be positive");
    }
    resetForStart();
    struct StartEnds {
        DisplayCaptureSession& session;
        ~StartEnds() {
            std::lock_guard guard(session.lock_);
            session.starting_ = false;
        }
    } startEnds{*this};
    const std::uint64_t startedAt = platform::monotonicNanoseconds();
    captureLog().notice("CAPTURE_START_REQUEST display=" + std::to_string(displayID_) +
                        " output=" + std::to_string(width_) + "x" + std::to_string(height_) +
                        " source_rect=" + rectText(sourceRect_));

    try {
        platform::checkCaptureAccess();
    } catch (const platform::CaptureError& error) {
        if (error.kind == platform::CaptureError::Case::permissionDenied) {
            // On Wayland the cause is the desktop's (its portal missing), told as it says it.
            SmokeError denied = platform::isWaylandSession() ? SmokeError::permissionDenied(error.what())
                                                             : SmokeError::permissionDenied();
            recordFailure(denied);
            throw denied;
        }
        // An unreachable server shows in the display lookup that follows.
    }
    platform::CaptureDisplay display = capture_detail::shareableDisplay(displayID_, timeout);
    captureLog().notice("CAPTURE_SHAREABLE_DISPLAY_READY elapsed_ms=" +
                        std::to_string(millisecondsSince(startedAt)));

    auto encoder = makeEncoder(startedAt);
    const std::optional<double> refreshRate = display.refreshRate;
    auto output = makeOutput(encoder, startedAt, refreshRate);

    platform::CaptureStreamConfiguration configuration =
        captureStreamConfiguration(width_, height_, fps_, includeCursor_, refreshRate);
    if (sourceRect_) {
        if (!sourceRectFitsDisplay(*sourceRect_, display)) {
            SmokeError error =
                SmokeError::invalidConfiguration("capture source rect must be inside the display bounds");
            recordFailure(error);
            throw error; // the output and encoder go with this scope
        }
        configuration.sourceRect = *sourceRect_;
    }
    auto stream = captureStreamInto(output, display, configuration);

    if (!adoptUnlessStopped(stream, output, encoder)) {
        // Stopped before the stream ever started: nothing to wait for but the encoder.
        encoder->invalidate();
        captureLog().notice("CAPTURE_START_CANCELLED elapsed_ms=" +
                            std::to_string(millisecondsSince(startedAt)));
        return;
    }
    {
        std::lock_guard guard(output->lock);
        output->isEncodingEnabled = true;
    }

    bool timedOut = false;
    // A Wayland desktop may first ask the user which screen to share.
    std::optional<platform::CaptureError> startError = capture_detail::waitForStream(
        *stream, true, timeout + platform::desktopAnswerAllowanceSeconds(), timedOut);
    if (!timedOut && !startError) {
        captureLog().notice("CAPTURE_STREAM_STARTED elapsed_ms=" +
                            std::to_string(millisecondsSince(startedAt)));
        return;
    }
    SmokeError error =
        timedOut ? SmokeError::captureStartTimedOut() : SmokeError::captureStartFailed(startError->what());
    releaseAfterFailedStart(output, encoder);
    recordFailure(error);
    throw error;
}

void DisplayCaptureSession::releaseAfterFailedStart(const std::shared_ptr<DisplayCaptureOutput>& output,
                                                       const std::shared_ptr<X264AnnexBEncoder>& encoder) {
    output->stopEncoding();
    std::shared_ptr<platform::CaptureStream> stream;
    {
        std::lock_guard guard(lock_);
        stream = std::move(stream_);
        output_.reset();
        encoder_.reset();
    }
    if (stream) {
        bool timedOut = false;
        capture_detail::waitForStream(*stream, false, 2.0, timedOut);
    }
    encoder->invalidate();
}

void DisplayCaptureSession::runWithoutStream(std::optional<double> refreshRate) {
    resetForStart();
    const std::uint64_t startedAt = platform::monotonicNanoseconds();
    auto encoder = makeEncoder(startedAt);
    auto output = makeOutput(encoder, startedAt, refreshRate);
    adoptUnlessStopped(nullptr, output, encoder);
    {
        std::lock_guard guard(output->lock);
        output->isEncodingEnabled = true;
    }
    std::lock_guard guard(lock_);
    starting_ = false;
}

void DisplayCaptureSession::deliverSample(platform::CaptureSample sample) {
    std::shared_ptr<DisplayCaptureOutput> output;
    {
        std::lock_guard guard(lock_);
        output = output_;
    }
    if (!output) {
        return;
    }
    output->sampleQueue->sync([&] { output->stream(std::move(sample)); });
    output->encodeQueue->sync([] {});
}

void DisplayCaptureSession::stop(double timeout) {
    std::shared_ptr<platform::CaptureStream> stream;
    std::shared_ptr<DisplayCaptureOutput> output;
    std::shared_ptr<X264AnnexBEncoder> encoder;
    {
        std::lock_guard guard(lock_);
        if (phase_ != DisplayCaptureSessionPhase::running &&
            phase_ != DisplayCaptureSessionPhase::failed) {
            if (starting_) {
                stopRequestedWhileStarting_ = true;
            }
            return;
        }
        phase_ = DisplayCaptureSessionPhase::stopping;
        stream = std::move(stream_);
        output = std::move(output_);
        encoder = std::move(encoder_);
    }
    if (output) {
        output->stopEncoding();
    }
    std::exception_ptr kept;
    std::optional<std::string> keptText;
    if (stream) {
        bool timedOut = false;
        std::optional<platform::CaptureError> error =
            capture_detail::waitForStream(*stream, false, timeout, timedOut);
        if (timedOut || error) {
            SmokeError failure =
                timedOut ? SmokeError::captureStopTimedOut() : SmokeError::captureStopFailed(error->what());
            keptText = localizedDescription(failure);
            kept = std::make_exception_ptr(failure);
        }
    }
    if (encoder) {
        try {
            encoder->complete();
        } catch (const Error& error) {
            if (!kept) {
                keptText = localizedDescription(error);
                kept = std::current_exception();
            }
        }
        encoder->invalidate();
    }
    {
        std::lock_guard guard(lock_);
        phase_ = kept ? DisplayCaptureSessionPhase::failed : DisplayCaptureSessionPhase::stopped;
        if (kept) {
            failure_ = keptText;
        }
    }
    if (kept) {
        std::rethrow_exception(kept);
    }
}

void DisplayCaptureSession::handleEncoderResult(const X264AnnexBEncoder::Result& result,
                                                   std::uint64_t startedAtNs) {
    if (const auto* error = std::get_if<X264AnnexBEncoderError>(&result)) {
        recordFailure(*error);
        if (failureHandler_) {
            failureHandler_(*error);
        }
        return;
    }
    const EncodedH264AnnexBFrame& frame = std::get<EncodedH264AnnexBFrame>(result);
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (phase_ != DisplayCaptureSessionPhase::running &&
            phase_ != DisplayCaptureSessionPhase::stopping) {
            return;
        }
        first = ++encodedFrameCount_ == 1;
    }
    if (first) {
        captureLog().notice(
            "CAPTURE_FIRST_ENCODED_FRAME elapsed_ms=" + std::to_string(millisecondsSince(startedAtNs)) +
            " keyframe=" + (frame.isKeyframe ? "true" : "false") +
            " bytes=" + std::to_string(frame.payload.size()));
    }
    if (frameHandler_) {
        frameHandler_(frame);
    }
}

void DisplayCaptureSession::recordFailure(const Error& error) {
    const std::string localized = localizedDescription(error);
    captureLog().error("CAPTURE_FAILED display=" + std::to_string(displayID_) + " error=" + error.what() +
                       " localized=" + localized);
    std::lock_guard guard(lock_);
    phase_ = DisplayCaptureSessionPhase::failed;
    failure_ = localized;
}

void DisplayCaptureSession::recordCallbackStatus(std::optional<std::int64_t> status) {
    std::lock_guard guard(lock_);
    if (phase_ != DisplayCaptureSessionPhase::running) {
        return;
    }
    ++receivedCallbackCount_;
    if (!status) {
        ++unknownStatusCallbackCount_;
        return;
    }
    switch (*status) {
    case 0:
        break;
    case 1:
        ++idleCallbackCount_;
        break;
    case 2:
        ++blankCallbackCount_;
        break;
    case 3:
        ++suspendedCallbackCount_;
        break;
    case 4:
        ++startedCallbackCount_;
        break;
    case 5:
        ++stoppedCallbackCount_;
        break;
    default:
        ++unknownStatusCallbackCount_;
    }
}

void DisplayCaptureSession::recordCapturedFrame(std::uint64_t capturedAtNs) {
    std::lock_guard guard(lock_);
    if (phase_ != DisplayCaptureSessionPhase::running) {
        return;
    }
    ++capturedFrameCount_;
    if (lastCaptureCallbackAtNs_ && capturedAtNs >= *lastCaptureCallbackAtNs_) {
        if (captureCallbackIntervalsNs_.size() >= intervalHistoryLimit) {
            captureCallbackIntervalsNs_.erase(captureCallbackIntervalsNs_.begin(),
                                              captureCallbackIntervalsNs_.begin() + intervalHistoryDrop);
        }
        captureCallbackIntervalsNs_.push_back(capturedAtNs - *lastCaptureCallbackAtNs_);
    }
    lastCaptureCallbackAtNs_ = capturedAtNs;
}

void DisplayCaptureSession::recordSubmittedCaptureGeneration(bool reused, std::int64_t skipped) {
    std::lock_guard guard(lock_);
    if (phase_ != DisplayCaptureSessionPhase::running &&
        phase_ != DisplayCaptureSessionPhase::stopping) {
        return;
    }
    ++(reused ? submittedReusedCaptureGenerationCount_ : submittedDistinctCaptureGenerationCount_);
    skippedCaptureGenerationCount_ += std::max<std::int64_t>(skipped, 0);
}

void DisplayCaptureSession::recordSkippedCaptureGeneration() {
    std::lock_guard guard(lock_);
    if (phase_ == DisplayCaptureSessionPhase::running ||
        phase_ == DisplayCaptureSessionPhase::stopping) {
        ++skippedCaptureGenerationCount_;
    }
}

std::int64_t DisplayCaptureSession::averageNanoseconds(const std::vector<std::uint64_t>& intervals) {
    if (intervals.empty()) {
        return 0;
    }
    double sum = 0;
    for (auto interval : intervals) {
        sum += static_cast<double>(interval);
    }
    double average = std::round(sum / static_cast<double>(intervals.size()));
    if (!(average > 0)) {
        return 0;
    }
    if (average >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(average);
}

std::int64_t DisplayCaptureSession::percentile95Nanoseconds(std::vector<std::uint64_t> intervals) {
    if (intervals.empty()) {
        return 0;
    }
    std::sort(intervals.begin(), intervals.end());
    const auto count = static_cast<std::int64_t>(intervals.size());
    std::int64_t index = static_cast<std::int64_t>(std::ceil(static_cast<double>(count) * 0.95)) - 1;
    index = std::clamp<std::int64_t>(index, 0, count - 1);
    return cappedSigned(intervals[static_cast<std::size_t>(index)]);
}

DisplayCaptureSessionSnapshot DisplayCaptureSession::snapshot() const {
    std::lock_guard guard(lock_);
    DisplayCaptureSessionSnapshot s;
    s.phase = phase_;
    s.displayID = displayID_;
    s.receivedCallbackCount = receivedCallbackCount_;
    s.capturedFrameCount = capturedFrameCount_;
    s.idleCallbackCount = idleCallbackCount_;
    s.blankCallbackCount = blankCallbackCount_;
    s.suspendedCallbackCount = suspendedCallbackCount_;
    s.startedCallbackCount = startedCallbackCount_;
    s.stoppedCallbackCount = stoppedCallbackCount_;
    s.unknownStatusCallbackCount = unknownStatusCallbackCount_;
    s.captureCallbackIntervalAverageNs = averageNanoseconds(captureCallbackIntervalsNs_);
    s.captureCallbackIntervalP95Ns = percentile95Nanoseconds(captureCallbackIntervalsNs_);
    s.captureCallbackIntervalMaxNs = captureCallbackIntervalsNs_.empty()
                                         ? 0
                                         : cappedSigned(*std::max_element(captureCallbackIntervalsNs_.begin(),
                                                                          captureCallbackIntervalsNs_.end()));
    s.encodedFrameCount = encodedFrameCount_;
    s.submittedDistinctCaptureGenerationCount = submittedDistinctCaptureGenerationCount_;
    s.submittedReusedCaptureGenerationCount = submittedReusedCaptureGenerationCount_;
    s.skippedCaptureGenerationCount = skippedCaptureGenerationCount_;
    s.failure = failure_;
    return s;
}

void DisplayCaptureSession::updateAverageBitRate(std::int64_t averageBitRate) {
    std::shared_ptr<DisplayCaptureOutput> output;
    {
        std::lock_guard guard(lock_);
        if (phase_ == DisplayCaptureSessionPhase::running) {
            output = output_;
        }
    }
    if (!output) {
        throw SmokeError::invalidConfiguration("capture session is not active");
    }
    output->updateAverageBitRate(averageBitRate);
}

void DisplayCaptureSession::requestKeyframe() {
    std::shared_ptr<DisplayCaptureOutput> output;
    {
        std::lock_guard guard(lock_);
        if (phase_ == DisplayCaptureSessionPhase::running) {
            output = output_;
        }
    }
    if (output) {
        output->requestKeyframe();
    }
}

} // namespace quandrel

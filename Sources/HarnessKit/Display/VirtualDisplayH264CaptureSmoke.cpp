#include "HarnessKit/Display/VirtualDisplayH264CaptureSmoke.hpp"

#include "Platform/Capture/Capture.hpp"
#include "Platform/Capture/CaptureStream.hpp"
#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Files/Files.hpp"
#include "Core/Display/DisplayCaptureSession+Platform.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <variant>

namespace quandrel {

namespace {

using SmokeError = VirtualDisplayH264CaptureError;

// Shared by the sample handler, the encoder's output and run.
class CaptureState {
public:
    explicit CaptureState(std::int64_t target) : targetFrameCount_(target) {}

    platform::DispatchSemaphore captureComplete;

    std::optional<std::int64_t> claimFrame() {
        std::lock_guard guard(lock_);
        if (error_ || capturedFrameCount_ >= targetFrameCount_) {
            return std::nullopt;
        }
        std::int64_t index = capturedFrameCount_++;
        if (capturedFrameCount_ == targetFrameCount_) {
            signalLocked();
        }
        return index;
    }
    void recordEncoded(const X264AnnexBEncoder::Result& result) {
        std::lock_guard guard(lock_);
        if (const auto* frame = std::get_if<EncodedH264AnnexBFrame>(&result)) {
            frames_.push_back(*frame);
            return;
        }
        error_ = SmokeError::encoderFailed(std::get<X264AnnexBEncoderError>(result));
        signalLocked();
    }
    void recordCaptureError(SmokeError error) {
        std::lock_guard guard(lock_);
        error_ = std::move(error);
        signalLocked();
    }
    std::int64_t capturedFrameCount() {
        std::lock_guard guard(lock_);
        return capturedFrameCount_;
    }
    std::vector<EncodedH264AnnexBFrame> frames() {
        std::lock_guard guard(lock_);
        return frames_;
    }
    std::optional<SmokeError> error() {
        std::lock_guard guard(lock_);
        return error_;
    }

private:
    void signalLocked() {
        if (!std::exchange(completionSignaled_, true)) {
            captureComplete.signal();
        }
    }

    std::mutex lock_;
    std::int64_t targetFrameCount_;
    std::int64_t capturedFrameCount_ = 0;
    std::vector<EncodedH264AnnexBFrame> frames_;
    std::optional<SmokeError> error_;
    bool completionSignaled_ = false;
};

// Invalidates the encoder on every way out once the stream has started.
struct EncoderInvalidation {
    std::shared_ptr<X264AnnexBEncoder> encoder;
    ~EncoderInvalidation() {
        if (encoder) {
            encoder->invalidate();
        }
    }
};

} // namespace

std::int64_t VirtualDisplayH264CaptureSmoke::presentationTimeNs(const platform::CaptureSample& sample,
                                                                  std::int64_t index, std::int64_t fps) {
    if (sample.presentationTimeNs) {
        return *sample.presentationTimeNs;
    }
    return fps < 1 ? 0 : index * 1'000'000'000 / fps;
}

VirtualDisplayH264CaptureSmokeResult
VirtualDisplayH264CaptureSmoke::run(std::uint32_t displayID, std::int64_t width, std::int64_t height,
                                       std::int64_t fps, std::int64_t frameCount, double timeout,
                                       const std::optional<std::filesystem::path>& outputURL) {
    if (width < 1 || height < 1) {
        throw SmokeError::invalidConfiguration("width and height must be positive");
    }
    if (fps < 1 || fps > 120) {
        throw SmokeError::invalidConfiguration("fps must be between 1 and 120");
    }
    if (frameCount < 1) {
        throw SmokeError::invalidConfiguration("frame count must be positive");
    }
    if (!(timeout > 0)) {
        throw SmokeError::invalidConfiguration("timeout must be positive");
    }
    const double stepTimeout = std::min(timeout, 10.0);

    try {
        platform::checkCaptureAccess();
    } catch (const platform::CaptureError& error) {
        if (error.kind == platform::CaptureError::Case::permissionDenied) {
            throw SmokeError::permissionDenied();
        }
    }
    platform::CaptureDisplay display = capture_detail::shareableDisplay(displayID, stepTimeout);
    auto state = std::make_shared<CaptureState>(frameCount);

    auto encoder = std::make_shared<X264AnnexBEncoder>(
        width, height, fps, std::nullopt, std::nullopt, 1, true, true,
        [state](X264AnnexBEncoder::Result result) { state->recordEncoded(result); });

    platform::CaptureStreamConfiguration configuration;
    configuration.width = static_cast<int>(width);
    configuration.height = static_cast<int>(height);
    configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000LL / fps);
    configuration.queueDepth = 5;
    configuration.pixelFormat = platform::PixelFormat::bgra;
    configuration.showsCursor = true;
    auto sampleQueue = std::make_shared<platform::DispatchQueue>("com.vorn.quandrel.mac-display-capture");
    platform::CaptureStream stream(display, configuration);
    const std::int64_t frameDurationNs = 1'000'000'000LL / fps;
    stream.addStreamOutput(
        [state, encoder, frameDurationNs, fps](platform::CaptureSample sample) {
            std::optional<std::int64_t> index = state->claimFrame();
            if (!index || !sample.image) {
                return;
            }
            try {
                encoder->encode(sample.image, VirtualDisplayH264CaptureSmoke::presentationTimeNs(sample, *index, fps),
                                frameDurationNs, std::nullopt,
                                std::nullopt, 0, std::nullopt);
            } catch (const X264AnnexBEncoderError& error) {
                state->recordCaptureError(SmokeError::encoderFailed(error));
            } catch (const std::exception& error) {
                state->recordCaptureError(SmokeError::invalidConfiguration(error.what()));
            }
        },
        sampleQueue);
    stream.setStopHandler([state](const platform::CaptureError& error) {
        state->recordCaptureError(SmokeError::captureStopped(error.what()));
    });

    bool timedOut = false;
    std::optional<platform::CaptureError> startError =
        capture_detail::waitForStream(stream, true, stepTimeout, timedOut);
    if (timedOut) {
        throw SmokeError::captureStartTimedOut();
    }
    if (startError) {
        if (startError->kind == platform::CaptureError::Case::permissionDenied) {
            throw SmokeError::permissionDenied();
        }
        throw SmokeError::captureStartFailed(startError->what());
    }
    EncoderInvalidation invalidation{encoder};

    const bool complete =
        state->captureComplete.waitFor(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(timeout)));
    const std::int64_t captured = state->capturedFrameCount();

    std::optional<platform::CaptureError> stopError =
        capture_detail::waitForStream(stream, false, stepTimeout, timedOut);
    if (timedOut) {
        throw SmokeError::captureStopTimedOut();
    }
    if (stopError) {
        throw SmokeError::captureStopFailed(stopError->what());
    }
    sampleQueue->sync([] {}); // samples already handed over reach the encoder first
    if (!complete) {
        throw SmokeError::captureFramesTimedOut(frameCount, captured);
    }
    encoder->complete();

    if (auto error = state->error()) {
        throw *error;
    }
    std::vector<EncodedH264AnnexBFrame> frames = state->frames();
    if (frames.empty()) {
        throw SmokeError::noEncodedFrames();
    }
    const auto keyframes =
        std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f.isKeyframe; });
    if (keyframes == 0) {
        throw SmokeError::noKeyframe();
    }
    Bytes annexB;
    for (const auto& frame : frames) {
        annexB.insert(annexB.end(), frame.payload.begin(), frame.payload.end());
    }
    if (outputURL) {
        if (outputURL->has_parent_path()) {
            platform::createDirectories(outputURL->parent_path());
        }
        platform::writeFileAtomically(*outputURL, annexB);
    }
    VirtualDisplayH264CaptureSmokeResult result;
    result.marker = std::string(marker);
    result.displayID = displayID;
    result.width = width;
    result.height = height;
    result.capturedFrameCount = captured;
    result.encodedFrameCount = static_cast<std::int64_t>(frames.size());
    result.keyframeCount = static_cast<std::int64_t>(keyframes);
    result.totalBytes = static_cast<std::int64_t>(annexB.size());
    if (outputURL) {
        result.outputPath = outputURL->string();
    }
    return result;
}

} // namespace quandrel

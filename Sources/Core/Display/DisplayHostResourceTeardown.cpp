#include "Core/Display/DisplayHostResourceTeardown.hpp"

#include <exception>
#include <utility>

namespace quandrel {

namespace {

// The failure text of a step, or none when it succeeded.
std::optional<std::string> failureOf(const std::function<void()>& step) {
    try {
        step();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown error");
    }
}

} // namespace

DisplayHostResourceTeardown::DisplayHostResourceTeardown(FinishQueue finishQueue,
                                                               ReleaseStep destroyDisplay)
    : finishQueue_(std::move(finishQueue)), destroyDisplay_(std::move(destroyDisplay)) {}

// Called with executionLock_ held and lock_ released.
void DisplayHostResourceTeardown::runCaptureStop(const ReleaseStep& stop) {
    auto failure = failureOf(stop);
    std::lock_guard guard(lock_);
    if (failure) {
        cleanupFailures_[captureStopStep] = std::move(*failure);
        stopCapture_ = stop; // kept so a retry runs it again
    } else {
        cleanupFailures_.erase(captureStopStep);
        stopCapture_.reset();
    }
}

// Called with executionLock_ held and lock_ released.
void DisplayHostResourceTeardown::performDisplayCleanup() {
    auto failure = failureOf(destroyDisplay_);
    std::lock_guard guard(lock_);
    if (failure) {
        cleanupFailures_[displayCleanupStep] = std::move(*failure);
    } else {
        cleanupFailures_.erase(displayCleanupStep);
        displayCleanupComplete_ = true;
    }
}

void DisplayHostResourceTeardown::installCaptureStop(ReleaseStep stop) {
    std::lock_guard execution(executionLock_);
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            stopCapture_ = std::move(stop);
            return;
        }
    }
    runCaptureStop(stop);
}

void DisplayHostResourceTeardown::cancel(const std::string& reason) {
    std::lock_guard execution(executionLock_);
    std::optional<ReleaseStep> stop;
    {
        std::lock_guard guard(lock_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        stop = stopCapture_;
    }
    if (stop) {
        runCaptureStop(*stop);
    }
    bool finishNow = false;
    {
        std::lock_guard guard(lock_);
        finishNow = !std::exchange(queueFinished_, true);
    }
    if (finishNow && finishQueue_) {
        finishQueue_(reason);
    }
    performDisplayCleanup();
}

void DisplayHostResourceTeardown::retryCleanup() {
    std::lock_guard execution(executionLock_);
    std::optional<ReleaseStep> stop;
    bool displayDone = false;
    {
        std::lock_guard guard(lock_);
        if (!cancelled_) {
            return;
        }
        stop = stopCapture_;
        displayDone = displayCleanupComplete_;
    }
    if (stop) {
        runCaptureStop(*stop);
    }
    if (!displayDone) {
        performDisplayCleanup();
    }
}

std::optional<std::string> DisplayHostResourceTeardown::cleanupError() const {
    std::lock_guard execution(executionLock_);
    std::lock_guard guard(lock_);
    std::string joined;
    for (const char* step : {captureStopStep, displayCleanupStep}) {
        if (const auto found = cleanupFailures_.find(step); found != cleanupFailures_.end()) {
            joined += (joined.empty() ? "" : "; ") + found->first + " failed: " + found->second;
        }
    }
    if (joined.empty()) {
        return std::nullopt;
    }
    return joined;
}

bool DisplayHostResourceTeardown::cleanupComplete() const {
    std::lock_guard execution(executionLock_);
    std::lock_guard guard(lock_);
    return cancelled_ && queueFinished_ && !stopCapture_ && displayCleanupComplete_ &&
           cleanupFailures_.empty();
}

bool DisplayHostResourceTeardown::isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
}

} // namespace quandrel

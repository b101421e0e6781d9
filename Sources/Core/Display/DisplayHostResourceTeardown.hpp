#pragma once

// Gives back the resources of one display-stream operation in a fixed order
// (capture stop, queue finish, display cleanup), remembers every step that
// failed and lets the owner retry them later.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quandrel {

class DisplayHostResourceTeardown {
public:
    using FinishQueue = std::function<void(const std::string& reason)>; // cannot fail
    using ReleaseStep = std::function<void()>;                          // throws on failure

    static constexpr const char* captureStopStep = "capture stop";
    static constexpr const char* displayCleanupStep = "virtual display teardown";

    DisplayHostResourceTeardown(FinishQueue finishQueue, ReleaseStep destroyDisplay);
    DisplayHostResourceTeardown(const DisplayHostResourceTeardown&) = delete;
    DisplayHostResourceTeardown& operator=(const DisplayHostResourceTeardown&) = delete;

    // Before cancel: stores (or replaces) the capture stop. After cancel: the
    // capture came up late, so it is stopped at once.
    void installCaptureStop(ReleaseStep stop);
    // Runs every step once; a second cancel does nothing.
    void cancel(const std::string& reason);
    // Runs again the steps that failed; nothing before cancel.
    void retryCleanup();
    // "<step> failed: <text>" per failed step, capture stop first, joined by "; ".
    std::optional<std::string> cleanupError() const;
    // Whether cancel has run (the operation is over, its release may still be pending).
    bool isCancelled() const;
    bool cleanupComplete() const;

private:
    void runCaptureStop(const ReleaseStep& stop);
    void performDisplayCleanup();

    // executionLock_ serialises the release steps and is always taken before lock_.
    mutable std::mutex executionLock_;
    mutable std::mutex lock_;
    FinishQueue finishQueue_;
    ReleaseStep destroyDisplay_;
    std::optional<ReleaseStep> stopCapture_;
    bool cancelled_ = false;
    bool queueFinished_ = false;
    bool displayCleanupComplete_ = false;
    std::map<std::string, std::string> cleanupFailures_;
};

} // namespace quandrel

// What the service hands the screen and viewer rooms (WorkspaceRoomHost)
// beyond its one-line answers: the clock of the deadlines and the deferred jobs.

#include "Workspace/Connectivity/WorkspaceService.hpp"

#include "Platform/Clock/Clock.hpp"
#include "Platform/Dispatch/Dispatch.hpp"

#include <algorithm>

namespace quandrel {

double WorkspaceService::uptime() const {
    if (uptime_) {
        return uptime_();
    }
    return static_cast<double>(platform::monotonicNanoseconds()) / 1e9;
}

std::uint64_t WorkspaceService::uptimeNanoseconds() const {
    if (uptime_) {
        return static_cast<std::uint64_t>(std::max(0.0, uptime_()) * 1e9);
    }
    return platform::monotonicNanoseconds();
}

ScheduledJob WorkspaceService::scheduleAfter(double seconds, std::function<void()> job) {
    if (schedule_) {
        return schedule_(seconds, std::move(job));
    }
    std::shared_ptr<platform::NetworkQueue> queue;
    {
        std::lock_guard guard(lock_);
        if (!deferredQueue_) {
            deferredQueue_ = platform::NetworkQueue::make("com.vorn.quandrel.mac-unified.deferred");
        }
        queue = deferredQueue_;
    }
    // The job may block on a stop in progress: it runs on the pool, not on the timer's queue.
    const auto timer =
        platform::Timer::schedule(queue, platform::durationFromSeconds(seconds), [job = std::move(job)] {
            platform::dispatchGlobal(platform::QualityOfService::utility, job);
        });
    return {[timer] { timer.cancel(); }};
}

} // namespace quandrel

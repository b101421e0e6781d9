#include "Platform/Dispatch/SerialExecutor.hpp"

#include <algorithm>
#include <cmath>

namespace quandrel::platform {

namespace {
std::chrono::steady_clock::duration durationOf(double seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds)) {
        return std::chrono::steady_clock::duration::zero();
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}
} // namespace

DispatchQueueExecutor::DispatchQueueExecutor(std::string label)
    : queue_(std::make_shared<DispatchQueue>(std::move(label))) {}

DispatchQueueExecutor::DispatchQueueExecutor(std::shared_ptr<DispatchQueue> queue)
    : queue_(std::move(queue)) {}

void DispatchQueueExecutor::async(DispatchWork work) {
    queue_->async(std::move(work));
}

void DispatchQueueExecutor::asyncAfter(double seconds, DispatchWork work) {
    queue_->asyncAfter(durationOf(seconds), std::move(work));
}

bool DispatchQueueExecutor::isCurrent() const {
    return queue_->isCurrent();
}

ManualSerialExecutor::Running::Running(ManualSerialExecutor& executor) : executor(executor) {
    std::lock_guard guard(executor.mutex_);
    previous = executor.runner_;
    wasRunning = executor.running_;
    executor.runner_ = std::this_thread::get_id();
    executor.running_ = true;
}

ManualSerialExecutor::Running::~Running() {
    std::lock_guard guard(executor.mutex_);
    executor.runner_ = previous;
    executor.running_ = wasRunning;
}

void ManualSerialExecutor::async(DispatchWork work) {
    std::lock_guard guard(mutex_);
    ready_.push_back(std::move(work));
}

void ManualSerialExecutor::asyncAfter(double seconds, DispatchWork work) {
    std::lock_guard guard(mutex_);
    const double delay = (seconds > 0 && std::isfinite(seconds)) ? seconds : 0;
    delayed_.emplace(now_ + delay, std::move(work));
}

bool ManualSerialExecutor::isCurrent() const {
    std::lock_guard guard(mutex_);
    return running_ && runner_ == std::this_thread::get_id();
}

bool ManualSerialExecutor::runOne() {
    DispatchWork work;
    {
        std::lock_guard guard(mutex_);
        while (!delayed_.empty() && delayed_.begin()->first <= now_) {
            ready_.push_back(std::move(delayed_.begin()->second));
            delayed_.erase(delayed_.begin());
        }
        if (ready_.empty()) {
            return false;
        }
        work = std::move(ready_.front());
        ready_.pop_front();
    }
    Running running(*this);
    work();
    work = nullptr; // captures go while the job still counts as running here
    return true;
}

std::size_t ManualSerialExecutor::runUntilIdle() {
    std::size_t count = 0;
    while (runOne()) {
        ++count;
    }
    return count;
}

std::size_t ManualSerialExecutor::advance(double seconds) {
    double target = 0;
    {
        std::lock_guard guard(mutex_);
        target = now_ + ((seconds > 0 && std::isfinite(seconds)) ? seconds : 0);
    }
    std::size_t count = runUntilIdle();
    for (;;) {
        {
            std::lock_guard guard(mutex_);
            if (delayed_.empty() || delayed_.begin()->first > target) {
                now_ = target;
                break;
            }
            now_ = std::max(now_, delayed_.begin()->first);
        }
        count += runUntilIdle();
    }
    return count + runUntilIdle();
}

double ManualSerialExecutor::now() const {
    std::lock_guard guard(mutex_);
    return now_;
}

std::size_t ManualSerialExecutor::pendingCount() const {
    std::lock_guard guard(mutex_);
    return ready_.size() + delayed_.size();
}

std::size_t ManualSerialExecutor::delayedCount() const {
    std::lock_guard guard(mutex_);
    return delayed_.size();
}

} // namespace quandrel::platform

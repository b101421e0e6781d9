#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quandrel::platform {

using DispatchWork = std::function<void()>;

// Quality of service of the shared global pool. Linux has one pool; the class
// only names the queue a job was meant for.
enum class QualityOfService { userInteractive, userInitiated, utility, background };

// A serial executor: jobs run one at a time, in submission order, on a thread
// the queue owns. Delayed jobs run in deadline order.
class DispatchQueue {
public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue(); // runs what is already due, then joins its thread
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void async(DispatchWork work);
    void asyncAfter(std::chrono::steady_clock::duration delay, DispatchWork work);
    // Runs the job on the queue and waits for it. Calling it from the queue's own
    // thread runs the job at once rather than deadlocking.
    void sync(const DispatchWork& work);
    bool isCurrent() const;
    const std::string& label() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Submits a job to the process-wide concurrent pool. Jobs may block: the pool
// grows a worker whenever none is idle, so a blocked job never starves another.
void dispatchGlobal(QualityOfService qos, DispatchWork work);

// A counting semaphore whose wait can end at a deadline.
class DispatchSemaphore {
public:
    explicit DispatchSemaphore(std::int64_t initial = 0) : count_(initial) {}
    void signal();
    void wait();
    // True when signalled before the deadline, false when the wait ran out.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);
    bool waitFor(std::chrono::steady_clock::duration timeout) {
        return waitUntil(std::chrono::steady_clock::now() + timeout);
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::int64_t count_;
};

} // namespace quandrel::platform

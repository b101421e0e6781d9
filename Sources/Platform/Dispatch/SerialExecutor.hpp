#pragma once

// The executor an object that lives on one thread runs its jobs on: a dispatch
// queue in the application (the GUI loop later), a manual executor with virtual
// time in tests. Jobs run one at a time, in submission order; delayed jobs in
// deadline order, after the jobs already due.

#include "Platform/Dispatch/Dispatch.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace quandrel::platform {

class SerialExecutor {
public:
    virtual ~SerialExecutor() = default;
    // Any thread; never waits for the executor.
    virtual void async(DispatchWork work) = 0;
    virtual void asyncAfter(double seconds, DispatchWork work) = 0;
    // True on the executor's thread while it runs one of its jobs.
    virtual bool isCurrent() const = 0;
};

// Over a dispatch queue of its own.
class DispatchQueueExecutor final : public SerialExecutor {
public:
    explicit DispatchQueueExecutor(std::string label);
    explicit DispatchQueueExecutor(std::shared_ptr<DispatchQueue> queue);

    void async(DispatchWork work) override;
    void asyncAfter(double seconds, DispatchWork work) override;
    bool isCurrent() const override;
    const std::shared_ptr<DispatchQueue>& queue() const { return queue_; }

private:
    std::shared_ptr<DispatchQueue> queue_;
};

// Runs nothing by itself: the test runs the jobs on its own thread and moves the
// virtual clock. Jobs may be submitted from any thread.
class ManualSerialExecutor final : public SerialExecutor {
public:
    void async(DispatchWork work) override;
    void asyncAfter(double seconds, DispatchWork work) override;
    bool isCurrent() const override;

    // Runs the jobs that are due, including those they submit, until none is
    // due; returns how many ran.
    std::size_t runUntilIdle();
    // Moves the clock forward, running every job that falls due on the way at its
    // deadline; returns how many ran.
    std::size_t advance(double seconds);
    // Runs `body` as if it were a job of this executor (for calls the model's
    // owner makes on its executor).
    template <class Body> decltype(auto) run(Body&& body) {
        Running running(*this);
        return body();
    }

    double now() const;
    std::size_t pendingCount() const; // due and delayed
    std::size_t delayedCount() const;

private:
    struct Running {
        explicit Running(ManualSerialExecutor& executor);
        ~Running();
        ManualSerialExecutor& executor;
        std::thread::id previous;
        bool wasRunning;
    };
    bool runOne(); // a due job, if any

    mutable std::mutex mutex_;
    std::deque<DispatchWork> ready_;
    std::multimap<double, DispatchWork> delayed_;
    double now_ = 0;
    std::thread::id runner_;
    bool running_ = false;
};

} // namespace quandrel::platform

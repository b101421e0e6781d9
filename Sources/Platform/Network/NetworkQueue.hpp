#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quandrel::platform {

// The I/O engine of the network layer with the worker threads that run it.
// One process-wide context serves the application's queues (but those made with a
// thread of their own); tests may make their own.
class NetworkContext {
public:
    explicit NetworkContext(std::size_t threadCount = 2);
    // Stops the engine and joins its threads, then runs on the calling thread
    // the jobs already posted (closing what owners let go of); waits still
    // pending never complete. Queues, connections and listeners made on it may
    // outlive it: jobs posted later are dropped, cancel() and destruction close
    // at once without callbacks.
    ~NetworkContext();
    NetworkContext(const NetworkContext&) = delete;
    NetworkContext& operator=(const NetworkContext&) = delete;

    static NetworkContext& shared();

    struct Core; // defined by the implementation
    const std::shared_ptr<Core>& core() const { return core_; }

private:
    std::shared_ptr<Core> core_;
    std::vector<std::thread> threads_;
};

// A serial queue on a network context: its jobs run one at a time, in order, on
// the context's threads. Connections, listeners and timers deliver every
// callback on their queue.
class NetworkQueue {
public:
    static std::shared_ptr<NetworkQueue> make(std::string label);
    static std::shared_ptr<NetworkQueue> make(std::string label, NetworkContext& context);
    // A queue with an engine and a thread of its own, for a connection that
    // carries a lot: each completion runs on the thread that polled for it, with no
    // hand-off to another worker, and a job that blocks holds up nothing else. The
    // thread ends once the queue is gone and the work begun on it has ended.
    static std::shared_ptr<NetworkQueue> makeOnOwnThread(std::string label);
    ~NetworkQueue();
    NetworkQueue(const NetworkQueue&) = delete;
    NetworkQueue& operator=(const NetworkQueue&) = delete;

    const std::string& label() const { return label_; }
    void async(std::function<void()> work);
    // Runs the job on the queue and waits for it (at once when called on the
    // queue); rethrows what the job threw. Never call it while holding a lock a
    // job of this queue takes.
    void sync(const std::function<void()>& work);
    bool isCurrent() const;

    struct Native; // defined by the implementation
    Native& native() const { return *native_; }

private:
    NetworkQueue(std::string label, const std::shared_ptr<NetworkContext::Core>& core);

    std::string label_;
    std::unique_ptr<Native> native_;
    bool ownsEngine_ = false; // made by makeOnOwnThread
};

// A one-shot timer whose handler runs on a queue. Copies share one timer.
// Dropping every copy leaves a scheduled timer running, as a dispatched work
// item does: the owner cancels it explicitly, and the handler holds its owner
// weakly.
class Timer {
public:
    Timer() = default;

    static Timer schedule(const std::shared_ptr<NetworkQueue>& queue,
                          std::chrono::steady_clock::duration delay, std::function<void()> handler);

    // Idempotent. A handler that has not begun never runs; called on the
    // timer's own queue this is exact.
    void cancel() const;
    // Scheduled, and neither fired nor cancelled.
    bool isScheduled() const;

    struct State;

private:
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Seconds as a steady-clock duration; negative and NaN give zero, too large
// gives the longest duration.
std::chrono::steady_clock::duration durationFromSeconds(double seconds);

} // namespace quandrel::platform

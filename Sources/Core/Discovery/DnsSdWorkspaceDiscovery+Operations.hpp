#pragma once

// What discovery's one-shot network operations (a browse, a reachability
// attempt, an identity-resolve attempt) need of the system, and the handle that
// hands an operation's one outcome to the caller waiting for it.

#include "Platform/DNSSD/DnsSd.hpp"
#include "Platform/Network/NetworkQueue.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quandrel {

// The system's parts by default; tests replace the DNS-SD backend, the deadline
// timers and the wall clock.
struct DnsSdDiscoveryEnvironment {
    using CancelDeadline = std::function<void()>;
    // Runs `handler` once on `queue` after `delay`, with no leeway; the returned
    // function cancels it (idempotent; exact when called on `queue`).
    using ScheduleDeadline = std::function<CancelDeadline(const std::shared_ptr<platform::NetworkQueue>& queue,
                                                          std::chrono::steady_clock::duration delay,
                                                          std::function<void()> handler)>;

    std::shared_ptr<platform::DnsSdBackend> dnsSd;
    ScheduleDeadline scheduleDeadline;
    std::function<std::chrono::system_clock::time_point()> now;

    // The system's DNS-SD (also installed for connections to service endpoints),
    // the network layer's timers and the system clock.
    static DnsSdDiscoveryEnvironment system();
};

// An operation's outcome: a value, or the error it ended with.
template <class T> struct DnsSdOperationOutcome {
    std::optional<T> value;
    std::exception_ptr error;

    static DnsSdOperationOutcome success(T value) { return {std::move(value), nullptr}; }
    static DnsSdOperationOutcome failure(std::exception_ptr error) { return {std::nullopt, std::move(error)}; }

    // The value, or the error rethrown on the caller's thread.
    T get() && {
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
};

// The one-shot completion handle: resumed once from the operation's queue,
// awaited on the caller's thread. Shared by both sides, so neither outlives it.
template <class T> class DnsSdCompletionHandle {
public:
    // Later calls do nothing.
    void resume(T value) {
        std::lock_guard lock(mutex_);
        if (!value_) {
            value_.emplace(std::move(value));
            condition_.notify_all();
        }
    }

    T wait() {
        std::unique_lock lock(mutex_);
        condition_.wait(lock, [this] { return value_.has_value(); });
        return std::move(*value_);
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::optional<T> value_;
};

} // namespace quandrel

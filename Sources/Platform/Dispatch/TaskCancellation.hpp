#pragma once

// Cancellation of a piece of work that runs in steps: its owner cancels, the
// work looks at the flag between steps and stops there.

#include "Platform/Core/Error.hpp"

#include <atomic>

namespace quandrel::platform {

class TaskCancellation {
public:
    TaskCancellation() = default;
    TaskCancellation(const TaskCancellation&) = delete;
    TaskCancellation& operator=(const TaskCancellation&) = delete;

    void cancel() noexcept { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // A cancellation nobody can trigger, for work started without one.
    static const TaskCancellation& never() {
        static const TaskCancellation none;
        return none;
    }

private:
    std::atomic<bool> cancelled_{false};
};

// What work throws when it stops because its task was cancelled.
class CancellationError : public Error {
public:
    CancellationError() : Error("The operation was cancelled.") {}

    bool operator==(const CancellationError&) const { return true; }
};

} // namespace quandrel::platform

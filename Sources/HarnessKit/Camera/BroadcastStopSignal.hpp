#pragma once

// A stop request that reaches a broadcast running in another process at once: a
// named notification that one side posts and the other observes, running a
// handler on a queue of its choice. The recovery value lets the side that asked
// for a stop retry once, 5 seconds later.

#include "Platform/Dispatch/Dispatch.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quandrel {

class BroadcastStopSignal {
public:
    static constexpr std::string_view notificationName = "com.vornik.quandrel.broadcast.stop.v1";

    // Every observer of the name in every process, this one included, is told.
    // Throws platform::NotifyError when the notification cannot be posted.
    static void post(std::string_view name);

    // Observes `name` before it returns; `handler` runs asynchronously on `queue`
    // once per delivered notification. Throws platform::NotifyError.
    BroadcastStopSignal(std::string name, std::shared_ptr<platform::DispatchQueue> queue,
                        std::function<void()> handler);
    ~BroadcastStopSignal(); // cancels
    BroadcastStopSignal(const BroadcastStopSignal&) = delete;
    BroadcastStopSignal& operator=(const BroadcastStopSignal&) = delete;

    // Stops observing; safe to call more than once, from any thread.
    void cancel();

    const std::string& name() const { return name_; }
    std::uint64_t id() const { return id_; } // never 0, never reused in this process

private:
    const std::string name_;
    const std::uint64_t id_;
    std::mutex cancelLock_;
    bool cancelled_ = false;
};

// Kept by the side that asked for a stop.
struct BroadcastStopRecovery {
    std::string operationID;
    std::optional<std::string> streamID;
    double requestedAt = 0; // seconds, on the caller's clock
    bool retryAllowed = false;

    BroadcastStopRecovery(std::string operationID, std::optional<std::string> streamID, double now)
        : operationID(std::move(operationID)), streamID(std::move(streamID)), requestedAt(now) {}

    // True, once, when asked about the same operation and stream at least 5 seconds
    // after the request; then retryAllowed is set. Otherwise false and nothing changes.
    bool observeTimeout(std::string_view operationID, const std::optional<std::string>& streamID, double now);

    bool operator==(const BroadcastStopRecovery&) const = default;
};

} // namespace quandrel

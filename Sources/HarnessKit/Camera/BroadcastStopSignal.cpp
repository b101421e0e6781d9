#include "HarnessKit/Camera/BroadcastStopSignal.hpp"

#include "Platform/Notify/Notify.hpp"

#include <map>

namespace quandrel {

namespace {

// One per process: the callback of every live observer by its number.
class Registry {
public:
    static Registry& shared() {
        static auto* registry = new Registry(); // lives for the process
        return *registry;
    }

    std::uint64_t add(std::function<void()> callback) {
        std::lock_guard guard(lock_);
        const std::uint64_t id = next_++;
        callbacks_[id] = std::move(callback);
        return id;
    }

    void remove(std::uint64_t id) {
        std::lock_guard guard(lock_);
        callbacks_.erase(id);
    }

    // The process-wide delivery: looks the callback up, then calls it unlocked.
    static void deliver(std::uint64_t token) {
        if (token == 0) {
            return;
        }
        std::function<void()> callback;
        {
            Registry& registry = shared();
            std::lock_guard guard(registry.lock_);
            const auto it = registry.callbacks_.find(token);
            if (it == registry.callbacks_.end()) {
                return; // already cancelled
            }
            callback = it->second;
        }
        callback();
    }

private:
    std::mutex lock_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks_;
};

} // namespace

void BroadcastStopSignal::post(std::string_view name) {
    platform::Notify::post(name);
}

BroadcastStopSignal::BroadcastStopSignal(std::string name, std::shared_ptr<platform::DispatchQueue> queue,
                                         std::function<void()> handler)
    : name_(std::move(name)),
      id_(Registry::shared().add(
          [queue = std::move(queue), handler = std::move(handler)] { queue->async(handler); })) {
    try {
        platform::Notify::addObserver(id_, name_, &Registry::deliver);
    } catch (...) {
        Registry::shared().remove(id_);
        throw;
    }
}

BroadcastStopSignal::~BroadcastStopSignal() {
    cancel();
}

void BroadcastStopSignal::cancel() {
    std::lock_guard guard(cancelLock_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    Registry::shared().remove(id_);
    platform::Notify::removeObserver(id_);
}

bool BroadcastStopRecovery::observeTimeout(std::string_view askedOperationID,
                                           const std::optional<std::string>& askedStreamID, double now) {
    if (askedOperationID != operationID || askedStreamID != streamID || retryAllowed || now < requestedAt ||
        now - requestedAt < 5.0) {
        return false;
    }
    retryAllowed = true;
    return true;
}

} // namespace quandrel

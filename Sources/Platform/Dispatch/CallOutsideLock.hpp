#pragma once

// A handler is chosen under its owner's lock and called after the lock is
// released: the handler may call back into its owner (and take the same lock)
// without a deadlock, and one cleared at the same time by another thread is
// either called this once or not at all.

#include <mutex>
#include <utility>

namespace quandrel::platform {

// Runs `choose` with `mutex` held; it returns the handler to call: a copy, one
// moved out of the owner, or an empty one for none. A handler that is not empty
// is then called with `args`, the lock released.
template <class Mutex, class Choose, class... Args>
void callOutsideLock(Mutex& mutex, Choose&& choose, Args&&... args) {
    auto handler = [&] {
        std::lock_guard lock(mutex);
        return choose();
    }();
    if (handler) {
        handler(std::forward<Args>(args)...);
    }
}

} // namespace quandrel::platform

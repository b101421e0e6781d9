#include "Workspace/Connectivity/Basics/SerialPublication.hpp"

namespace quandrel {

void SerialPublication::publish(const std::function<void()>& step) {
    {
        std::lock_guard guard(mutex_);
        if (running_) {
            again_ = true;
            return;
        }
        running_ = true;
    }
    for (;;) {
        try {
            step();
        } catch (...) {
            // The publication stays usable; the caller learns of the failure.
            std::lock_guard guard(mutex_);
            running_ = false;
            again_ = false;
            throw;
        }
        std::lock_guard guard(mutex_);
        if (!again_) {
            running_ = false;
            return;
        }
        again_ = false;
    }
}

} // namespace quandrel

#pragma once

// One serial step for a value that several threads publish: the step runs on one
// thread at a time, reads the newest value itself and so acts in order. A thread
// that asks while another runs the step (or the same thread, from inside the step)
// never waits: the running thread runs the step once more before it leaves. Nobody
// blocks on the publication, so the step may stop runtimes and join their threads,
// and those threads may publish in turn.

#include <functional>
#include <mutex>

namespace quandrel {

class SerialPublication {
public:
    SerialPublication() = default;
    SerialPublication(const SerialPublication&) = delete;
    SerialPublication& operator=(const SerialPublication&) = delete;

    // Runs `step` now, or leaves it to the thread that runs it already. `step`
    // must be the same for every call on one publication.
    void publish(const std::function<void()>& step);

private:
    std::mutex mutex_;
    bool running_ = false;
    bool again_ = false;
};

} // namespace quandrel

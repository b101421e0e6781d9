// Network contexts (Asio engines and their threads), serial queues on them, and
// timers on a queue.

#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Host/SystemFacts.hpp"
#include "Platform/Network/NetworkAsio.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <asio/bind_executor.hpp>
#include <asio/steady_timer.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace quandrel::platform {

namespace {

void logFault(const std::string& message) {
    SystemLog("com.vornik.quandrel.apple", "network").fault(message);
}

void runWorker(const std::shared_ptr<NetworkContext::Core>& core) {
    for (;;) {
        try {
            core->io.run();
            return;
        } catch (const std::exception& error) {
            // A job must not throw; keep the worker alive for every other queue.
            logFault(std::string("A network job threw: ") + error.what());
        } catch (...) {
            logFault("A network job threw an unknown exception");
        }
    }
}

// The threads of the engines made for one queue each. They end on their own once
// their work does, and are joined later (a finished one when the next starts); at
// exit the process stops those still running and joins them, so that none is still
// ending (its thread-local state still held) when the libraries it used are torn
// down. A thread that does not end within a few seconds is left as it is.
class OwnEngines {
public:
    static OwnEngines& instance() {
        // Never destroyed: a thread that outlasts the wait at exit still finds it.
        static OwnEngines* const engines = [] {
            auto* made = new OwnEngines;
            std::atexit([] { instance().stopAndJoin(); });
            return made;
        }();
        return *engines;
    }

    void run(std::shared_ptr<NetworkContext::Core> core) {
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(mutex_);
            takeFinishedLocked(finished);
            const auto id = nextID_++;
            std::weak_ptr<NetworkContext::Core> weak = core;
            std::thread thread([this, core = std::move(core), id]() mutable {
                runWorker(core);
                core.reset(); // the engine goes with its thread when nothing else holds it
                std::lock_guard lock(mutex_);
                for (auto& engine : engines_) {
                    engine.finished = engine.finished || engine.id == id;
                }
                ended_.notify_all();
            });
            engines_.push_back(Engine{id, std::move(weak), std::move(thread), false});
        }
        for (auto& thread : finished) {
            thread.join(); // returned from its work: only its exit is left
        }
    }

private:
    struct Engine {
        std::uint64_t id = 0;
        std::weak_ptr<NetworkContext::Core> core;
        std::thread thread;
        bool finished = false;
    };

    OwnEngines() = default;

    void takeFinishedLocked(std::vector<std::thread>& into) {
        for (auto& engine : engines_) {
            if (engine.finished) {
                into.push_back(std::move(engine.thread));
            }
        }
        std::erase_if(engines_, [](const Engine& engine) { return engine.finished; });
    }

    void stopAndJoin() {
        if (::getpid() != process_) {
            return; // a forked child: the threads were its parent's
        }
        std::vector<std::thread> finished;
        {
            std::unique_lock lock(mutex_);
            for (const auto& engine : engines_) {
                if (const auto core = engine.core.lock()) {
                    {
                        std::lock_guard stopping(core->mutex);
                        core->stopped = true;
                    }
                    core->io.stop();
                }
            }
            ended_.wait_for(lock, std::chrono::seconds(5), [&] {
                return std::all_of(engines_.begin(), engines_.end(),
                                   [](const Engine& engine) { return engine.finished; });
            });
            takeFinishedLocked(finished);
            for (auto& engine : engines_) {
                engine.thread.detach(); // stuck in a job: left to the process's end
            }
            engines_.clear();
        }
        for (auto& thread : finished) {
            thread.join();
        }
    }

    const pid_t process_ = ::getpid();
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Engine> engines_;
    std::uint64_t nextID_ = 0;
};

} // namespace

NetworkContext::NetworkContext(std::size_t threadCount)
    : core_(std::make_shared<Core>(threadCount <= 1 ? 1 : ASIO_CONCURRENCY_HINT_DEFAULT)) {
    threadCount = std::max<std::size_t>(1, threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) {
        threads_.emplace_back([core = core_] { runWorker(core); });
    }
}

NetworkContext::~NetworkContext() {
    core_->work.reset();
    core_->io.stop();
    bool onWorker = false;
    for (auto& thread : threads_) {
        if (thread.get_id() == std::this_thread::get_id()) {
            onWorker = true;
            thread.detach(); // destroyed by one of its own jobs; the thread holds the core
        } else {
            thread.join();
        }
    }
    {
        std::lock_guard lock(core_->mutex);
        core_->stopped = true;
    }
    if (onWorker) {
        return;
    }
    // Posted jobs may hold what they close strongly; run them rather than leave
    // them to cycle through the engine that owns them.
    core_->io.restart();
    try {
        core_->io.poll();
    } catch (...) {
        logFault("A network job threw while its context stopped");
    }
}

NetworkContext& NetworkContext::shared() {
    static NetworkContext context(std::clamp<std::size_t>(usableProcessorCount(), 2, 4));
    return context;
}

NetworkQueue::NetworkQueue(std::string label, const std::shared_ptr<NetworkContext::Core>& core)
    : label_(std::move(label)), native_(new Native{core, asio::make_strand(core->io)}) {}

NetworkQueue::~NetworkQueue() {
    if (ownsEngine_) {
        // Its thread runs what is still under way (the closes its connections
        // began, timers already set), then ends and frees the engine.
        native_->core->work.reset();
    }
}

std::shared_ptr<NetworkQueue> NetworkQueue::make(std::string label) {
    return make(std::move(label), NetworkContext::shared());
}

std::shared_ptr<NetworkQueue> NetworkQueue::make(std::string label, NetworkContext& context) {
    return std::shared_ptr<NetworkQueue>(new NetworkQueue(std::move(label), context.core()));
}

std::shared_ptr<NetworkQueue> NetworkQueue::makeOnOwnThread(std::string label) {
    auto core = std::make_shared<NetworkContext::Core>(1);
    std::shared_ptr<NetworkQueue> queue(new NetworkQueue(std::move(label), core));
    queue->ownsEngine_ = true;
    // Never joined by an owner: no destructor waits for a job that waits for that owner.
    OwnEngines::instance().run(std::move(core));
    return queue;
}

void NetworkQueue::async(std::function<void()> work) {
    if (work) {
        native_->post(std::move(work));
    }
}

void NetworkQueue::sync(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

bool NetworkQueue::isCurrent() const {
    return native_->strand.running_in_this_thread();
}

struct Timer::State {
    std::mutex mutex;
    bool done = false; // fired or cancelled
    std::function<void()> handler;
    std::weak_ptr<NetworkQueue> queue;
    std::weak_ptr<asio::steady_timer> timer;
};

Timer Timer::schedule(const std::shared_ptr<NetworkQueue>& queue, std::chrono::steady_clock::duration delay,
                      std::function<void()> handler) {
    auto state = std::make_shared<State>();
    state->handler = std::move(handler);
    state->queue = queue;
    auto timer = std::make_shared<asio::steady_timer>(queue->native().core->io);
    timer->expires_after(std::max(delay, std::chrono::steady_clock::duration::zero()));
    state->timer = timer;
    // The wait owns the Asio timer; the handle sees it only weakly, so a handle
    // outliving the context never touches it.
    timer->async_wait(asio::bind_executor(queue->native().strand, [state, timer](const asio::error_code&) {
        std::function<void()> run;
        {
            std::lock_guard lock(state->mutex);
            if (state->done) {
                return;
            }
            state->done = true;
            run = std::move(state->handler);
        }
        if (run) {
            run();
        }
    }));
    return Timer(std::move(state));
}

void Timer::cancel() const {
    if (!state_) {
        return;
    }
    std::function<void()> dropped;
    std::shared_ptr<NetworkQueue> queue;
    std::weak_ptr<asio::steady_timer> timer;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->done) {
            return;
        }
        state_->done = true;
        dropped = std::move(state_->handler);
        queue = state_->queue.lock();
        timer = state_->timer;
    }
    if (queue) {
        // Frees the wait now rather than at its deadline.
        queue->async([timer] {
            if (auto live = timer.lock()) {
                live->cancel();
            }
        });
    }
}

bool Timer::isScheduled() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return !state_->done;
}

std::chrono::steady_clock::duration durationFromSeconds(double seconds) {
    if (!(seconds > 0)) {
        return std::chrono::steady_clock::duration::zero();
    }
    if (seconds >= 1e9) {
        return std::chrono::steady_clock::duration::max();
    }
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

} // namespace quandrel::platform

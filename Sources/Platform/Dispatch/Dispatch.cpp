#include "Platform/Dispatch/Dispatch.hpp"
#include "Platform/Dispatch/GlobalWork.hpp"

#include <deque>
#include <map>
#include <pthread.h>
#include <thread>
#include <vector>

namespace quandrel::platform {

namespace {
thread_local const void* currentQueueState = nullptr;

// What ps, /proc and a debugger show for a queue's thread: the last parts of its
// label that fit the kernel's fifteen bytes ("files.digest" of "...files.digest").
std::string threadNameOf(const std::string& label) {
    constexpr std::size_t limit = 15;
    if (label.size() <= limit) {
        return label;
    }
    const auto tail = label.substr(label.size() - limit);
    const auto dot = tail.find('.');
    return dot == std::string::npos || dot + 1 == tail.size() ? tail : tail.substr(dot + 1);
}
} // namespace

struct DispatchQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<DispatchWork> ready;
    std::multimap<std::chrono::steady_clock::time_point, DispatchWork> delayed;
    bool stopping = false;
    std::thread thread;

    void run() {
        currentQueueState = this;
        ::pthread_setname_np(::pthread_self(), threadNameOf(label).c_str());
        std::unique_lock lock(mutex);
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            while (!delayed.empty() && delayed.begin()->first <= now) {
                ready.push_back(std::move(delayed.begin()->second));
                delayed.erase(delayed.begin());
            }
            if (!ready.empty()) {
                DispatchWork work = std::move(ready.front());
                ready.pop_front();
                lock.unlock();
                work();
                work = nullptr; // release captures outside the lock
                lock.lock();
                continue;
            }
            if (stopping) {
                return;
            }
            if (delayed.empty()) {
                condition.wait(lock);
            } else {
                condition.wait_until(lock, delayed.begin()->first);
            }
        }
    }
};

DispatchQueue::DispatchQueue(std::string label) : state_(std::make_shared<State>()) {
    state_->label = std::move(label);
    state_->thread = std::thread([state = state_] { state->run(); });
}

DispatchQueue::~DispatchQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->delayed.clear();
    }
    state_->condition.notify_all();
    if (state_->thread.get_id() == std::this_thread::get_id()) {
        // Destroyed from its own job: the thread keeps the state and ends after the job returns.
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

void DispatchQueue::async(DispatchWork work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->ready.push_back(std::move(work));
    }
    state_->condition.notify_one();
}

void DispatchQueue::asyncAfter(std::chrono::steady_clock::duration delay, DispatchWork work) {
    {
        std::lock_guard lock(state_->mutex);
        state_->delayed.emplace(std::chrono::steady_clock::now() + delay, std::move(work));
    }
    state_->condition.notify_one();
}

void DispatchQueue::sync(const DispatchWork& work) {
    if (isCurrent()) {
        work();
        return;
    }
    DispatchSemaphore done;
    async([&] {
        work();
        done.signal();
    });
    done.wait();
}

bool DispatchQueue::isCurrent() const { return currentQueueState == state_.get(); }

const std::string& DispatchQueue::label() const { return state_->label; }

namespace {

// The global pool: workers are created on demand and leave after a spell of idleness.
// A worker that left is joined by the next submission or by finish(), so its
// thread-exit cleanup (the libraries' per-thread state) has run before the process ends.
class GlobalPool {
public:
    static GlobalPool& shared() {
        static auto* pool = new GlobalPool(); // lives for the process: workers may outlast main
        return *pool;
    }

    void submit(DispatchWork work) {
        std::vector<std::thread> left;
        {
            std::unique_lock lock(mutex_);
            jobs_.push_back(std::move(work));
            if (jobs_.size() > idle_) { // every idle worker can take one job; the rest need a new one
                ++workers_;
                std::thread worker([this] { workerLoop(); });
                running_.emplace(worker.get_id(), std::move(worker));
            } else {
                condition_.notify_one();
            }
            left = takeLeft();
        }
        join(left);
    }

    bool finish(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        leaving_ = true;
        condition_.notify_all();
        const bool none = gone_.wait_for(lock, wait, [this] { return workers_ == 0; });
        leaving_ = false;
        auto left = takeLeft();
        lock.unlock();
        join(left);
        return none;
    }

private:
    void workerLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!jobs_.empty()) {
                DispatchWork work = std::move(jobs_.front());
                jobs_.pop_front();
                lock.unlock();
                work();
                work = nullptr;
                lock.lock();
                continue;
            }
            if (leaving_) {
                break;
            }
            ++idle_;
            const bool woke = condition_.wait_for(lock, std::chrono::seconds(5),
                                                  [this] { return !jobs_.empty() || leaving_; });
            --idle_;
            if (!woke) {
                break;
            }
        }
        --workers_;
        const auto self = running_.find(std::this_thread::get_id());
        if (self != running_.end()) {
            left_.push_back(std::move(self->second));
            running_.erase(self);
        }
        gone_.notify_all();
    }

    // Called with the lock held. A thread never joins itself: a submission made
    // during a worker's own thread-exit cleanup leaves that worker for later.
    std::vector<std::thread> takeLeft() {
        std::vector<std::thread> left;
        for (auto it = left_.begin(); it != left_.end();) {
            if (it->get_id() == std::this_thread::get_id()) {
                ++it;
                continue;
            }
            left.push_back(std::move(*it));
            it = left_.erase(it);
        }
        return left;
    }

    static void join(std::vector<std::thread>& left) {
        for (auto& thread : left) {
            thread.join();
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::condition_variable gone_;
    std::deque<DispatchWork> jobs_;
    std::map<std::thread::id, std::thread> running_;
    std::vector<std::thread> left_;
    std::size_t idle_ = 0;
    std::size_t workers_ = 0;
    bool leaving_ = false;
};

} // namespace

void dispatchGlobal(QualityOfService /*qos*/, DispatchWork work) { GlobalPool::shared().submit(std::move(work)); }

bool finishGlobalWork(std::chrono::milliseconds wait) { return GlobalPool::shared().finish(wait); }

void DispatchSemaphore::signal() {
    {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    condition_.notify_one();
}

void DispatchSemaphore::wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return count_ > 0; });
    --count_;
}

bool DispatchSemaphore::waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    if (!condition_.wait_until(lock, deadline, [this] { return count_ > 0; })) {
        return false;
    }
    --count_;
    return true;
}

} // namespace quandrel::platform

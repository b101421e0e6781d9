#pragma once

// A bounded first-in-first-out queue of received frames between the receiving side
// and one consumer thread. Every call names the run (generation) it belongs to, so
// calls and frames of an earlier run are ignored after a restart. Full: the oldest
// frame goes. Indices must advance; stale frames are dropped at the consumer's side.

#include "Platform/Uuid/Uuid.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace quandrel {

struct DisplayStreamFrameJitterBufferSnapshot {
    std::int64_t capacity = 0;
    std::int64_t queuedFrameCount = 0;
    std::int64_t peakQueuedFrameCount = 0;
    std::int64_t submittedFrameCount = 0;
    std::int64_t dequeuedFrameCount = 0;
    std::int64_t overflowDroppedFrameCount = 0;
    std::int64_t adaptiveLatencyDroppedFrameCount = 0;
    std::int64_t rejectedFrameCount = 0;

    bool operator==(const DisplayStreamFrameJitterBufferSnapshot&) const = default;
};

// A counting semaphore whose count is 64 bits wide: signals pile up when the
// consumer only ever polls, and std::counting_semaphore past its maximum is undefined.
class DisplayStreamFrameSignal {
public:
    void signal() {
        {
            std::lock_guard guard(mutex_);
            if (count_ < std::numeric_limits<std::uint64_t>::max()) {
                ++count_;
            }
        }
        condition_.notify_one();
    }
    void wait() {
        std::unique_lock guard(mutex_);
        condition_.wait(guard, [this] { return count_ > 0; });
        --count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::uint64_t count_ = 0;
};

template <class Frame> class DisplayStreamFrameJitterBuffer {
public:
    using FrameIndex = std::function<std::int64_t(const Frame&)>;

    DisplayStreamFrameJitterBuffer(std::int64_t capacity, FrameIndex frameIndex)
        : capacity_(std::max<std::int64_t>(capacity, 1)), frameIndex_(std::move(frameIndex)) {}
    DisplayStreamFrameJitterBuffer(const DisplayStreamFrameJitterBuffer&) = delete;
    DisplayStreamFrameJitterBuffer& operator=(const DisplayStreamFrameJitterBuffer&) = delete;

    void begin(const platform::Uuid& generation) {
        {
            std::lock_guard guard(lock_);
            generation_ = generation;
            frames_.clear();
            latestSubmittedFrameIndex_ = std::numeric_limits<std::int64_t>::min();
            peakQueuedFrameCount_ = 0;
            submittedFrameCount_ = 0;
            dequeuedFrameCount_ = 0;
            overflowDroppedFrameCount_ = 0;
            adaptiveLatencyDroppedFrameCount_ = 0;
            rejectedFrameCount_ = 0;
        }
        frameAvailable_.signal();
    }

    bool submit(Frame frame, const platform::Uuid& generation) {
        {
            std::lock_guard guard(lock_);
            if (!matches(generation)) {
                return false;
            }
            const std::int64_t index = frameIndex_(frame);
            if (latestSubmittedFrameIndex_ >= index) {
                rejectedFrameCount_ += 1;
                return false;
            }
            latestSubmittedFrameIndex_ = index;
            submittedFrameCount_ += 1;
            if (static_cast<std::int64_t>(frames_.size()) >= capacity_) {
                frames_.pop_front();
                overflowDroppedFrameCount_ += 1;
            }
            frames_.push_back(std::move(frame));
            peakQueuedFrameCount_ =
                std::max(peakQueuedFrameCount_, static_cast<std::int64_t>(frames_.size()));
        }
        frameAvailable_.signal();
        return true;
    }

    // Never blocks.
    std::optional<Frame> dequeueNextFrame(const platform::Uuid& generation, std::int64_t after) {
        std::lock_guard guard(lock_);
        return dequeueLocked(generation, after);
    }

    // Blocks until a frame after `after` is queued, or the run ends (clear, or begin
    // with another generation), which gives none. No time limit: its owner ends it.
    std::optional<Frame> waitForNextFrame(const platform::Uuid& generation, std::int64_t after) {
        while (true) {
            frameAvailable_.wait();
            std::lock_guard guard(lock_);
            if (std::optional<Frame> frame = dequeueLocked(generation, after)) {
                return frame;
            }
            if (!matches(generation)) {
                return std::nullopt;
            }
        }
    }

    std::int64_t discardOldestFrames(const platform::Uuid& generation, std::int64_t keepingNewest) {
        std::lock_guard guard(lock_);
        if (!matches(generation)) {
            return 0;
        }
        const std::int64_t keep = std::clamp<std::int64_t>(keepingNewest, 0, capacity_);
        const std::int64_t excess = static_cast<std::int64_t>(frames_.size()) - keep;
        if (excess <= 0) {
            return 0;
        }
        frames_.erase(frames_.begin(), frames_.begin() + excess);
        adaptiveLatencyDroppedFrameCount_ += excess;
        return excess;
    }

    DisplayStreamFrameJitterBufferSnapshot snapshot(const platform::Uuid& generation) const {
        std::lock_guard guard(lock_);
        if (!matches(generation)) {
            return {capacity_, 0, 0, 0, 0, 0, 0, 0};
        }
        return {capacity_,
                static_cast<std::int64_t>(frames_.size()),
                peakQueuedFrameCount_,
                submittedFrameCount_,
                dequeuedFrameCount_,
                overflowDroppedFrameCount_,
                adaptiveLatencyDroppedFrameCount_,
                rejectedFrameCount_};
    }

    // Makes a waiting consumer look again; it waits on while its run goes on empty.
    void wakeConsumer() { frameAvailable_.signal(); }

    void clear(const platform::Uuid& generation) {
        {
            std::lock_guard guard(lock_);
            if (!matches(generation)) {
                return;
            }
            generation_.reset();
            frames_.clear();
        }
        frameAvailable_.signal();
    }

private:
    bool matches(const platform::Uuid& generation) const { return generation_ && *generation_ == generation; }

    std::optional<Frame> dequeueLocked(const platform::Uuid& generation, std::int64_t after) {
        if (!matches(generation)) {
            return std::nullopt;
        }
        while (!frames_.empty() && frameIndex_(frames_.front()) <= after) {
            frames_.pop_front();
            rejectedFrameCount_ += 1;
        }
        if (frames_.empty()) {
            return std::nullopt;
        }
        std::optional<Frame> frame(std::move(frames_.front()));
        frames_.pop_front();
        dequeuedFrameCount_ += 1;
        return frame;
    }

    const std::int64_t capacity_;
    const FrameIndex frameIndex_;
    mutable std::mutex lock_;
    DisplayStreamFrameSignal frameAvailable_;
    std::optional<platform::Uuid> generation_;
    std::deque<Frame> frames_;
    std::int64_t latestSubmittedFrameIndex_ = std::numeric_limits<std::int64_t>::min();
    std::int64_t peakQueuedFrameCount_ = 0;
    std::int64_t submittedFrameCount_ = 0;
    std::int64_t dequeuedFrameCount_ = 0;
    std::int64_t overflowDroppedFrameCount_ = 0;
    std::int64_t adaptiveLatencyDroppedFrameCount_ = 0;
    std::int64_t rejectedFrameCount_ = 0;
};

} // namespace quandrel

#include "Platform/Network/BufferPool.hpp"

#include <utility>

namespace quandrel::platform {

namespace {

constexpr std::size_t page = 4096;

std::size_t roundedUp(std::size_t capacity) {
    return (capacity + page - 1) / page * page;
}

} // namespace

BufferPool::BufferPool(std::size_t maximumHeldBytes) : maximumHeldBytes_(maximumHeldBytes) {}

BufferPool& BufferPool::shared() {
    // Never destroyed: network threads may still give buffers back while statics go.
    static auto* const pool = new BufferPool;
    return *pool;
}

Bytes BufferPool::take(std::size_t capacity) {
    if (capacity >= smallestKept && capacity <= largestKept) {
        std::lock_guard lock(mutex_);
        for (auto it = buffers_.rbegin(); it != buffers_.rend(); ++it) {
            if (it->capacity() >= capacity) {
                Bytes buffer = std::move(*it);
                buffers_.erase(std::next(it).base());
                heldBytes_ -= buffer.capacity();
                return buffer;
            }
        }
    }
    Bytes buffer;
    // Whole pages, so a buffer made for one frame also serves a frame a few bytes
    // longer: a packet and the record it is sealed into differ by a header and a tag.
    buffer.reserve(capacity >= smallestKept && capacity <= largestKept ? roundedUp(capacity) : capacity);
    return buffer;
}

void BufferPool::give(Bytes buffer) {
    const std::size_t capacity = buffer.capacity();
    if (capacity < smallestKept || capacity > largestKept) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (heldBytes_ + capacity > maximumHeldBytes_) {
        return; // freed as it goes, after the lock
    }
    heldBytes_ += capacity;
    buffers_.push_back(std::move(buffer));
}

std::size_t BufferPool::heldBytes() const {
    std::lock_guard lock(mutex_);
    return heldBytes_;
}

} // namespace quandrel::platform

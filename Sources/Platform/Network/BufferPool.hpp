#pragma once

#include "Platform/Core/Bytes.hpp"

#include <cstddef>
#include <mutex>
#include <vector>

namespace quandrel::platform {

// Large byte buffers kept for reuse. A stream of big frames that allocates and
// frees a buffer per frame makes the allocator hand memory back to the system and
// fault it in again each time, which costs more than the copy it holds; frames
// taken from here and given back once written keep their pages.
class BufferPool {
public:
    static constexpr std::size_t smallestKept = 16 * 1024;      // smaller ones are cheap to allocate
    static constexpr std::size_t largestKept = 2 * 1024 * 1024; // beyond any frame
    static constexpr std::size_t defaultHeldBytes = 8 * 1024 * 1024;

    explicit BufferPool(std::size_t maximumHeldBytes = defaultHeldBytes);
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    // The one the network layer gives written buffers back to.
    static BufferPool& shared();

    // A buffer with room for at least `capacity` bytes. Its size and bytes are
    // what its last user left: resize it and overwrite what it keeps.
    Bytes take(std::size_t capacity);
    // Keeps the buffer for a later take() when it is worth keeping and the pool
    // has room; frees it otherwise.
    void give(Bytes buffer);

    std::size_t heldBytes() const;

private:
    const std::size_t maximumHeldBytes_;
    mutable std::mutex mutex_;
    std::vector<Bytes> buffers_; // the last given is taken first: its pages are warm
    std::size_t heldBytes_ = 0;
};

} // namespace quandrel::platform

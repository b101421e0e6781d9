#include "Platform/Video/PixelBuffer.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {

namespace {

constexpr int maxDimension = 16384;
constexpr int rowAlignment = 64;

int alignedStride(int bytes) {
    return (bytes + rowAlignment - 1) / rowAlignment * rowAlignment;
}

struct HeapPixels {
    void* data = nullptr;
    ~HeapPixels() { std::free(data); }
};

struct MappedPixels {
    void* data = MAP_FAILED;
    std::size_t length = 0;
    int fd = -1;
    ~MappedPixels() {
        if (data != MAP_FAILED) {
            ::munmap(data, length);
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

VideoError::VideoError(std::string operation, std::int32_t status)
    : Error(operation + " failed with status " + std::to_string(status) + "."),
      operation(std::move(operation)), status(status) {}

PixelBuffer PixelBuffer::make(PixelFormat format, int width, int height, PixelStorage storage) {
    return make(format, width, height, height, storage);
}

PixelBuffer PixelBuffer::makeNV12(int width, int height, int lumaRows, PixelStorage storage) {
    return make(PixelFormat::nv12, width, height, lumaRows, storage);
}

PixelBuffer PixelBuffer::make(PixelFormat format, int width, int height, int lumaRows, PixelStorage storage) {
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension || lumaRows < height ||
        lumaRows > maxDimension + rowAlignment) {
        throw VideoError("PixelBuffer size", -EINVAL);
    }
    PixelBuffer buffer;
    buffer.format_ = format;
    buffer.width_ = width;
    buffer.height_ = height;
    std::size_t offsets[maxPlanes] = {0, 0};
    std::size_t total = 0;
    if (format == PixelFormat::bgra) {
        buffer.strides_[0] = alignedStride(width * 4);
        total = std::size_t(buffer.strides_[0]) * std::size_t(height);
    } else {
        buffer.strides_[0] = alignedStride(width);
        buffer.strides_[1] = alignedStride((width + 1) / 2 * 2);
        offsets[1] = std::size_t(buffer.strides_[0]) * std::size_t(lumaRows);
        total = offsets[1] + std::size_t(buffer.strides_[1]) * std::size_t((height + 1) / 2);
    }
    std::uint8_t* base = nullptr;
    if (storage == PixelStorage::heap) {
        auto pixels = std::make_shared<HeapPixels>();
        pixels->data = std::aligned_alloc(rowAlignment, total);
        if (pixels->data == nullptr) {
            throw VideoError("PixelBuffer allocation", -ENOMEM);
        }
        std::memset(pixels->data, 0, total);
        base = static_cast<std::uint8_t*>(pixels->data);
        buffer.storage_ = std::move(pixels);
    } else {
        auto pixels = std::make_shared<MappedPixels>();
        pixels->fd = ::memfd_create("quandrel-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (pixels->fd < 0) {
            throw VideoError("memfd_create", -errno);
        }
        if (::ftruncate(pixels->fd, static_cast<off_t>(total)) != 0) {
            throw VideoError("ftruncate", -errno);
        }
        // The size never changes once others may have mapped it.
        ::fcntl(pixels->fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        pixels->data = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, pixels->fd, 0);
        if (pixels->data == MAP_FAILED) {
            throw VideoError("mmap", -errno);
        }
        pixels->length = total;
        base = static_cast<std::uint8_t*>(pixels->data);
        buffer.memfd_ = pixels->fd;
        buffer.storage_ = std::move(pixels);
    }
    buffer.planes_[0] = base;
    if (format == PixelFormat::nv12) {
        buffer.planes_[1] = base + offsets[1];
    }
    return buffer;
}

PixelBuffer PixelBuffer::wrap(PixelFormat format, int width, int height, std::uint8_t* const planes[],
                              const int strides[], std::shared_ptr<void> owner) {
    const int count = format == PixelFormat::nv12 ? 2 : 1;
    const int minimumStride[2] = {format == PixelFormat::bgra ? width * 4 : width, (width + 1) / 2 * 2};
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension || owner == nullptr) {
        throw VideoError("PixelBuffer wrap", -EINVAL);
    }
    PixelBuffer buffer;
    buffer.format_ = format;
    buffer.width_ = width;
    buffer.height_ = height;
    for (int i = 0; i < count; ++i) {
        if (planes[i] == nullptr || strides[i] < minimumStride[i]) {
            throw VideoError("PixelBuffer wrap", -EINVAL);
        }
        buffer.planes_[i] = planes[i];
        buffer.strides_[i] = strides[i];
    }
    buffer.storage_ = std::move(owner);
    return buffer;
}

int PixelBuffer::memfd() const {
    return storage_ ? memfd_ : -1;
}

std::size_t PixelBuffer::byteCount() const {
    if (!storage_) {
        return 0;
    }
    const int last = planeCount() - 1;
    return std::size_t(planes_[last] - planes_[0]) +
           std::size_t(strides_[last]) * std::size_t(planeHeight(last));
}

namespace {

// One pooled buffer: the real storage, and whether it may be handed out again.
struct PooledPixels {
    PixelBuffer buffer;
    int lumaRows = 0;
    std::atomic<bool> reusable{true};
};

} // namespace

struct PixelBufferPool::Shared {
    std::mutex lock;
    PixelFormat format;
    PixelStorage storage;
    std::size_t maximumIdle = 0;
    int width = 0;
    int height = 0;
    int lumaRows = 0;
    std::vector<std::unique_ptr<PooledPixels>> idle;
    std::size_t made = 0;
};

namespace {

// Runs when the last copy of a handed-out buffer goes: back to the pool when it
// may be reused and still fits, else freed.
struct ReturnToPool {
    std::weak_ptr<PixelBufferPool::Shared> pool;

    void operator()(PooledPixels* pixels) const {
        std::unique_ptr<PooledPixels> owned(pixels);
        if (!owned->reusable.load(std::memory_order_acquire)) {
            return;
        }
        if (auto shared = pool.lock()) {
            std::lock_guard guard(shared->lock);
            if (owned->buffer.width() == shared->width && owned->buffer.height() == shared->height &&
                owned->lumaRows == shared->lumaRows && shared->idle.size() < shared->maximumIdle) {
                shared->idle.push_back(std::move(owned));
            }
        }
    }
};

} // namespace

PixelBufferPool::PixelBufferPool(PixelFormat format, PixelStorage storage, std::size_t maximumIdle)
    : shared_(std::make_shared<Shared>()) {
    shared_->format = format;
    shared_->storage = storage;
    shared_->maximumIdle = maximumIdle;
}

PixelBufferPool::~PixelBufferPool() = default;

PixelBuffer PixelBufferPool::take(int width, int height) {
    return take(width, height, height);
}

PixelBuffer PixelBufferPool::take(int width, int height, int lumaRows) {
    if (shared_->format != PixelFormat::nv12) {
        lumaRows = height;
    }
    std::unique_ptr<PooledPixels> pixels;
    {
        std::lock_guard guard(shared_->lock);
        if (width != shared_->width || height != shared_->height || lumaRows != shared_->lumaRows) {
            shared_->idle.clear();
            shared_->width = width;
            shared_->height = height;
            shared_->lumaRows = lumaRows;
        }
        if (!shared_->idle.empty()) {
            pixels = std::move(shared_->idle.back());
            shared_->idle.pop_back();
        }
    }
    if (!pixels) {
        pixels = std::make_unique<PooledPixels>();
        pixels->buffer = PixelBuffer::make(shared_->format, width, height, lumaRows, shared_->storage);
        pixels->lumaRows = lumaRows;
        std::lock_guard guard(shared_->lock);
        ++shared_->made;
    }
    PixelBuffer handed = pixels->buffer;
    PooledPixels* raw = pixels.release();
    handed.storage_ = std::shared_ptr<PooledPixels>(raw, ReturnToPool{shared_});
    return handed;
}

std::size_t PixelBufferPool::idleCount() const {
    std::lock_guard guard(shared_->lock);
    return shared_->idle.size();
}

std::size_t PixelBufferPool::madeCount() const {
    std::lock_guard guard(shared_->lock);
    return shared_->made;
}

void preventPixelBufferReuse(const PixelBuffer& buffer) {
    const auto owner = buffer.owner();
    if (owner && std::get_deleter<ReturnToPool>(owner) != nullptr) {
        static_cast<PooledPixels*>(owner.get())->reusable.store(false, std::memory_order_release);
    }
}

} // namespace quandrel::platform

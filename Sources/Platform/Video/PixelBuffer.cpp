#include "Platform/Video/PixelBuffer.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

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
    if (width < 1 || height < 1 || width > maxDimension || height > maxDimension) {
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
        offsets[1] = std::size_t(buffer.strides_[0]) * std::size_t(height);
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

} // namespace quandrel::platform

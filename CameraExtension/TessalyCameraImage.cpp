#include "TessalyCameraImage.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace quandrel {

std::shared_ptr<CameraImagePool> CameraImagePool::make(int width, int height, std::size_t count) {
    std::shared_ptr<CameraImagePool> pool(new CameraImagePool(width, height));
    pool->stride_ = (width + 63) / 64 * 64;
    pool->chromaOffset_ = std::size_t(pool->stride_) * std::size_t(height);
    pool->byteCount_ = pool->chromaOffset_ + std::size_t(pool->stride_) * std::size_t((height + 1) / 2);
    for (std::size_t i = 0; i < count; ++i) {
        Slot slot;
        slot.memfd = ::memfd_create("zorvalis-camera-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (slot.memfd < 0)
            throw std::system_error(errno, std::generic_category(), "memfd_create");
        if (::ftruncate(slot.memfd, off_t(pool->byteCount_)) != 0 ||
            ::fcntl(slot.memfd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
            const int error = errno;
            ::close(slot.memfd);
            throw std::system_error(error, std::generic_category(), "memfd");
        }
        void* base = ::mmap(nullptr, pool->byteCount_, PROT_READ | PROT_WRITE, MAP_SHARED, slot.memfd, 0);
        if (base == MAP_FAILED) {
            const int error = errno;
            ::close(slot.memfd);
            throw std::system_error(error, std::generic_category(), "mmap");
        }
        slot.base = static_cast<std::uint8_t*>(base);
        pool->slots_.push_back(slot);
    }
    return pool;
}

CameraImagePool::~CameraImagePool() {
    for (auto& slot : slots_) {
        ::munmap(slot.base, byteCount_);
        ::close(slot.memfd);
    }
}

std::shared_ptr<CameraImage> CameraImagePool::take() {
    std::lock_guard guard(lock_);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].held)
            continue;
        slots_[i].held = true;
        auto image = std::make_shared<CameraImage>();
        image->pixelFormat = pixelFormat420v;
        image->width = width_;
        image->height = height_;
        image->planeCount = 2;
        image->planes[0] = slots_[i].base;
        image->planes[1] = slots_[i].base + chromaOffset_;
        image->strides[0] = stride_;
        image->strides[1] = stride_;
        image->memfd = slots_[i].memfd;
        image->byteCount = byteCount_;
        // The image keeps its pool alive, and hands its slot back when it ends.
        auto self = shared_from_this();
        image->owner = std::shared_ptr<void>(nullptr, [self, i](void*) { self->giveBack(i); });
        return image;
    }
    return nullptr;
}

std::size_t CameraImagePool::freeCount() const {
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& slot : slots_)
        count += slot.held ? 0 : 1;
    return count;
}

void CameraImagePool::giveBack(std::size_t index) {
    std::lock_guard guard(lock_);
    slots_[index].held = false;
}

} // namespace quandrel

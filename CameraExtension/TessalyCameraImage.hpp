#pragma once

// Pictures as the camera process handles them: a bi-planar 4:2:0 image in memory
// owned elsewhere (a mapped memory file of the application, a pool buffer of
// our own, or test memory), and a fixed pool of such images per format.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quandrel {

// Four-character codes of the bi-planar 4:2:0 formats.
inline constexpr std::uint32_t pixelFormat420v = 0x34323076; // video range
inline constexpr std::uint32_t pixelFormat420f = 0x34323066; // full range

struct CameraImage {
    std::uint32_t pixelFormat = pixelFormat420v;
    int width = 0;
    int height = 0;
    int planeCount = 0;
    std::uint8_t* planes[2] = {nullptr, nullptr};
    int strides[2] = {0, 0};
    int memfd = -1;              // the memory file behind the pixels, when there is one
    std::size_t byteCount = 0;   // bytes of that file the planes lie in
    std::shared_ptr<void> owner; // keeps the pixels alive; its end lets them go

    // Plane 0: width x height bytes; plane 1: (width + 1) / 2 Cb/Cr pairs by (height + 1) / 2 rows.
    int planeWidth(int plane) const { return plane == 0 ? width : (width + 1) / 2; }
    int planeHeight(int plane) const { return plane == 0 ? height : (height + 1) / 2; }
    int planeRowBytes(int plane) const { return plane == 0 ? width : 2 * ((width + 1) / 2); }
};

// A fixed set of NV12 images of one size in sealed memory files, rows aligned to
// 64 bytes. A taken image goes back to the pool when its last reference ends.
class CameraImagePool : public std::enable_shared_from_this<CameraImagePool> {
public:
    // Throws std::system_error when the memory cannot be had.
    static std::shared_ptr<CameraImagePool> make(int width, int height, std::size_t count);
    ~CameraImagePool();
    CameraImagePool(const CameraImagePool&) = delete;
    CameraImagePool& operator=(const CameraImagePool&) = delete;

    // Nothing when every image is still held.
    std::shared_ptr<CameraImage> take();
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t freeCount() const;

private:
    struct Slot {
        int memfd = -1;
        std::uint8_t* base = nullptr;
        bool held = false;
    };
    CameraImagePool(int width, int height) : width_(width), height_(height) {}
    void giveBack(std::size_t index);

    int width_;
    int height_;
    int stride_ = 0;
    std::size_t chromaOffset_ = 0;
    std::size_t byteCount_ = 0;
    mutable std::mutex lock_;
    std::vector<Slot> slots_;
};

} // namespace quandrel

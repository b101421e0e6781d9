#pragma once

#include "TessalyCameraImage.hpp"
#include "TessalyCameraProvider.hpp"

#include "Platform/VirtualCamera/VirtualCamera.hpp"
#include "TestSupport/CameraExtensionProcessSupport.hpp" // OutputReader, ending the process

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::testing {

using namespace std::chrono_literals;

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A picture in test memory; `fill` gives each luma and chroma byte its value by position.
inline std::shared_ptr<CameraImage> heapImage(int width, int height, int strideSlack = 0,
                                              std::uint32_t pixelFormat = pixelFormat420v,
                                              int planeCount = 2) {
    auto image = std::make_shared<CameraImage>();
    image->pixelFormat = pixelFormat;
    image->width = width;
    image->height = height;
    image->planeCount = planeCount;
    auto memory = std::make_shared<std::vector<std::uint8_t>>();
    const int strides[2] = {image->planeRowBytes(0) + strideSlack, image->planeRowBytes(1) + strideSlack};
    const std::size_t lumaBytes = std::size_t(strides[0]) * std::size_t(image->planeHeight(0));
    memory->assign(lumaBytes + std::size_t(strides[1]) * std::size_t(image->planeHeight(1)), 0xEE);
    image->planes[0] = memory->data();
    image->strides[0] = strides[0];
    if (planeCount == 2) {
        image->planes[1] = memory->data() + lumaBytes;
        image->strides[1] = strides[1];
    }
    image->byteCount = memory->size();
    image->owner = memory;
    return image;
}

inline void paintPattern(CameraImage& image, std::uint8_t seed) {
    for (int plane = 0; plane < image.planeCount; ++plane) {
        for (int row = 0; row < image.planeHeight(plane); ++row) {
            for (int x = 0; x < image.planeRowBytes(plane); ++x) {
                image.planes[plane][std::size_t(row) * std::size_t(image.strides[plane]) + std::size_t(x)] =
                    std::uint8_t(seed + row * 7 + x * 3 + plane * 50);
            }
        }
    }
}

inline void paintUniform(CameraImage& image, std::uint8_t luma, std::uint8_t chroma) {
    for (int plane = 0; plane < image.planeCount; ++plane) {
        for (int row = 0; row < image.planeHeight(plane); ++row) {
            std::memset(image.planes[plane] + std::size_t(row) * std::size_t(image.strides[plane]),
                        plane == 0 ? luma : chroma, std::size_t(image.planeRowBytes(plane)));
        }
    }
}

// A wall clock the test moves by hand.
struct ManualClock {
    std::shared_ptr<std::chrono::system_clock::time_point> now =
        std::make_shared<std::chrono::system_clock::time_point>(std::chrono::system_clock::time_point() +
                                                                std::chrono::hours(24 * 365 * 50));
    std::chrono::system_clock::time_point start = *now;
    void advance(double seconds) { *now += std::chrono::nanoseconds(std::llround(seconds * 1e9)); }
    // Seconds since the clock was made, rounded to the nanosecond.
    void setElapsed(double seconds) { *now = start + std::chrono::nanoseconds(std::llround(seconds * 1e9)); }
    TessalySinkFrameBuffer::WallClock function() const {
        return [now = now] { return *now; };
    }
};

inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace quandrel::testing

#pragma once

#include "TessalyCameraImage.hpp"
#include "TessalyCameraProvider.hpp"

#include "Platform/VirtualCamera/VirtualCamera.hpp"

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

inline bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s) {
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

// A program reading the camera's output socket: takes each picture, notes its
// size and first luma and chroma bytes, and hands it back at once.
class OutputReader {
public:
    struct Picture {
        std::uint64_t sequence = 0;
        int width = 0;
        int height = 0;
        std::uint8_t luma = 0;
        std::uint8_t chroma = 0;
        std::int64_t timeNs = 0;
    };

    explicit OutputReader(const std::filesystem::path& socket, bool release = true) : release_(release) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (connected_)
            thread_ = std::thread([this] { run(); });
    }
    ~OutputReader() { close(); }

    void close() {
        if (fd_ < 0)
            return;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
        fd_ = -1;
    }
    bool connected() const { return connected_; }
    void selectFormat(std::int64_t index) {
        auto m = platform::VirtualCameraMessage::of(platform::VirtualCameraMessageKind::selectFormat);
        m.formatIndex = index;
        platform::sendVirtualCameraMessage(fd_, m);
    }
    std::vector<Picture> pictures() const {
        std::lock_guard guard(mutex_);
        return pictures_;
    }
    std::optional<Picture> last() const {
        std::lock_guard guard(mutex_);
        if (pictures_.empty())
            return std::nullopt;
        return pictures_.back();
    }

private:
    void run() {
        std::vector<char> buffer(65536);
        for (;;) {
            iovec io{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            msghdr header{};
            header.msg_iov = &io;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const auto n = ::recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
            if (n <= 0)
                return;
            int memfd = -1;
            if (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr && c->cmsg_type == SCM_RIGHTS) {
                std::memcpy(&memfd, CMSG_DATA(c), sizeof memfd);
            }
            platform::VirtualCameraMessage message;
            try {
                message =
                    platform::decodeVirtualCameraMessage(std::string_view(buffer.data(), std::size_t(n)));
            } catch (const std::exception&) {
                if (memfd >= 0)
                    ::close(memfd);
                continue;
            }
            if (message.kind != platform::VirtualCameraMessageKind::frame || memfd < 0 || !message.sample) {
                if (memfd >= 0)
                    ::close(memfd);
                continue;
            }
            const auto& s = *message.sample;
            Picture picture{s.sequence, s.format.width, s.format.height, 0, 0, s.timeNs};
            void* map = ::mmap(nullptr, s.size, PROT_READ, MAP_SHARED, memfd, 0);
            if (map != MAP_FAILED) {
                const auto* bytes = static_cast<const std::uint8_t*>(map);
                // Middle of the picture, away from any edge a scaler treats specially.
                picture.luma =
                    bytes[std::size_t(s.format.height / 2) * s.strides[0] + std::size_t(s.format.width / 2)];
                picture.chroma = bytes[s.planeOffsets[1] + std::size_t(s.format.height / 4) * s.strides[1] +
                                       std::size_t(s.format.width / 2)];
                ::munmap(map, s.size);
            }
            ::close(memfd);
            {
                std::lock_guard guard(mutex_);
                pictures_.push_back(picture);
            }
            if (release_) {
                auto released =
                    platform::VirtualCameraMessage::of(platform::VirtualCameraMessageKind::released);
                released.sequence = s.sequence;
                platform::sendVirtualCameraMessage(fd_, released);
            }
        }
    }

    bool release_;
    int fd_ = -1;
    bool connected_ = false;
    mutable std::mutex mutex_;
    std::vector<Picture> pictures_;
    std::thread thread_;
};

inline std::size_t openDescriptorCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

} // namespace quandrel::testing

#pragma once

// The camera process seen from a test: started from its executable, its output
// read the way a program using the camera reads it, and ended by its process id.
// The socket folder is the one the environment names ($XDG_RUNTIME_DIR), so a
// test points XDG_RUNTIME_DIR at a private temporary folder first.

#include "Platform/VirtualCamera/VirtualCamera.hpp"
#include "Workspace/Camera/CameraExtensionProcessSystem.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::testing {

namespace camera_process_detail {
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
} // namespace camera_process_detail

// True when no process holds the camera's instance lock (or there is no lock file).
inline bool cameraExtensionLockFree(const std::filesystem::path& folder) {
    const auto path = folder / std::string(platform::virtualCameraLockName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

inline std::optional<platform::VirtualCameraProcessProperties>
cameraExtensionProperties(const std::filesystem::path& folder) {
    auto connection = platform::VirtualCameraConnection::connect(
        folder / std::string(platform::virtualCameraSinkSocketName));
    if (!connection)
        return std::nullopt;
    return connection->properties();
}

// The id of the process holding the lock, read from the lock file; 0 when none.
inline pid_t cameraExtensionLockHolder(const std::filesystem::path& folder) {
    if (cameraExtensionLockFree(folder))
        return 0;
    const auto path = folder / std::string(platform::virtualCameraLockName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const auto n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    pid_t pid = 0;
    if (n > 0)
        std::from_chars(text, text + n, pid);
    return pid;
}

// Ends the camera process serving `folder` by its id (SIGTERM) and waits until its
// instance lock is free. The id comes from its properties, else from the lock file.
// A process still holding the lock after `timeout` is killed outright; the answer
// is then false. True when no camera process was running.
inline bool endCameraExtension(const std::filesystem::path& folder,
                               std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    pid_t pid = 0;
    if (const auto properties = cameraExtensionProperties(folder))
        pid = properties->processID;
    if (pid <= 0)
        pid = cameraExtensionLockHolder(folder);
    if (pid <= 0 || pid == ::getpid())
        return cameraExtensionLockFree(folder);
    ::kill(pid, SIGTERM);
    if (camera_process_detail::waitFor([&] { return cameraExtensionLockFree(folder); }, timeout))
        return true;
    ::kill(pid, SIGKILL);
    camera_process_detail::waitFor([&] { return cameraExtensionLockFree(folder); }, timeout);
    return false;
}

// One camera process started detached from an executable for the life of this
// object, in the socket folder the environment names. It is ended by its id when
// this object goes, whatever happened in between.
class CameraExtensionRun {
public:
    explicit CameraExtensionRun(const std::filesystem::path& executable,
                                std::chrono::milliseconds startTimeout = std::chrono::seconds(30))
        : folder_(platform::virtualCameraSocketFolder()) {
        spawnStatus_ = CameraExtensionProcessSystem::spawnDetached(executable);
        if (spawnStatus_ != 0)
            return;
        camera_process_detail::waitFor(
            [&] {
                properties_ = cameraExtensionProperties(folder_);
                return properties_.has_value();
            },
            startTimeout);
    }
    ~CameraExtensionRun() { end(); }
    CameraExtensionRun(const CameraExtensionRun&) = delete;
    CameraExtensionRun& operator=(const CameraExtensionRun&) = delete;

    // 0 or the errno of the start.
    int spawnStatus() const { return spawnStatus_; }
    // Its answer to properties once it answered; none when it never did.
    const std::optional<platform::VirtualCameraProcessProperties>& properties() const { return properties_; }
    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path sinkSocket() const {
        return folder_ / std::string(platform::virtualCameraSinkSocketName);
    }
    std::filesystem::path videoSocket() const {
        return folder_ / std::string(platform::virtualCameraVideoSocketName);
    }

    // Ends it (see endCameraExtension); later calls only report whether the lock is free.
    bool end() {
        if (ended_)
            return cameraExtensionLockFree(folder_);
        ended_ = true;
        return endCameraExtension(folder_);
    }

private:
    std::filesystem::path folder_;
    int spawnStatus_ = 0;
    std::optional<platform::VirtualCameraProcessProperties> properties_;
    bool ended_ = false;
};

// A program reading the camera's output socket: takes each picture, notes its
// size and middle luma and chroma bytes (and, when asked, a packed copy of its
// pixels), and hands it back at once.
class OutputReader {
public:
    struct Picture {
        std::uint64_t sequence = 0;
        int width = 0;
        int height = 0;
        std::uint8_t luma = 0;
        std::uint8_t chroma = 0;
        std::int64_t timeNs = 0;
        // With `keepPixels`, on the newest picture only: width*height luma bytes,
        // then the height/2 rows of interleaved chroma, no padding; null otherwise.
        std::shared_ptr<const std::vector<std::uint8_t>> nv12;
    };

    explicit OutputReader(const std::filesystem::path& socket, bool release = true, bool keepPixels = false)
        : release_(release), keepPixels_(keepPixels) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket.c_str(), socket.string().size() + 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (connected_)
            thread_ = std::thread([this] { run(); });
    }
    ~OutputReader() { close(); }
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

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
            Picture picture{s.sequence, s.format.width, s.format.height, 0, 0, s.timeNs, nullptr};
            void* map = ::mmap(nullptr, s.size, PROT_READ, MAP_SHARED, memfd, 0);
            if (map != MAP_FAILED) {
                const auto* bytes = static_cast<const std::uint8_t*>(map);
                // Middle of the picture, away from any edge a scaler treats specially.
                picture.luma =
                    bytes[std::size_t(s.format.height / 2) * s.strides[0] + std::size_t(s.format.width / 2)];
                picture.chroma = bytes[s.planeOffsets[1] + std::size_t(s.format.height / 4) * s.strides[1] +
                                       std::size_t(s.format.width / 2)];
                if (keepPixels_)
                    picture.nv12 = packed(bytes, s);
                ::munmap(map, s.size);
            }
            ::close(memfd);
            {
                std::lock_guard guard(mutex_);
                if (!pictures_.empty())
                    pictures_.back().nv12.reset(); // one copy at a time is enough
                pictures_.push_back(std::move(picture));
            }
            if (release_) {
                auto released =
                    platform::VirtualCameraMessage::of(platform::VirtualCameraMessageKind::released);
                released.sequence = s.sequence;
                platform::sendVirtualCameraMessage(fd_, released);
            }
        }
    }

    static std::shared_ptr<const std::vector<std::uint8_t>> packed(const std::uint8_t* bytes,
                                                                   const platform::VirtualCameraSample& s) {
        const auto width = std::size_t(s.format.width);
        const auto height = std::size_t(s.format.height);
        auto copy = std::make_shared<std::vector<std::uint8_t>>(width * height + width * (height / 2));
        for (std::size_t row = 0; row < height; ++row)
            std::memcpy(copy->data() + row * width, bytes + row * s.strides[0], width);
        for (std::size_t row = 0; row < height / 2; ++row)
            std::memcpy(copy->data() + width * height + row * width,
                        bytes + s.planeOffsets[1] + row * s.strides[1], width);
        return copy;
    }

    bool release_;
    bool keepPixels_;
    int fd_ = -1;
    bool connected_ = false;
    mutable std::mutex mutex_;
    std::vector<Picture> pictures_;
    std::thread thread_;
};

} // namespace quandrel::testing

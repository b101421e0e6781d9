#pragma once

// A scripted virtual camera device: answers discovery with the device it is
// given, records what clients send (with the memory files' sizes and seals) and
// reports consumption only when told to.

#include "Platform/VirtualCamera/VirtualCamera.hpp"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::testing {

class VirtualCameraFakeServer {
public:
    struct Received {
        platform::VirtualCameraMessage message;
        off_t memfdSize = -1; // enqueue: the size of the file that came with it
        int seals = 0;
        std::shared_ptr<int> memfd;  // kept open, as a camera reading it would
        std::size_t contentHash = 0; // of its bytes when it arrived
    };

    // A hash of what a memory file holds now.
    static std::size_t contentHash(int memfd) {
        struct stat info {};
        if (::fstat(memfd, &info) != 0 || info.st_size <= 0)
            return 0;
        void* data = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, memfd, 0);
        if (data == MAP_FAILED)
            return 0;
        const auto hash = std::hash<std::string_view>{}(
            std::string_view(static_cast<const char*>(data), std::size_t(info.st_size)));
        ::munmap(data, std::size_t(info.st_size));
        return hash;
    }

    // A camera that keeps and hashes every picture lets tests see what it was sent;
    // one that does not takes each picture and lets it go at once, as the real one
    // does when the next arrives, so a benchmark measures the sender alone.
    enum class Pictures { kept, releasedAtOnce };

    VirtualCameraFakeServer(const std::filesystem::path& folder, platform::VirtualCameraDevice device,
                            std::string name = "camera.sock", Pictures pictures = Pictures::kept)
        : device_(std::move(device)), pictures_(pictures) {
        platform::prepareVirtualCameraSocketFolder(folder);
        const auto path = (folder / name).string();
        listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 8);
        ::pipe2(wake_, O_CLOEXEC);
        thread_ = std::thread([this] { run(); });
    }

    ~VirtualCameraFakeServer() {
        const char byte = 0;
        (void)!::write(wake_[1], &byte, 1);
        thread_.join();
        for (int fd : clients_) ::close(fd);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    std::vector<Received> received() {
        std::lock_guard guard(mutex_);
        return received_;
    }

    // Tells the newest client that `count` samples were taken (and let go of).
    void consume(std::uint64_t firstSequence, std::uint64_t count) {
        std::lock_guard guard(mutex_);
        if (clients_.empty()) return;
        for (std::uint64_t s = firstSequence; s < firstSequence + count; ++s) {
            for (auto kind : {platform::VirtualCameraMessageKind::consumed, platform::VirtualCameraMessageKind::released}) {
                auto m = platform::VirtualCameraMessage::of(kind);
                m.sequence = s;
                const auto packet = platform::encodeVirtualCameraMessage(m);
                ::send(clients_.back(), packet.data(), packet.size(), MSG_NOSIGNAL);
            }
        }
    }

private:
    void run() {
        for (;;) {
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            {
                std::lock_guard guard(mutex_);
                for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) <= 0) continue;
            if (fds[0].revents) return;
            if (fds[1].revents & POLLIN) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    if (platform::virtualCameraPeerIsThisUser(client)) {
                        std::lock_guard guard(mutex_);
                        clients_.push_back(client);
                    } else {
                        ::close(client);
                    }
                }
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents) readFrom(fds[i].fd);
            }
        }
    }

    void readFrom(int fd) {
        char buffer[65536];
        iovec io{buffer, sizeof buffer};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const auto n = ::recvmsg(fd, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
        if (n <= 0) {
            std::lock_guard guard(mutex_);
            std::erase(clients_, fd);
            ::close(fd);
            return;
        }
        Received r;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
                int memfd = -1;
                std::memcpy(&memfd, CMSG_DATA(c), sizeof memfd);
                struct stat info {};
                ::fstat(memfd, &info);
                r.memfdSize = info.st_size;
                r.seals = ::fcntl(memfd, F_GET_SEALS);
                if (pictures_ == Pictures::releasedAtOnce) {
                    ::close(memfd);
                    continue;
                }
                r.contentHash = contentHash(memfd);
                r.memfd = std::shared_ptr<int>(new int(memfd), [](int* fd) {
                    ::close(*fd);
                    delete fd;
                });
            }
        }
        r.message = platform::decodeVirtualCameraMessage(std::string_view(buffer, std::size_t(n)));
        if (r.message.kind == platform::VirtualCameraMessageKind::discover) {
            auto answer = platform::VirtualCameraMessage::of(platform::VirtualCameraMessageKind::discovery);
            answer.device = device_;
            const auto packet = platform::encodeVirtualCameraMessage(answer);
            ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        }
        if (pictures_ == Pictures::releasedAtOnce && r.message.kind == platform::VirtualCameraMessageKind::enqueue) {
            for (auto kind : {platform::VirtualCameraMessageKind::consumed, platform::VirtualCameraMessageKind::released}) {
                auto m = platform::VirtualCameraMessage::of(kind);
                m.sequence = r.message.sample ? r.message.sample->sequence : 0;
                const auto packet = platform::encodeVirtualCameraMessage(m);
                ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
            }
        }
        std::lock_guard guard(mutex_);
        received_.push_back(r);
    }

    platform::VirtualCameraDevice device_;
    Pictures pictures_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<Received> received_;
    std::thread thread_;
};

} // namespace quandrel::testing

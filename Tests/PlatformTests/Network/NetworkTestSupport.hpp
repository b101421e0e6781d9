#pragma once

#include "Platform/Network/NetworkQueue.hpp"
#include "Platform/Network/TcpConnection.hpp"
#include "Platform/Network/TcpListener.hpp"
#include "Platform/Sockets/Sockets.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <dirent.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace quandrel::network_testing {

using namespace std::chrono_literals;

// Values that callbacks hand over from the network threads, with waiting.
template <class T> class Recorder {
public:
    void add(T value) {
        {
            std::lock_guard lock(mutex_);
            values_.push_back(std::move(value));
        }
        condition_.notify_all();
    }
    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    bool waitUntil(const std::function<bool(const std::vector<T>&)>& done,
                   std::chrono::milliseconds timeout = 5000ms) const {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, timeout, [&] { return done(values_); });
    }
    bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = 5000ms) const {
        return waitUntil([count](const std::vector<T>& values) { return values.size() >= count; }, timeout);
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable condition_;
    std::vector<T> values_;
};

inline std::vector<platform::ConnectionState::Kind>
kindsOf(const std::vector<platform::ConnectionState>& states) {
    std::vector<platform::ConnectionState::Kind> kinds;
    for (const auto& state : states) {
        kinds.push_back(state.kind);
    }
    return kinds;
}

inline bool contains(const std::vector<platform::ConnectionState>& states,
                     platform::ConnectionState::Kind kind) {
    for (const auto& state : states) {
        if (state.kind == kind) {
            return true;
        }
    }
    return false;
}

// Waits up to `timeoutMs` for `events` on `fd`. A signal (libFuzzer's time-out
// alarm, a profiler) interrupts poll() with EINTR; the wait goes on with the time left
// instead of reading as "nothing came".
inline bool pollFor(int fd, short events, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready == 1) {
            return true;
        }
        if (ready < 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline) {
            continue;
        }
        return false;
    }
}

// recv() that a signal does not cut short.
inline ssize_t recvRetrying(int fd, void* buffer, std::size_t length, int flags = 0) {
    for (;;) {
        const auto n = ::recv(fd, buffer, length, flags);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// A plain blocking listening socket on 127.0.0.1, the peer the layer talks to.
class RawListener {
public:
    RawListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_.get(), 16) != 0) {
            throw std::runtime_error("raw listener");
        }
        port_ = static_cast<std::uint16_t>(platform::boundIPv4Port(fd_.get()));
    }
    std::uint16_t port() const { return port_; }
    platform::UniqueFd accept(int timeoutMs = 5000) const {
        if (!pollFor(fd_.get(), POLLIN, timeoutMs)) {
            return platform::UniqueFd();
        }
        for (;;) {
            const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0 || errno != EINTR) {
                return platform::UniqueFd(fd);
            }
        }
    }

private:
    platform::UniqueFd fd_;
    std::uint16_t port_ = 0;
};

inline platform::UniqueFd rawConnect(std::uint16_t port) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("raw connect");
    }
    return fd;
}

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline std::uint16_t unusedPort() {
    RawListener listener;
    return listener.port();
}

inline void writeAllRaw(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const auto n = platform::sendNoSignal(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::runtime_error("raw write");
        }
        sent += static_cast<std::size_t>(n);
    }
}

// Reads until `count` bytes or end of stream or the time-out.
inline std::string readRaw(int fd, std::size_t count, int timeoutMs = 5000) {
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (result.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !pollFor(fd, POLLIN, static_cast<int>(left.count()))) {
            break;
        }
        char buffer[65536];
        const auto n = recvRetrying(fd, buffer, std::min(sizeof buffer, count - result.size()));
        if (n <= 0) {
            break;
        }
        result.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

// The descriptor of this process's TCP socket with the given local and peer
// ports (the layer does not expose its descriptors).
inline int findSocket(std::uint16_t localPort, std::uint16_t peerPort) {
    DIR* directory = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* entry = ::readdir(directory)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (fd > 2 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            local.sin_family == AF_INET && ntohs(local.sin_port) == localPort &&
            ntohs(peer.sin_port) == peerPort) {
            found = fd;
        }
    }
    ::closedir(directory);
    return found;
}

inline int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

} // namespace quandrel::network_testing

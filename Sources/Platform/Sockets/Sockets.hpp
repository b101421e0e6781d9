#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <utility>

namespace quandrel::platform {

// Owns one descriptor and closes it exactly once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept { return std::exchange(fd_, -1); }
    void reset(int fd = -1) noexcept;

private:
    int fd_ = -1;
};

// send(2) that never raises SIGPIPE: Linux has no per-socket option for it.
ssize_t sendNoSignal(int fd, const void* data, std::size_t length) noexcept;

// Wakes every thread blocked in accept, recv or send on the socket; the
// descriptor stays open and owned by its owner.
void shutdownBoth(int fd) noexcept;

// Port in host order of a bound IPv4 socket, or -1 with errno set.
int boundIPv4Port(int fd) noexcept;

// Number of descriptors open in this process (from /proc/self/fd).
std::size_t openDescriptorCount();

} // namespace quandrel::platform

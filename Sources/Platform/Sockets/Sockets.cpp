#include "Platform/Sockets/Sockets.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quandrel::platform {

void UniqueFd::reset(int fd) noexcept {
    if (fd_ >= 0) {
        const int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

ssize_t sendNoSignal(int fd, const void* data, std::size_t length) noexcept {
    return ::send(fd, data, length, MSG_NOSIGNAL);
}

void shutdownBoth(int fd) noexcept {
    const int saved = errno;
    ::shutdown(fd, SHUT_RDWR);
    errno = saved;
}

int boundIPv4Port(int fd) noexcept {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    return ntohs(address.sin_port);
}

std::size_t openDescriptorCount() {
    std::size_t count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 0;
    }
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(dir);
    return count > 0 ? count - 1 : 0; // not the directory stream's own descriptor
}

} // namespace quandrel::platform

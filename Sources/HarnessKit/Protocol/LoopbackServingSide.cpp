#include "HarnessKit/Protocol/LoopbackServingSide.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quandrel {

namespace {

[[noreturn]] void throwPosix(const char* operation, int code) {
    throw FrameError::posix(operation, code);
}

} // namespace

// MARK: loopback sockets

LoopbackServerSocket makeServerSocket() {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.valid()) {
        throwPosix("socket", errno);
    }
    const int one = 1;
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        throwPosix("setsockopt(SO_REUSEADDR)", errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwPosix("bind", errno);
    }
    if (::listen(socket.get(), 1) != 0) {
        throwPosix("listen", errno);
    }
    const int port = platform::boundIPv4Port(socket.get());
    if (port < 0) {
        throwPosix("getsockname", errno);
    }
    return LoopbackServerSocket{std::move(socket), static_cast<std::uint16_t>(port)};
}

platform::UniqueFd connectToServer(std::uint16_t port) {
    platform::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!socket.valid()) {
        throwPosix("socket", errno);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwPosix("connect", errno);
    }
    return socket;
}

platform::UniqueFd connectToServer(std::uint16_t port, double timeout) {
    auto socket = connectToServer(port);
    configureSocketTimeout(timeout, socket.get());
    return socket;
}

// MARK: loopback serving side

LoopbackServingSide::LoopbackServingSide(LoopbackServerSocket socket)
    : listener_(std::move(socket.fileDescriptor)), port_(socket.port) {}

std::shared_ptr<LoopbackServingSide> LoopbackServingSide::make() {
    return std::shared_ptr<LoopbackServingSide>(new LoopbackServingSide(makeServerSocket()));
}

LoopbackServingSide::~LoopbackServingSide() {
    for (int fd : connections_) {
        ::close(fd);
    }
}

LoopbackServingSide::Connection LoopbackServingSide::accept() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            throwPosix("accept", ECANCELED);
        }
    }
    int fd = -1;
    for (;;) {
        fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR) {
            break;
        }
    }
    const int acceptError = errno;
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        if (fd >= 0) {
            ::close(fd);
        }
        throwPosix("accept", ECANCELED);
    }
    if (fd < 0) {
        throwPosix("accept", acceptError);
    }
    connections_.insert(fd);
    return Connection(shared_from_this(), fd);
}

void LoopbackServingSide::cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    platform::shutdownBoth(listener_.get());
    for (int fd : connections_) {
        platform::shutdownBoth(fd);
    }
}

bool LoopbackServingSide::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void LoopbackServingSide::closeConnection(int fd) {
    std::lock_guard lock(mutex_);
    if (connections_.erase(fd) > 0) {
        ::close(fd);
    }
}

LoopbackServingSide::Connection::~Connection() {
    close();
}

void LoopbackServingSide::Connection::close() {
    if (side_ && fd_ >= 0) {
        side_->closeConnection(fd_);
    }
    fd_ = -1;
}

} // namespace quandrel

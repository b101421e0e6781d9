#include "App/Shell/SingleInstance.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quandrel {

namespace {

constexpr char requestByte = 'R';
constexpr char acknowledgedByte = 'A';
constexpr char quittingByte = 'Q';

bool socketAddress(const std::filesystem::path& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    const auto& text = path.native();
    if (text.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void writeByte(int descriptor, char byte) {
    [[maybe_unused]] const auto sent = ::send(descriptor, &byte, 1, MSG_NOSIGNAL);
}

// Waits for `descriptor` to become readable until `deadline`; false on timeout.
bool readableBy(int descriptor, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd entry{descriptor, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

// A listening socket at `path`; -1 when it cannot be made. The caller holds the lock,
// so a file left there is a dead process's.
int listenAt(const std::filesystem::path& path) {
    sockaddr_un address{};
    if (!socketAddress(path, address)) {
        return -1;
    }
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0) {
        return -1;
    }
    ::unlink(path.c_str());
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, 16) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

std::filesystem::path SingleInstance::standardFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::filesystem::path(runtime) / "Quandrel" / "instance";
    }
    return std::filesystem::temp_directory_path() / ("quandrel-" + std::to_string(::geteuid()));
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::filesystem::path& folder,
                                                              Outcome& outcome) {
    outcome = Outcome::unavailable;
    // The product's runtime folder is shared with its other private folders.
    ::mkdir(folder.parent_path().c_str(), 0700);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return nullptr;
    }
    struct stat info {};
    // Someone else's folder, or one others can write to, could hand us their lock.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        return nullptr;
    }
    const auto file = folder / std::string(lockFileName);
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return nullptr;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(descriptor);
        outcome = error == EWOULDBLOCK ? Outcome::heldElsewhere : Outcome::unavailable;
        return nullptr;
    }
    outcome = Outcome::acquired;
    const auto socket = folder / std::string(reopenSocketName);
    const int listening = listenAt(socket);
    const int wake = listening < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return std::unique_ptr<SingleInstance>(new SingleInstance(descriptor, listening, wake, socket));
}

SingleInstance::SingleInstance(int lockDescriptor, int listenDescriptor, int wakeDescriptor,
                                     std::filesystem::path socket)
    : lockDescriptor_(lockDescriptor), listenDescriptor_(listenDescriptor), wakeDescriptor_(wakeDescriptor),
      socket_(std::move(socket)) {
    if (listenDescriptor_ >= 0 && wakeDescriptor_ >= 0) {
        thread_ = std::thread([this] { listen(); });
    }
}

SingleInstance::~SingleInstance() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeDescriptor_, &one, sizeof one);
        thread_.join();
    }
    if (wakeDescriptor_ >= 0) {
        ::close(wakeDescriptor_);
    }
    if (listenDescriptor_ >= 0) {
        // Gone before the lock is free, so the next holder's socket is never removed.
        ::unlink(socket_.c_str());
        ::close(listenDescriptor_);
    }
    ::close(lockDescriptor_);
}

void SingleInstance::listen() {
    for (;;) {
        pollfd entries[2] = {{listenDescriptor_, POLLIN, 0}, {wakeDescriptor_, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (entries[1].revents != 0) {
            return;
        }
        const int connection = ::accept4(listenDescriptor_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            continue;
        }
        ucred peer{};
        socklen_t length = sizeof peer;
        char request = 0;
        // Only this user's processes are answered; a requester writes at once.
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid() &&
            readableBy(connection, std::chrono::steady_clock::now() + std::chrono::seconds(1)) &&
            ::recv(connection, &request, 1, MSG_DONTWAIT) == 1 && request == requestByte) {
            answer(connection);
        } else {
            ::close(connection);
        }
    }
}

void SingleInstance::answer(int connection) {
    std::unique_lock lock(mutex_);
    if (quitting_) {
        lock.unlock();
        writeByte(connection, quittingByte);
        ::close(connection);
        return;
    }
    if (!handler_) {
        // Still starting: the request waits for the handler, and the requester may go.
        keptRequests_ = 1;
        lock.unlock();
        writeByte(connection, acknowledgedByte);
        ::close(connection);
        return;
    }
    const auto handler = handler_;
    lock.unlock();
    // Dropped without running, the connection closes unanswered: the requester
    // hears that this process is going away.
    struct Pending {
        explicit Pending(int d) : descriptor(d) {}
        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;
        ~Pending() { ::close(descriptor); }
        int descriptor;
    };
    auto pending = std::make_shared<Pending>(connection);
    handler([pending] {
        writeByte(pending->descriptor, acknowledgedByte);
        ::shutdown(pending->descriptor, SHUT_RDWR);
    });
}

void SingleInstance::setReopenHandler(ReopenHandler handler) {
    std::unique_lock lock(mutex_);
    handler_ = handler;
    const bool kept = keptRequests_ > 0;
    keptRequests_ = 0;
    lock.unlock();
    if (kept && handler) {
        handler([] {});
    }
}

void SingleInstance::stopTakingReopenRequests() {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    handler_ = nullptr;
}

SingleInstance::Answer SingleInstance::requestReopen(const std::filesystem::path& folder,
                                                           std::chrono::milliseconds timeout,
                                                           std::string& detail) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    sockaddr_un address{};
    if (!socketAddress(folder / std::string(reopenSocketName), address)) {
        detail = "the runtime folder's path is too long for a socket";
        return Answer::noAnswer;
    }
    for (;;) {
        const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            detail = std::strerror(errno);
            return Answer::noAnswer;
        }
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            ::close(descriptor);
            // The holder may be between taking the lock and listening.
            if ((error == ENOENT || error == ECONNREFUSED || error == EAGAIN) &&
                std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            detail = std::strerror(error);
            return Answer::noAnswer;
        }
        writeByte(descriptor, requestByte);
        char reply = 0;
        Answer result = Answer::noAnswer;
        if (!readableBy(descriptor, deadline)) {
            detail = "no answer within " + std::to_string(timeout.count() / 1000) + " s";
        } else {
            const auto got = ::recv(descriptor, &reply, 1, 0);
            if (got == 1 && reply == acknowledgedByte) {
                result = Answer::acknowledged;
            } else if (got == 0 || (got == 1 && reply == quittingByte)) {
                result = Answer::quitting;
            } else {
                detail = got < 0 ? std::strerror(errno) : "an answer it does not understand";
            }
        }
        ::close(descriptor);
        return result;
    }
}

} // namespace quandrel

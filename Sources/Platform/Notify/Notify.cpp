#include "Platform/Notify/Notify.hpp"

#include "Platform/Sockets/Sockets.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quandrel::platform {

namespace fs = std::filesystem;

NotifyError::NotifyError(Case c, int errorCode, std::string description)
    : Error(std::move(description)), kind(c), code(errorCode) {}

NotifyError NotifyError::invalidName(std::string_view name) {
    return {Case::invalidName, 0, "Invalid notification name: " + std::string(name)};
}

NotifyError NotifyError::unavailable(std::string operation, int code) {
    return {Case::unavailable, code, operation + " failed: " + std::strerror(code)};
}

namespace {

bool isValidName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.size() <= 200 &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Makes the folder when missing and insists that it is ours and private, so no
// other user can post into it or read what is posted.
fs::path privateFolder() {
    const fs::path path = Notify::folder();
    // The product's runtime folder is shared with its other private folders.
    ::mkdir(path.parent_path().c_str(), 0700);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        throw NotifyError::unavailable("mkdir(" + path.string() + ")", errno);
    }
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        throw NotifyError::unavailable("lstat(" + path.string() + ")", errno);
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
        throw NotifyError::unavailable("private folder " + path.string(), EACCES);
    }
    return path;
}

// One per process, never destroyed: its thread watches the folder for the life of
// the process.
class Watcher {
public:
    static Watcher& shared() {
        static auto* watcher = new Watcher();
        return *watcher;
    }

    void add(std::uint64_t token, std::string name, Notify::Delivery delivery) {
        std::lock_guard guard(mutex_);
        startLocked();
        observers_[token] = Observer{std::move(name), std::move(delivery)};
    }

    void remove(std::uint64_t token) {
        std::unique_lock guard(mutex_);
        observers_.erase(token);
        // A delivery of this token that already started finishes before we return,
        // unless we are that delivery.
        if (std::this_thread::get_id() != thread_.get_id()) {
            idle_.wait(guard, [&] { return delivering_ != token; });
        }
    }

private:
    struct Observer {
        std::string name;
        Notify::Delivery delivery;
    };

    void startLocked() {
        if (fd_.valid()) {
            return;
        }
        const fs::path folder = privateFolder();
        UniqueFd fd(::inotify_init1(IN_CLOEXEC));
        if (!fd.valid()) {
            throw NotifyError::unavailable("inotify_init1", errno);
        }
        if (::inotify_add_watch(fd.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            throw NotifyError::unavailable("inotify_add_watch", errno);
        }
        fd_ = std::move(fd);
        thread_ = std::thread([this] { run(); });
        thread_.detach();
    }

    void run() {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + 256)];
        for (;;) {
            const ssize_t length = ::read(fd_.get(), buffer, sizeof buffer);
            if (length <= 0) {
                if (length < 0 && errno == EINTR) {
                    continue;
                }
                return;
            }
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len > 0) {
                    deliver(event->name);
                }
            }
        }
    }

    void deliver(const std::string name) {
        std::vector<std::uint64_t> tokens;
        {
            std::lock_guard guard(mutex_);
            for (const auto& [token, observer] : observers_) {
                if (observer.name == name) {
                    tokens.push_back(token);
                }
            }
        }
        for (const std::uint64_t token : tokens) {
            Notify::Delivery delivery;
            {
                std::lock_guard guard(mutex_);
                const auto it = observers_.find(token);
                if (it == observers_.end()) {
                    continue; // removed meanwhile
                }
                delivery = it->second.delivery;
                delivering_ = token;
            }
            delivery(token);
            {
                std::lock_guard guard(mutex_);
                delivering_ = 0;
            }
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable idle_;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t delivering_ = 0;
    UniqueFd fd_;
    std::thread thread_;
};

} // namespace

namespace Notify {

fs::path folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return fs::path(runtime) / "Quandrel" / "notify";
    }
    return fs::temp_directory_path() / ("quandrel-notify-" + std::to_string(::geteuid()));
}

void post(std::string_view name) {
    if (!isValidName(name)) {
        throw NotifyError::invalidName(name);
    }
    const fs::path file = privateFolder() / std::string(name);
    // Closing a descriptor opened for writing is the event the watchers wait for.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        throw NotifyError::unavailable("open(" + file.string() + ")", errno);
    }
    ::close(fd);
}

void addObserver(std::uint64_t token, std::string_view name, Delivery delivery) {
    if (!isValidName(name)) {
        throw NotifyError::invalidName(name);
    }
    Watcher::shared().add(token, std::string(name), std::move(delivery));
}

void removeObserver(std::uint64_t token) {
    Watcher::shared().remove(token);
}

} // namespace Notify

} // namespace quandrel::platform

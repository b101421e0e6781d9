#include "App/Shell/QuitSignals.hpp"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace quandrel::QuitSignals {

namespace {

int pipeEnds[2] = {-1, -1};
std::atomic<bool> quitBegun{false};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a quit.
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

// Made at install and never freed: the deadline thread may still wait on it while
// the process's statics go away.
struct Deadline {
    std::mutex mutex;
    std::condition_variable armed;
    std::optional<std::chrono::steady_clock::time_point> at;
    int status = 1;
};
Deadline* deadline = nullptr;

void watch(Deadline& d) {
    std::unique_lock lock(d.mutex);
    d.armed.wait(lock, [&d] { return d.at.has_value(); });
    while (d.armed.wait_until(lock, *d.at) != std::cv_status::timeout) {
    }
    std::fputs("quandrel: the quit did not finish in time; ending now\n", stderr);
    std::_Exit(d.status);
}

} // namespace

int install() {
    if (pipeEnds[0] >= 0) {
        return pipeEnds[0];
    }
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return -1;
    }
    deadline = new Deadline();
    std::thread([d = deadline] { watch(*d); }).detach();
    struct sigaction action {};
    action.sa_handler = &onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    return pipeEnds[0];
}

bool drain() {
    bool any = false;
    char bytes[16];
    while (pipeEnds[0] >= 0 && ::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        any = true;
    }
    return any;
}

bool beginQuit() {
    return !quitBegun.exchange(true);
}

void armDeadline(std::chrono::milliseconds limit, int status) {
    if (deadline == nullptr) {
        return;
    }
    std::lock_guard lock(deadline->mutex);
    if (deadline->at) {
        return;
    }
    deadline->at = std::chrono::steady_clock::now() + limit;
    deadline->status = status;
    deadline->armed.notify_all();
}

} // namespace quandrel::QuitSignals

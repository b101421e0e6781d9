#pragma once

// Runs this test binary again as a second process, for the tests of what the
// broadcast store and stop signal share between processes. A child runs one test
// of the suite BroadcastChildProcess, which the ordinary test entry leaves out and
// which does nothing unless QUANDREL_BROADCAST_CHILD is set.

#include "TestSupport/TestSupport.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quandrel::testing {

// One private runtime folder for the whole test process: the notification
// watcher of a process watches the folder it first saw.
inline const std::filesystem::path& processRuntimeFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quandrel-runtime-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        ::chmod(pattern.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::getenv("XDG_RUNTIME_DIR"), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}

// Starts `/proc/self/exe --gtest_filter=BroadcastChildProcess.<test>` with the
// extra environment entries; returns its process id (or -1).
inline pid_t spawnChild(const std::string& test, const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> environment = extraEnvironment;
    environment.push_back("QUANDREL_BROADCAST_CHILD=1");
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=BroadcastChildProcess." + test;
    std::vector<char*> argv{program.data(), filter.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

// The child's exit status, or -1 when it did not end within three minutes (it is then
// killed): a sanitizer test program can take tens of seconds just to start under load.
inline int waitForChild(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline bool isBroadcastChild() {
    return std::getenv("QUANDREL_BROADCAST_CHILD") != nullptr;
}

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::seconds limit = std::chrono::seconds(120)) {
    return eventually(condition, limit);
}

} // namespace quandrel::testing

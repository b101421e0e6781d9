#include "TestSupport/X11Painter.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quandrel::testing {

namespace {

std::string hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

} // namespace

X11Painter::X11Painter() {
    const char* path = std::getenv("QUANDREL_X11_PAINTER");
    if (path == nullptr || path[0] == '\0') {
        throw std::runtime_error("QUANDREL_X11_PAINTER names no painter program");
    }
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char* argv[] = {const_cast<char*>(path), nullptr};
    int code = posix_spawn(&pid_, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    if (code != 0) {
        pid_ = -1;
        throw std::runtime_error(std::string("cannot start the painter: ") + path);
    }
    command("sync");
}

X11Painter::~X11Painter() {
    if (toChild_ >= 0) {
        ::close(toChild_);
    }
    if (pid_ > 0) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    if (fromChild_ >= 0) {
        ::close(fromChild_);
    }
}

std::string X11Painter::command(const std::string& line) {
    std::string message = line + "\n";
    if (::write(toChild_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
        throw std::runtime_error("the painter is gone");
    }
    for (;;) {
        if (auto end = buffered_.find('\n'); end != std::string::npos) {
            std::string answer = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            if (answer.rfind("ok", 0) != 0) {
                ADD_FAILURE() << "painter: " << line << " -> " << answer;
                throw std::runtime_error("painter command failed: " + line);
            }
            return answer.size() > 3 ? answer.substr(3) : std::string();
        }
        char chunk[256];
        ssize_t count = ::read(fromChild_, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw std::runtime_error("the painter ended");
        }
        buffered_.append(chunk, static_cast<std::size_t>(count));
    }
}

std::uint32_t X11Painter::window(int x, int y, int width, int height, std::uint32_t rgb) {
    return static_cast<std::uint32_t>(
        std::stoul(command("window " + std::to_string(x) + " " + std::to_string(y) + " " +
                           std::to_string(width) + " " + std::to_string(height) + " " + hex(rgb, 6))));
}

void X11Painter::fill(std::uint32_t window, std::uint32_t rgb) {
    command("fill " + std::to_string(window) + " " + hex(rgb, 6));
}

void X11Painter::destroy(std::uint32_t window) {
    command("destroy " + std::to_string(window));
}

void X11Painter::solidCursor(int width, int height, int hotX, int hotY, std::uint32_t argb) {
    command("cursor solid " + std::to_string(width) + " " + std::to_string(height) + " " +
            std::to_string(hotX) + " " + std::to_string(hotY) + " " + hex(argb, 8));
}

void X11Painter::noiseCursor(int size, unsigned seed) {
    command("cursor noise " + std::to_string(size) + " " + std::to_string(seed));
}

void X11Painter::move(int x, int y) {
    command("move " + std::to_string(x) + " " + std::to_string(y));
}

void X11Painter::warp(int x, int y) {
    command("warp " + std::to_string(x) + " " + std::to_string(y));
}

} // namespace quandrel::testing

#pragma once

// Answers the desktop's portal dialog as a person would, with the test tools' answerer
// ("share", "allow", ...), for as long as the object lives.

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char** environ;

namespace quandrel::bench {

class PortalDialogAnswer {
public:
    explicit PortalDialogAnswer(std::string mode) {
        const char* folder = std::getenv("QUANDREL_WAYLAND_TEST_TOOLS");
        std::string tool = std::string(folder != nullptr ? folder : "Tests/WaylandDesktop") + "/answer-portal-dialog";
        char* argv[] = {tool.data(), mode.data(), nullptr};
        if (::posix_spawn(&pid_, tool.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
    }
    ~PortalDialogAnswer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PortalDialogAnswer(const PortalDialogAnswer&) = delete;
    PortalDialogAnswer& operator=(const PortalDialogAnswer&) = delete;

private:
    pid_t pid_ = -1;
};

} // namespace quandrel::bench

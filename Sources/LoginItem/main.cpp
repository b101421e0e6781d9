// The login item: starts the application beside it in the background.

#include "Platform/Desktop/Desktop.hpp"
#include "Platform/SystemLog/SystemLog.hpp"
#include "LoginItem/LoginItemLauncher.hpp"

#include <csignal>
#include <cstring>
#include <thread>
#include <unistd.h>

int main() {
    // The one write to standard error must not kill the launcher when nobody reads it.
    std::signal(SIGPIPE, SIG_IGN);

    // Lives until the process ends: the starting thread may outlive a timed-out wait.
    static quandrel::LaunchResultBox box;

    quandrel::LoginItemLauncherSystem system;
    std::error_code error;
    system.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    system.open = [](const std::filesystem::path& application, const std::vector<std::string>& arguments,
                     quandrel::LoginItemLauncherSystem::Completion completion) {
        std::vector<std::string> command{application.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::thread([command = std::move(command), completion = std::move(completion)] {
            const int failure = quandrel::platform::spawnDetached(command);
            completion(failure == 0 ? std::nullopt : std::optional<std::string>(std::strerror(failure)));
        }).detach();
    };

    const auto result = quandrel::runLoginItemLauncher(system, box);
    // The journal keeps what the login start did, where nobody reads standard error.
    if (result.status == 0) {
        quandrel::platform::writeProcessLog("started the application in the background");
    } else {
        auto line = result.standardError;
        while (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        quandrel::platform::writeProcessLog(line);
    }
    if (!result.standardError.empty()) {
        (void)!::write(STDERR_FILENO, result.standardError.data(), result.standardError.size());
    }
    if (result.status != 0) {
        ::_exit(result.status);
    }
    return 0;
}

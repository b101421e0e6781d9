#include "Platform/Desktop/Desktop.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace quandrel::platform {

namespace {

enum class Desktop { gnome, kde };

struct SettingsPage {
    std::string_view address;
    // Empty: that desktop has no such page.
    std::vector<std::string> gnome;
    std::vector<std::string> kde;
};

// gnome-control-center 43 and Plasma 5.27 system settings (Debian 12). Neither
// grants screen capture or input injection to an application on X11, so the
// privacy anchors for those have no page anywhere.
const std::array<SettingsPage, 3>& settingsPages() {
    static const std::array<SettingsPage, 3> pages = {{
        {"x-apple.systempreferences:com.apple.Displays-Settings.extension",
         {"gnome-control-center", "display"},
         {"systemsettings", "kcm_kscreen"}},
        {"x-apple.systempreferences:com.apple.preference.security?Privacy_Camera",
         {"gnome-control-center", "camera"},
         {}},
        {"x-apple.systempreferences:com.apple.LoginItems-Settings.extension",
         {},
         {"systemsettings", "kcm_autostart"}},
    }};
    return pages;
}

std::optional<Desktop> knownDesktop(std::string_view currentDesktop) {
    while (!currentDesktop.empty()) {
        const auto colon = currentDesktop.find(':');
        const auto name = currentDesktop.substr(0, colon);
        if (name == "GNOME") {
            return Desktop::gnome;
        }
        if (name == "KDE") {
            return Desktop::kde;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        currentDesktop.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<std::string>> systemSettingsCommand(std::string_view address,
                                                              std::string_view currentDesktop) {
    const auto desktop = knownDesktop(currentDesktop);
    if (!desktop) {
        return std::nullopt;
    }
    for (const auto& page : settingsPages()) {
        if (page.address != address) {
            continue;
        }
        const auto& command = *desktop == Desktop::gnome ? page.gnome : page.kde;
        if (command.empty()) {
            return std::nullopt;
        }
        return command;
    }
    return std::nullopt;
}

int spawnDetached(const std::vector<std::string>& arguments) { return spawnDetached(arguments, nullptr); }

int spawnDetached(const std::vector<std::string>& arguments, std::function<void(int status)> ended) {
    if (arguments.empty() || arguments.front().empty()) {
        return EINVAL;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
        return error;
    }
    if (const int error = ::posix_spawnattr_init(&attributes); error != 0) {
        ::posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    // The child starts with default signal handling and no blocked signals,
    // whatever this process ignores or blocks.
    sigset_t all;
    ::sigfillset(&all);
    sigset_t none;
    ::sigemptyset(&none);
    int result = ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (result == 0) {
        result = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    if (result == 0) {
        result = ::posix_spawnattr_setsigdefault(&attributes, &all);
    }
    if (result == 0) {
        result = ::posix_spawnattr_setsigmask(&attributes, &none);
    }
    if (result == 0) {
        result = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSID);
    }
    // glibc's posix_spawn waits for the child's exec and answers its error too.
    pid_t child = -1;
    if (result == 0) {
        result = ::posix_spawnp(&child, argv.front(), &actions, &attributes, argv.data(), environ);
    }
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        return result;
    }
    // Started programs may run for as long as the user keeps them open; a
    // thread of its own waits so that none is left a zombie.
    std::thread([child, ended = std::move(ended)] {
        int status = 0;
        pid_t reaped = -1;
        while ((reaped = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (ended) {
            ended(reaped != child        ? 127
                  : WIFEXITED(status)   ? WEXITSTATUS(status)
                  : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                        : 127);
        }
    }).detach();
    return 0;
}

bool openURIWithDefaultApplication(const std::string& uri) {
    char* scheme = g_uri_parse_scheme(uri.c_str());
    if (scheme == nullptr) {
        return false;
    }
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme(scheme);
    g_free(scheme);
    if (handler == nullptr) {
        return false;
    }
    g_object_unref(handler);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        g_clear_error(&error);
        return false;
    }
    return true;
}

bool openSystemSettings(std::string_view address) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    const auto command = systemSettingsCommand(address, desktop != nullptr ? desktop : "");
    return command && spawnDetached(*command) == 0;
}

// The session bus named by the environment, or the user's bus socket. Never
// GLib's autolaunch, which would start a bus of its own on an X display.
std::optional<std::string> sessionBusAddress() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        address != nullptr && *address != '\0') {
        return std::string(address);
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
        const auto socket = std::filesystem::path(runtime) / "bus";
        std::error_code error;
        if (std::filesystem::is_socket(socket, error)) {
            return "unix:path=" + socket.string();
        }
    }
    return std::nullopt;
}

} // namespace quandrel::platform

// Starts a desktop entry through GIO, as a session starts its autostart entries,
// and ends with the started program's exit status. Its standard error passes through.
//   quandrel-launch-desktop-entry <file.desktop>

#include <gio/gdesktopappinfo.h>

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>

namespace {

void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<GPid*>(data) = pid; }

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quandrel-launch-desktop-entry <file.desktop>\n");
        return 64;
    }
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(argv[1]);
    if (info == nullptr) {
        std::fprintf(stderr, "quandrel-launch-desktop-entry: %s is no launchable entry\n", argv[1]);
        return 65;
    }
    GPid pid = 0;
    GError* error = nullptr;
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, rememberPid, &pid, &error);
    g_object_unref(info);
    if (!launched) {
        std::fprintf(stderr, "quandrel-launch-desktop-entry: %s\n", error->message);
        g_error_free(error);
        return 66;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 67;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#include "Platform/Desktop/DesktopApplications.hpp"

#include "Platform/Files/Files.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace quandrel::platform {
namespace {

// Searched afresh on every call (GLib's own index is built once per process and
// would miss an application installed later).
std::vector<std::filesystem::path> applicationFolders() {
    std::vector<std::filesystem::path> folders;
    if (const auto data = userDataDirectory()) {
        folders.push_back(*data / "applications");
    }
    std::string_view list = "/usr/local/share:/usr/share";
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value != nullptr && *value != '\0') {
        list = value;
    }
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto entry = list.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            folders.push_back(std::filesystem::path(entry) / "applications");
        }
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return folders;
}

bool validDesktopID(const std::string& id) {
    return id.size() > 8 && id.ends_with(".desktop") && id.find('/') == std::string::npos &&
           id.front() != '.';
}

} // namespace

bool launchFirstInstalledApplication(const std::vector<std::string>& desktopIDs) {
    const auto folders = applicationFolders();
    for (const auto& id : desktopIDs) {
        if (!validDesktopID(id)) {
            continue;
        }
        for (const auto& folder : folders) {
            const auto file = folder / id;
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) {
                continue;
            }
            GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file.c_str());
            if (info == nullptr) {
                continue; // hidden, not an application, or its TryExec is missing
            }
            // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself.
            GError* launchError = nullptr;
            const gboolean started =
                g_desktop_app_info_launch_uris_as_manager(info, nullptr, nullptr, G_SPAWN_SEARCH_PATH,
                                                          nullptr, nullptr, nullptr, nullptr, &launchError);
            g_clear_error(&launchError);
            g_object_unref(info);
            return started != FALSE;
        }
    }
    return false;
}

} // namespace quandrel::platform

#include "Platform/Desktop/FileManager.hpp"

#include "Platform/Desktop/Desktop.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace quandrel::platform {
namespace {

// A file manager that does not answer must not hold the caller longer than this.
constexpr int callTimeoutMilliseconds = 2000;

struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

bool callFileManager(const char* method, const std::vector<std::filesystem::path>& paths) {
    const auto address = sessionBusAddress();
    if (!address) {
        return false;
    }
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* raw =
        g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, nullptr);
    if (raw == nullptr) {
        return false;
    }
    std::unique_ptr<GDBusConnection, ObjectUnref> connection(raw);
    g_dbus_connection_set_exit_on_close(raw, FALSE);
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
        const auto uri = fileURI(path);
        if (uri.empty()) {
            g_variant_builder_clear(&uris);
            g_dbus_connection_close_sync(raw, nullptr, nullptr);
            return false;
        }
        g_variant_builder_add(&uris, "s", uri.c_str());
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        raw, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        method, g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, callTimeoutMilliseconds,
        nullptr, &error);
    g_dbus_connection_close_sync(raw, nullptr, nullptr);
    if (reply == nullptr) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

bool openWithXdgOpen(const std::filesystem::path& folder, std::function<void(bool)> shown) {
    std::function<void(int)> ended;
    if (shown) {
        ended = [shown](int status) { shown(status == 0); };
    }
    return spawnDetached({"xdg-open", folder.string()}, std::move(ended)) == 0;
}

bool taken(std::function<void(bool)>& shown) {
    if (shown) {
        shown(true);
    }
    return true;
}

} // namespace

std::string fileURI(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return {};
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const unsigned char byte : path.string()) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || byte == '/';
        if (unreserved) {
            uri += static_cast<char>(byte);
        } else {
            uri += '%';
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0F];
        }
    }
    return uri;
}

bool showFolderInFileManager(const std::filesystem::path& folder, std::function<void(bool shown)> shown) {
    if (callFileManager("ShowFolders", {folder})) {
        return taken(shown);
    }
    return openWithXdgOpen(folder, std::move(shown));
}

bool showItemsInFileManager(const std::vector<std::filesystem::path>& items, std::function<void(bool shown)> shown) {
    if (items.empty()) {
        return false;
    }
    if (callFileManager("ShowItems", items)) {
        return taken(shown);
    }
    return openWithXdgOpen(items.front().parent_path(), std::move(shown));
}

} // namespace quandrel::platform

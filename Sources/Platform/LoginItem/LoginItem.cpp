#include "Platform/LoginItem/LoginItem.hpp"

#include "Platform/Files/Files.hpp"

#include <glib.h>

#include <cerrno>
#include <memory>
#include <unistd.h>

namespace quandrel::platform {
namespace {

constexpr const char* group = "Desktop Entry";

struct KeyFileUnref {
    void operator()(GKeyFile* file) const noexcept { g_key_file_unref(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileUnref>;

// A boolean key that is present and reads as the given value.
bool booleanIs(GKeyFile* file, const char* key, bool expected) {
    GError* error = nullptr;
    const gboolean value = g_key_file_get_boolean(file, group, key, &error);
    if (error != nullptr) {
        g_error_free(error);
        return false;
    }
    return (value != FALSE) == expected;
}

} // namespace

LoginItem::LoginItem(std::string identifier, std::filesystem::path launcher, LoginItemLook look)
    : identifier_(std::move(identifier)), launcher_(std::move(launcher)), look_(std::move(look)) {}

std::filesystem::path LoginItem::entryPath() const {
    const auto config = userConfigDirectory();
    if (!config) {
        return {};
    }
    return *config / "autostart" / (identifier_ + ".desktop");
}

std::string desktopEntryExecArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string desktopEntryExec(std::string_view program) {
    if (program.find('%') == std::string_view::npos) {
        return desktopEntryExecArgument(program);
    }
    return "/bin/sh -c " + desktopEntryExecArgument("exec \"$0\"") + " " + desktopEntryExecArgument(program);
}

LoginItemStatus LoginItem::status() const {
    const auto path = entryPath();
    if (path.empty() || ::access(launcher_.c_str(), X_OK) != 0) {
        return LoginItemStatus::notFound;
    }
    KeyFilePtr file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
        g_error_free(error);
        return LoginItemStatus::notRegistered;
    }
    if (booleanIs(file.get(), "Hidden", true) || booleanIs(file.get(), "X-GNOME-Autostart-enabled", false)) {
        return LoginItemStatus::notRegistered;
    }
    gchar* exec = g_key_file_get_string(file.get(), group, "Exec", nullptr);
    const bool ours = exec != nullptr && desktopEntryExec(launcher_.native()) == exec;
    g_free(exec);
    return ours ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void LoginItem::registerItem() const {
    const auto path = entryPath();
    if (path.empty()) {
        throw FileError::posix("open (config folder)", path, ENOENT);
    }
    KeyFilePtr file(g_key_file_new());
    g_key_file_set_string(file.get(), group, "Type", "Application");
    g_key_file_set_string(file.get(), group, "Name", (look_.name.empty() ? identifier_ : look_.name).c_str());
    if (!look_.icon.empty()) {
        g_key_file_set_string(file.get(), group, "Icon", look_.icon.c_str());
    }
    // Set as a string so that the key file's escaping (\\, \n) applies on top of Exec's quoting.
    const std::string exec = desktopEntryExec(launcher_.native());
    g_key_file_set_string(file.get(), group, "Exec", exec.c_str());
    g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file.get(), &length, nullptr);
    const std::string text(data, length);
    g_free(data);
    createDirectories(path.parent_path(), 0700);
    writeFileAtomically(path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                        0644);
}

bool LoginItem::adoptFormerEntry(std::string_view formerIdentifier) const {
    const auto path = entryPath();
    if (path.empty() || formerIdentifier == identifier_) {
        return false;
    }
    const auto former = path.parent_path() / (std::string(formerIdentifier) + ".desktop");
    KeyFilePtr file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), former.c_str(), G_KEY_FILE_NONE, &error)) {
        const bool missing = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT);
        g_error_free(error);
        if (missing) {
            return false;
        }
    } else if (!booleanIs(file.get(), "Hidden", true) &&
               !booleanIs(file.get(), "X-GNOME-Autostart-enabled", false)) {
        // Whatever launcher path it named: the program may have moved since.
        registerItem();
    }
    if (::unlink(former.c_str()) != 0 && errno != ENOENT) {
        throw FileError::posix("unlink", former, errno);
    }
    return true;
}

bool LoginItem::adoptFormerLauncher(const std::filesystem::path& formerLauncher) const {
    const auto path = entryPath();
    if (path.empty() || formerLauncher == launcher_) {
        return false;
    }
    KeyFilePtr file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
        g_error_free(error);
        return false;
    }
    if (booleanIs(file.get(), "Hidden", true) || booleanIs(file.get(), "X-GNOME-Autostart-enabled", false)) {
        return false;
    }
    gchar* exec = g_key_file_get_string(file.get(), group, "Exec", nullptr);
    const bool former = exec != nullptr && desktopEntryExec(formerLauncher.native()) == exec;
    g_free(exec);
    if (former) {
        registerItem();
    }
    return former;
}

void LoginItem::unregisterItem() const {
    const auto path = entryPath();
    if (path.empty()) {
        return;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw FileError::posix("unlink", path, errno);
    }
}

} // namespace quandrel::platform

#pragma once

// The login item as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// starting a launcher at a given path. There is no approval step on this platform.

#include <filesystem>
#include <string>
#include <string_view>

namespace quandrel::platform {

enum class LoginItemStatus { notRegistered, enabled, notFound };

// What the entry shows where a desktop lists its autostart programs.
struct LoginItemLook {
    // Empty: the identifier.
    std::string name;
    // An icon theme name; empty: no Icon key.
    std::string icon;
};

class LoginItem {
public:
    LoginItem(std::string identifier, std::filesystem::path launcher, LoginItemLook look = {});

    // Launcher missing (or no config folder): notFound. No entry, a hidden or
    // disabled one, an unreadable one or one starting anything else: notRegistered.
    LoginItemStatus status() const;

    // Writes the entry atomically, replacing whatever was there. Throws FileError.
    void registerItem() const;
    // Removes the entry; no entry is fine. Throws FileError.
    void unregisterItem() const;
    // An entry an earlier build wrote under another identifier: once enabled, this
    // item is registered in its place; it is removed either way. True when there
    // was one. Throws FileError.
    bool adoptFormerEntry(std::string_view formerIdentifier) const;
    // This item's entry, enabled and starting `formerLauncher` (the launcher's name in an
    // earlier install), is written again to start this launcher. True when it was.
    // Throws FileError.
    bool adoptFormerLauncher(const std::filesystem::path& formerLauncher) const;

    // Absent config folder gives an empty path.
    std::filesystem::path entryPath() const;
    const std::filesystem::path& launcher() const { return launcher_; }

private:
    std::string identifier_;
    std::filesystem::path launcher_;
    LoginItemLook look_;
};

// The program quoted as one argument of a desktop entry's Exec key, before the
// key file's own escaping: always in double quotes, with ", `, $ and \ escaped
// and % doubled so that no character reads as a field code.
std::string desktopEntryExecArgument(std::string_view argument);

// The Exec value that starts the program with no arguments. A program path with a
// "%" goes through /bin/sh: GIO checks the program before undoing "%%", so it
// would drop an entry naming such a path directly.
std::string desktopEntryExec(std::string_view program);

} // namespace quandrel::platform

#pragma once

// The desktop's own settings application, opened at a page named by a
// settings address (the same addresses the model uses on every system).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandrel::platform {

// The command that shows the page for `address` on the desktop named by
// `currentDesktop` (the XDG_CURRENT_DESKTOP value, a ":"-separated list whose
// first known name wins). None when the address or the desktop is unknown, or
// that desktop's settings have no such page.
std::optional<std::vector<std::string>> systemSettingsCommand(std::string_view address,
                                                              std::string_view currentDesktop);

// Starts `arguments` (the program looked up on PATH) detached: its own session,
// standard input from /dev/null, none of our other descriptors. The child is
// reaped in the background. 0 when it was started, else the error number of the
// step that failed, the program's own exec included (EINVAL for no program).
int spawnDetached(const std::vector<std::string>& arguments);
// The same; `ended` is then called once, on the reaping thread, with the program's
// exit status (128 + the signal's number for one a signal ended).
int spawnDetached(const std::vector<std::string>& arguments, std::function<void(int status)> ended);

// Opens an address with the desktop's default application for its scheme, through
// GIO. False when no application handles the scheme or the start failed.
bool openURIWithDefaultApplication(const std::string& uri);

// Opens the settings page for `address` on the current desktop. True when the
// settings program was started; false when this desktop has no page for the
// address or the start failed.
bool openSystemSettings(std::string_view address);

// The session bus named by DBUS_SESSION_BUS_ADDRESS, or the user's bus socket under
// XDG_RUNTIME_DIR. Never GLib's autolaunch, which would start a bus of its own.
std::optional<std::string> sessionBusAddress();

} // namespace quandrel::platform

#pragma once

// How the desktop knows the application: the desktop entry's id (also the icon's
// name and the autostart entry's name) and the application name Qt gives the
// windows' WM_CLASS class (the entry's StartupWMClass) and its cache folder. The
// build reads both from this file.

#include <string_view>

namespace quandrel {

inline constexpr std::string_view applicationDesktopId = "com.vornik.quandrel";
// The name the application menu and the autostart list show.
inline constexpr std::string_view applicationDisplayName = "Zorvalis";
// The product's folder name under every XDG base directory too.
inline constexpr std::string_view applicationWindowClass = "Quandrel";
// The WM_CLASS instance: the launcher's name, whatever name the executable was started by.
inline constexpr std::string_view windowInstance = "quandrel";

} // namespace quandrel

#pragma once

// Starting an application by its desktop entry, as the desktop's launcher would.

#include <string>
#include <vector>

namespace quandrel::platform {

// Starts the first of `desktopIDs` (e.g. "org.example.Viewer.desktop") that is
// installed: an entry in the "applications" folder of the user's data folder or
// of $XDG_DATA_DIRS, that its TryExec and Hidden keys do not rule out. True when
// it started; false when none is installed or the start failed.
bool launchFirstInstalledApplication(const std::vector<std::string>& desktopIDs);

} // namespace quandrel::platform

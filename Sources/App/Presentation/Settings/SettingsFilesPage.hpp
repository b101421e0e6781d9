#pragma once

// The Files & Clipboard page: the confirmation switch, the receive folder row
// with its buttons, the busy note and the folder's message line.

#include "Workspace/Preferences/AppPreferences.hpp"

#include <optional>
#include <string>

namespace quandrel {

struct SettingsFilesPage {
    bool confirmIncomingFiles = false;
    std::string receivedFiles; // the stored path as stored, else the default folder's name
    bool showsReset = false;
    bool changeEnabled = false;
    bool resetEnabled = false;
    bool showsBusyNote = false;
    std::optional<std::string> message; // red

    bool operator==(const SettingsFilesPage&) const = default;
};

SettingsFilesPage settingsFilesPage(const AppPreferences& preferences,
                                          bool transferBlocksStorageChange,
                                          const std::optional<std::string>& storageLocationMessage);

} // namespace quandrel

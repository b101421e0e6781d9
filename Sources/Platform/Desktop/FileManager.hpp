#pragma once

// Showing folders and files in the desktop's file manager: the FileManager1
// interface on the session bus where a file manager offers it, else xdg-open on
// the folder. Nothing here waits for the file manager to appear.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quandrel::platform {

// Opens the folder in the file manager. True when the file manager took the
// request or xdg-open was started; false when neither could be asked. `shown`,
// when given and the answer is true, is called once with the outcome: true when the
// file manager took it (before this returns), else when xdg-open ends, on a thread
// of its own, with whether it ended with status 0 (it does not without an
// application for folders). Nothing waits for xdg-open.
bool showFolderInFileManager(const std::filesystem::path& folder, std::function<void(bool shown)> shown = {});

// Opens the items' folder with the items selected (without FileManager1: the
// folder of the first item). True and `shown` as above; false for an empty list.
bool showItemsInFileManager(const std::vector<std::filesystem::path>& items,
                            std::function<void(bool shown)> shown = {});

// The file URI of an absolute path, every byte outside the unreserved set and
// "/" percent-encoded; empty for a relative path.
std::string fileURI(const std::filesystem::path& path);

} // namespace quandrel::platform

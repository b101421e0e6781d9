#pragma once

// Showing folders and files in the desktop's file manager: the FileManager1
// interface on the session bus where a file manager offers it, else xdg-open on
// the folder. Nothing here waits for the file manager to appear.

#include <filesystem>
#include <string>
#include <vector>

namespace quandrel::platform {

// Opens the folder in the file manager. True when the file manager took the
// request or xdg-open was started; false when neither could be asked.
bool showFolderInFileManager(const std::filesystem::path& folder);

// Opens the items' folder with the items selected (without FileManager1: the
// folder of the first item). True as above; false for an empty list.
bool showItemsInFileManager(const std::vector<std::filesystem::path>& items);

// The file URI of an absolute path, every byte outside the unreserved set and
// "/" percent-encoded; empty for a relative path.
std::string fileURI(const std::filesystem::path& path);

} // namespace quandrel::platform

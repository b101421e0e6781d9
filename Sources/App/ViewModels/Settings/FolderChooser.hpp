#pragma once

// A modal folder chooser: one folder, new folders allowed, run over the window
// it belongs to. The application's form is Qt's own dialog.

#include <filesystem>
#include <optional>
#include <string>

namespace quandrel {

struct FolderChooserRequest {
    std::filesystem::path startDirectory;
    std::string acceptLabel;
    bool canCreateFolders = true;

    bool operator==(const FolderChooserRequest&) const = default;
};

class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Returns when the chooser closes: the chosen folder, or none when it was cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) = 0;
};

} // namespace quandrel

#pragma once

// The model's file chooser over Qt's own file dialog: several existing files, opened
// at a start folder (the download folder), as a window of its own, answering once.

#include "QuandrelMacApp/Model/MacUnifiedAppEnvironment.hpp"

#include <filesystem>

namespace quandrel {

class MacQtFileChooser final : public MacFileChooser {
public:
    explicit MacQtFileChooser(std::filesystem::path startFolder) : startFolder_(std::move(startFolder)) {}

    // On the GUI thread. Closing the dialog in any way but choosing answers "dismissed".
    void chooseFiles(const std::string& title, Answer answer) override;

private:
    std::filesystem::path startFolder_;
};

} // namespace quandrel

#pragma once

// The model's file chooser over Qt's own file dialog: several existing files, opened
// at a start folder (the download folder), as a window of its own, answering once.

#include "App/Model/AppEnvironment.hpp"

#include <QStringList>

#include <filesystem>
#include <functional>

class QWindow;

namespace quandrel {

class QtFileChooser final : public FileChooser {
public:
    explicit QtFileChooser(std::filesystem::path startFolder) : startFolder_(std::move(startFolder)) {}
    // Only files matching `nameFilters` ("*.png" and the like) are listed; with a
    // `parent` window the dialog is modal to it instead of a window of its own.
    QtFileChooser(std::filesystem::path startFolder, QStringList nameFilters, std::function<QWindow*()> parent)
        : startFolder_(std::move(startFolder)), nameFilters_(std::move(nameFilters)), parent_(std::move(parent)) {}

    // On the GUI thread. Closing the dialog in any way but choosing answers "dismissed".
    void chooseFiles(const std::string& title, Answer answer) override;

private:
    std::filesystem::path startFolder_;
    QStringList nameFilters_;
    std::function<QWindow*()> parent_;
};

} // namespace quandrel

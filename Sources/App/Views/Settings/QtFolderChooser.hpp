#pragma once

// The folder chooser over Qt's own file dialog (never the desktop's native one,
// so it looks and behaves the same everywhere and can be driven in tests):
// folders only, one folder, new folders allowed, modal over its owner window.

#include "App/ViewModels/Settings/FolderChooser.hpp"

#include <QPointer>
#include <QWindow>

#include <functional>

namespace quandrel {

class QtFolderChooser final : public FolderChooser {
public:
    // `owner` finds the window the dialog belongs to when it opens; none: application-modal.
    explicit QtFolderChooser(std::function<QWindow*()> owner) : owner_(std::move(owner)) {}

    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override;

private:
    std::function<QWindow*()> owner_;
};

} // namespace quandrel

#pragma once

// The folder chooser over Qt's own file dialog (never the desktop's native one,
// so it looks and behaves the same everywhere and can be driven in tests):
// folders only, one folder, new folders allowed, modal over its owner window.

#include "QuandrelMacApp/ViewModels/Settings/MacFolderChooser.hpp"

#include <QPointer>
#include <QWindow>

#include <functional>

namespace quandrel {

class MacQtFolderChooser final : public MacFolderChooser {
public:
    // `owner` finds the window the dialog belongs to when it opens; none: application-modal.
    explicit MacQtFolderChooser(std::function<QWindow*()> owner) : owner_(std::move(owner)) {}

    std::optional<std::filesystem::path> chooseFolder(const MacFolderChooserRequest& request) override;

private:
    std::function<QWindow*()> owner_;
};

} // namespace quandrel

#include "App/Views/Settings/QtFolderChooser.hpp"

#include <QFileDialog>

namespace quandrel {

std::optional<std::filesystem::path> QtFolderChooser::chooseFolder(const FolderChooserRequest& request) {
    QFileDialog dialog;
    dialog.setObjectName(QStringLiteral("settings.folderChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.acceptLabel));
    dialog.setDirectory(QString::fromStdString(request.startDirectory.string()));
    QWindow* owner = owner_ ? owner_() : nullptr;
    if (owner != nullptr) {
        dialog.setWindowModality(Qt::WindowModal);
        dialog.winId(); // the native window exists from here on
        if (QWindow* handle = dialog.windowHandle()) {
            handle->setTransientParent(owner);
        }
    } else {
        dialog.setWindowModality(Qt::ApplicationModal);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const auto chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.first().toStdString());
}

} // namespace quandrel

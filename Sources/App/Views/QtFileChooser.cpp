#include "App/Views/QtFileChooser.hpp"

#include <QDir>
#include <QFileDialog>
#include <QStringList>
#include <QWindow>

#include <memory>

namespace quandrel {

void QtFileChooser::chooseFiles(const std::string& title, Answer answer) {
    // The dialog belongs to no window: it opens as its own and deletes itself when closed.
    auto* dialog = new QFileDialog(nullptr, QString::fromStdString(title));
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    std::error_code error;
    const bool startExists = std::filesystem::is_directory(startFolder_, error);
    dialog->setDirectory(startExists ? QString::fromStdString(startFolder_.string()) : QDir::homePath());
    if (!nameFilters_.isEmpty()) {
        dialog->setNameFilter(nameFilters_.join(QLatin1Char(' ')));
    }
    if (QWindow* parent = parent_ ? parent_() : nullptr) {
        dialog->winId(); // makes the native window the parent is set on
        dialog->windowHandle()->setTransientParent(parent);
        dialog->setWindowModality(Qt::WindowModal);
    }

    auto pending = std::make_shared<Answer>(std::move(answer));
    const auto reply = [pending](std::optional<std::vector<std::filesystem::path>> files) {
        if (*pending) {
            Answer once = std::move(*pending);
            *pending = nullptr;
            once(std::move(files));
        }
    };
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [reply](const QStringList& names) {
        std::vector<std::filesystem::path> files;
        for (const QString& name : names) {
            files.emplace_back(name.toStdString());
        }
        reply(std::move(files));
    });
    // After filesSelected when files were chosen; alone when the dialog was dismissed.
    QObject::connect(dialog, &QDialog::finished, dialog, [reply](int) { reply(std::nullopt); });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace quandrel

#pragma once

// The settings window's content for QML: the view state and every page's
// values as one map, and the user's actions sent back by name. It reads the
// model and the update checker on the main queue and emits one `changed` when
// what the window shows has changed (an idle window emits nothing).

#include "App/Bridge/SettingsViewValues.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/Model/AppModel.hpp"
#include "App/Shell/SoftwareUpdateController.hpp"
#include "App/ViewModels/Settings/SettingsView.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace quandrel {

class SettingsViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)
    // The privacy page's own bridge (values, refresh, setAnalyticsOptIn, openLink); null: an empty page.
    Q_PROPERTY(QObject* privacyPage READ privacyPage CONSTANT)

public:
    struct Dependencies {
        std::shared_ptr<AppModel> model;
        std::shared_ptr<AppModelChanges> changes;
        std::shared_ptr<SoftwareUpdateController> updates; // none: checks unavailable
        std::function<bool()> analyticsOptedIn;
        std::shared_ptr<FolderChooser> folderChooser;
        std::function<bool(const std::string&)> openWebAddress;
        std::string portalOrigin;
        std::string version;
        std::function<double()> now; // monotonic seconds; the system's when empty
        std::function<bool()> trayHostRunning; // none: a tray is taken to run
    };

    SettingsViewBridge(Dependencies dependencies, SettingsView::Actions actions, QString title,
                                 QObject* parent = nullptr);
    ~SettingsViewBridge() override;

    QString title() const { return title_; }
    QVariantMap texts() const { return texts_; }
    QVariantMap values() const { return values_; }
    QObject* privacyPage() const { return privacyPage_; }
    // Given before the window's content loads; the bridge takes ownership.
    void setPrivacyPage(QObject* page) {
        privacyPage_ = page;
        if (page != nullptr) {
            page->setParent(this);
        }
    }
    const SettingsView& view() const { return view_; }
    // What the window shows now, computed from the model, the checker and the view.
    SettingsViewValues currentValues() const;

    // The window came on screen: the show steps.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void select(const QString& section);
    Q_INVOKABLE void close();
    // Escape.
    Q_INVOKABLE void cancel();
    // One of the pages' actions by name (see the .cpp's table); unknown names do nothing.
    Q_INVOKABLE void perform(const QString& action, const QVariant& argument = {});

signals:
    void changed();

private:
    static SettingsView::ModelPort modelPort(const Dependencies& dependencies);
    void read();
    void scheduleChanged();
    SettingsView::Actions withStateChanged(SettingsView::Actions actions);

    Dependencies dependencies_;
    QObject* privacyPage_ = nullptr;
    QString title_;
    QVariantMap texts_;
    SettingsView view_;
    std::uint64_t subscription_ = 0;
    std::uint64_t updatesSubscription_ = 0;
    bool changePending_ = false;
    std::optional<SettingsViewValues> shownValues_;
    QVariantMap values_;
};

} // namespace quandrel

#pragma once

// The settings window's content for QML: the view state and every page's
// values as one map, and the user's actions sent back by name. It reads the
// model and the update checker on the main queue and emits one `changed` when
// what the window shows has changed (an idle window emits nothing).

#include "QuandrelMacApp/Bridge/MacSettingsViewValues.hpp"
#include "QuandrelMacApp/Bridge/MacUnifiedAppShellModel.hpp"
#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/Shell/MacSoftwareUpdateController.hpp"
#include "QuandrelMacApp/ViewModels/Settings/MacUnifiedSettingsView.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace quandrel {

class MacUnifiedSettingsViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)
    // The privacy page's own bridge (values, refresh, setAnalyticsOptIn, openLink); null: an empty page.
    Q_PROPERTY(QObject* privacyPage READ privacyPage CONSTANT)

public:
    struct Dependencies {
        std::shared_ptr<MacUnifiedAppModel> model;
        std::shared_ptr<MacAppModelChanges> changes;
        std::shared_ptr<MacSoftwareUpdateController> updates; // none: checks unavailable
        std::function<bool()> analyticsOptedIn;
        std::shared_ptr<MacFolderChooser> folderChooser;
        std::function<bool(const std::string&)> openWebAddress;
        std::string portalOrigin;
        std::string version;
        std::function<double()> now; // monotonic seconds; the system's when empty
        std::function<bool()> trayHostRunning; // none: a tray is taken to run
    };

    MacUnifiedSettingsViewBridge(Dependencies dependencies, MacUnifiedSettingsView::Actions actions, QString title,
                                 QObject* parent = nullptr);
    ~MacUnifiedSettingsViewBridge() override;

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
    const MacUnifiedSettingsView& view() const { return view_; }
    // What the window shows now, computed from the model, the checker and the view.
    MacSettingsViewValues currentValues() const;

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
    static MacUnifiedSettingsView::ModelPort modelPort(const Dependencies& dependencies);
    void read();
    void scheduleChanged();
    MacUnifiedSettingsView::Actions withStateChanged(MacUnifiedSettingsView::Actions actions);

    Dependencies dependencies_;
    QObject* privacyPage_ = nullptr;
    QString title_;
    QVariantMap texts_;
    MacUnifiedSettingsView view_;
    std::uint64_t subscription_ = 0;
    std::uint64_t updatesSubscription_ = 0;
    bool changePending_ = false;
    std::optional<MacSettingsViewValues> shownValues_;
    QVariantMap values_;
};

} // namespace quandrel

#pragma once

// What the main window draws, read from the application model on the main
// queue: the page, the home values, the first-run step, the termination lock,
// the identity error and the Settings command's state. One `changed` signal per
// model change, however many fields it touched.

#include "App/Bridge/FirstRunFlowViewBridge.hpp"
#include "App/Bridge/AppShellModel.hpp"
#include "App/Bridge/HomeViewBridge.hpp"
#include "App/Model/AppModel.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace quandrel {

class MainWindowBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString page READ page NOTIFY changed)
    Q_PROPERTY(bool terminationPending READ terminationPending NOTIFY changed)
    Q_PROPERTY(bool hasIdentityError READ hasIdentityError NOTIFY changed)
    Q_PROPERTY(QString identityErrorMessage READ identityErrorMessage NOTIFY changed)
    Q_PROPERTY(bool settingsEnabled READ settingsEnabled NOTIFY changed)
    Q_PROPERTY(QVariantMap home READ home NOTIFY changed)
    Q_PROPERTY(QObject* firstRunView READ firstRunView CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QObject* homeView READ homeView CONSTANT)
    // Why the menu's "Check for updates" is off (Settings' own status line); empty while
    // the build checks for updates.
    Q_PROPERTY(QString updatesUnavailableReason READ updatesUnavailableReason NOTIFY updatesChanged)

public:
    struct Actions {
        std::function<void()> quit;
        // Posts the open-main-window notification asking for the settings.
        std::function<void()> openSettings;
        std::function<void()> closeMainWindow;
        std::function<void()> checkForUpdates;
        // Opens a privacy link in the default browser.
        std::function<bool(const std::string&)> openURL;
        // The home's settings window: the shell's application and the window's content.
        HomeViewBridge::Shell homeShell;
    };

    MainWindowBridge(std::shared_ptr<AppModel> model,
                        std::shared_ptr<AppModelChanges> changes, Actions actions,
                        QObject* parent = nullptr);
    ~MainWindowBridge() override;

    QString page() const { return page_; }
    bool terminationPending() const { return terminationPending_; }
    bool hasIdentityError() const { return hasIdentityError_; }
    QString identityErrorMessage() const { return identityErrorMessage_; }
    bool settingsEnabled() const { return settingsEnabled_; }
    QVariantMap home() const { return home_; }
    QObject* firstRunView() const { return firstRunView_; }
    QVariantMap texts() const { return texts_; }
    QObject* homeView() const { return homeView_; }
    HomeViewBridge* homeViewBridge() const { return homeView_; }
    QString updatesUnavailableReason() const { return updatesUnavailableReason_; }
    void setUpdatesUnavailableReason(const QString& reason) {
        if (reason != updatesUnavailableReason_) {
            updatesUnavailableReason_ = reason;
            emit updatesChanged();
        }
    }

    // The interface texts the main window's QML needs, by name.
    static QVariantMap interfaceTexts();

    Q_INVOKABLE void quit();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void closeMainWindow();

signals:
    void changed();
    void updatesChanged();

private:
    void read();
    void scheduleChanged();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<AppModelChanges> changes_;
    std::uint64_t subscription_ = 0;
    Actions actions_;
    bool changePending_ = false;

    QString page_;
    bool terminationPending_ = false;
    bool hasIdentityError_ = false;
    QString identityErrorMessage_;
    bool settingsEnabled_ = false;
    QVariantMap home_;
    QVariantMap texts_;
    HomeViewBridge* homeView_ = nullptr;
    FirstRunFlowViewBridge* firstRunView_ = nullptr;
    QString updatesUnavailableReason_;
};

} // namespace quandrel

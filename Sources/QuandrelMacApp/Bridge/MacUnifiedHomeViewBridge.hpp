#pragma once

// The home's view state for QML: the idle surface, the start page's cards and the
// task the user started, copied out as maps; one coalesced `changed` per model
// change or action. QML only draws and sends a card's identifier back.

#include "QuandrelMacApp/Bridge/MacUnifiedAppShellModel.hpp"
#include "QuandrelMacApp/Model/MacUnifiedAppModel.hpp"
#include "QuandrelMacApp/ViewModels/Home/MacUnifiedHomeView.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>

namespace quandrel {

class MacUnifiedHomeViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString idleSurface READ idleSurface NOTIFY changed)
    Q_PROPERTY(QVariantMap idleHome READ idleHome NOTIFY changed)
    Q_PROPERTY(QVariantMap waiting READ waiting NOTIFY changed)
    // ---- Sheets ----
    Q_PROPERTY(QVariantMap focusedSheet READ focusedSheet NOTIFY changed)
    Q_PROPERTY(QVariantMap fileControls READ fileControls NOTIFY changed)
    Q_PROPERTY(QVariant supportBanner READ supportBanner NOTIFY changed)

public:
    MacUnifiedHomeViewBridge(std::shared_ptr<MacUnifiedAppModel> model,
                             std::shared_ptr<MacAppModelChanges> changes, QObject* parent = nullptr);
    ~MacUnifiedHomeViewBridge() override;

    QString idleSurface() const { return idleSurface_; }
    QVariantMap idleHome() const { return idleHome_; }
    QVariantMap waiting() const { return waiting_; }

    // A card's map as QML reads it.
    static QVariantMap cardMap(const MacHomeTaskCard& card);
    static QVariantMap idleHomeMap(const MacIdleHomePage& page);

    // The card with this identifier runs its action; unknown or disabled: nothing.
    Q_INVOKABLE void activate(const QString& identifier);
    Q_INVOKABLE void returnToIdleHome();
    Q_INVOKABLE void playHomeEntrance();

    // ---- Sheets (MacUnifiedHomeViewBridge+Sheets.cpp) ----
    QVariantMap focusedSheet() const { return focusedSheet_; }
    QVariantMap fileControls() const { return fileControls_; }
    QVariant supportBanner() const { return supportBanner_; }
    // A button of the sheet, the file controls or the banner as last drawn; unknown: nothing.
    Q_INVOKABLE void pressSheet(const QString& action);
    Q_INVOKABLE void pressFiles(const QString& action);
    Q_INVOKABLE void pressSupport(const QString& action);
    Q_INVOKABLE void presentEndWorkspaceConfirmation();
    Q_INVOKABLE void presentWindowReturnConfirmation();

signals:
    void changed();

private:
    MacUnifiedHomeView::Inputs inputs() const;
    void read();
    void scheduleChanged();

    std::shared_ptr<MacUnifiedAppModel> model_;
    std::shared_ptr<MacAppModelChanges> changes_;
    std::uint64_t subscription_ = 0;
    bool changePending_ = false;
    bool connectAnotherComputer_ = false;
    MacUnifiedHomeView view_;

    QString idleSurface_;
    QVariantMap idleHome_;
    QVariantMap waiting_;

    // ---- Sheets ----
    void readSheets();
    MacFocusedSheet builtSheet_;
    MacFileControls builtFiles_;
    QVariantMap focusedSheet_;
    QVariantMap fileControls_;
    QVariant supportBanner_;
};

} // namespace quandrel

#pragma once

// The first-run flow view's values for QML, read from the flow on the main queue:
// the page, the top bar, the consent page and the tutorial page, as one map. It
// announces one coalesced `changed` per change of the values and none otherwise,
// so nothing of the application runs while a page only animates.

#include "App/ViewModels/FirstRun/FirstRunFlowView.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <string>

namespace quandrel {

class FirstRunFlowViewBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)

public:
    using OpenURL = std::function<bool(const std::string& address)>;

    FirstRunFlowViewBridge(FirstRunFlow& flow, OpenURL openURL, QObject* parent = nullptr);

    QVariantMap values() const { return values_; }

    // Reads the flow again; `presented`: the main window shows the flow now.
    void refresh(bool presented);

    // The map QML reads for a presentation.
    static QVariantMap valuesOf(const FirstRunFlowPresentation& presentation);

    Q_INVOKABLE void choose(bool share);
    Q_INVOKABLE void nextTutorialPage();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void skipTutorial();
    Q_INVOKABLE void setShowsDetails(bool shows);
    // "policy" or "providerUses"; any other name opens nothing.
    Q_INVOKABLE bool openLink(const QString& name);

signals:
    void changed();

private:
    void scheduleRefresh();

    FirstRunFlowView view_;
    OpenURL openURL_;
    bool presented_ = false;
    bool refreshPending_ = false;
    QVariantMap values_;
};

} // namespace quandrel

#pragma once

// The settings privacy page's values for QML: the consent switch as the facade
// reads it back, the "inactive" caption and the two links. The settings window
// calls `refresh` each time its content is shown, so an answer given on the
// first-run consent page appears there.

#include "App/Presentation/Settings/SettingsPrivacyPagePresentation.hpp"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>

namespace quandrel {

class UsageAnalytics;

class SettingsPrivacyPageBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap values READ values NOTIFY changed)

public:
    using OpenURL = std::function<bool(const std::string& address)>;

    SettingsPrivacyPageBridge(SettingsPrivacyPage::Facade facade, OpenURL openURL,
                                 QObject* parent = nullptr);

    // The facade's operations over the process's analytics.
    static SettingsPrivacyPage::Facade facadeOver(std::shared_ptr<UsageAnalytics> analytics);
    static QVariantMap valuesOf(const SettingsPrivacyPagePresentation& presentation);

    QVariantMap values() const { return values_; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setAnalyticsOptIn(bool optIn);
    // "policy" or "providerUses"; any other name opens nothing.
    Q_INVOKABLE bool openLink(const QString& name);

signals:
    void changed();

private:
    void publish();

    SettingsPrivacyPage page_;
    OpenURL openURL_;
    QVariantMap values_;
};

} // namespace quandrel

#include "App/Bridge/SettingsPrivacyPageBridge.hpp"

#include "UsageAnalytics/UsageAnalytics.hpp"

namespace quandrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QVariantMap linkMap(const SettingsPrivacyLink& link) {
    return {{"identifier", q(link.identifier)}, {"title", q(link.title)}, {"address", q(link.address)}};
}

} // namespace

SettingsPrivacyPageBridge::SettingsPrivacyPageBridge(SettingsPrivacyPage::Facade facade,
                                                           OpenURL openURL, QObject* parent)
    : QObject(parent), page_(std::move(facade)), openURL_(std::move(openURL)),
      values_(valuesOf(page_.presentation())) {}

SettingsPrivacyPage::Facade SettingsPrivacyPageBridge::facadeOver(std::shared_ptr<UsageAnalytics> analytics) {
    return {[analytics] { return analytics->isOptedIn(); }, [analytics] { return analytics->isCollecting(); },
            [analytics](bool granted) { analytics->setConsent(granted); },
            [analytics] { return analytics->isServiceAvailable(); }};
}

QVariantMap SettingsPrivacyPageBridge::valuesOf(const SettingsPrivacyPagePresentation& p) {
    return {{"analyticsTitle", q(p.analyticsTitle)},
            {"allowLabel", q(p.allowLabel)},
            {"detail", q(p.detail)},
            {"analyticsOffered", p.analyticsOffered},
            {"analyticsOptIn", p.analyticsOptIn},
            {"inactiveCaption", p.inactiveCaption ? QVariant(q(*p.inactiveCaption)) : QVariant()},
            {"privacyTitle", q(p.privacyTitle)},
            {"policy", linkMap(p.policy)},
            {"providerUses", linkMap(p.providerUses)}};
}

void SettingsPrivacyPageBridge::publish() {
    // Always announced: the switch must snap back to the read-back even when it
    // equals the old value the user just clicked away from.
    values_ = valuesOf(page_.presentation());
    emit changed();
}

void SettingsPrivacyPageBridge::refresh() {
    page_.refresh();
    publish();
}

void SettingsPrivacyPageBridge::setAnalyticsOptIn(bool optIn) {
    page_.setAnalyticsOptIn(optIn);
    publish();
}

bool SettingsPrivacyPageBridge::openLink(const QString& name) {
    const auto p = page_.presentation();
    const SettingsPrivacyLink* link = name == QStringLiteral("policy")         ? &p.policy
                                         : name == QStringLiteral("providerUses") ? &p.providerUses
                                                                                  : nullptr;
    return link != nullptr && openURL_ && openURL_(link->address);
}

} // namespace quandrel

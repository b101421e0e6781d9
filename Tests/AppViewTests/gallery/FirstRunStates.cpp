#include "FirstRunStates.hpp"

#include "App/Bridge/FirstRunFlowViewBridge.hpp"
#include "App/Bridge/SettingsPrivacyPageBridge.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

#include <memory>

namespace {

using namespace quandrel;

class GalleryConsent final : public FirstRunConsentService {
public:
    bool isSharing() const override { return false; }
    bool setSharing(bool) override { return !failing; }
    bool failing = false;
};

QString json(const QVariantMap& values) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(values)).toJson(QJsonDocument::Compact));
}

// The flow's values after `steps` ran on a fresh flow.
template <class Steps> QString flowValues(Steps&& steps, bool failing = false) {
    quandrel::testing::TemporaryFolder folder;
    auto consent = std::make_shared<GalleryConsent>();
    consent->failing = failing;
    FirstRunFlow flow(
        FirstRunFlowStore{std::make_shared<platform::UserDefaults>(folder.path() / "defaults.json")}, consent);
    FirstRunFlowView view(flow);
    view.setPresented(true);
    steps(flow, view);
    view.setPresented(true);
    return json(FirstRunFlowViewBridge::valuesOf(view.presentation()));
}

QString flowWindow(const QString& values, int width, int height, bool dark, bool reduceMotion,
                   const char* extra = "") {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    id: galleryWindow
    width: %2; height: %3; visible: true; title: "Zorvalis"
    TessalyTokens.appearance: %4
    color: TessalyTokens.canvas
    FirstRunFlowView {
        id: flowView
        anchors.fill: parent
        reduceMotion: %5
        flow: QtObject {
            property var values: %1
            function choose(share) {}
            function nextTutorialPage() {}
            function finish() {}
            function skipTutorial() {}
            function setShowsDetails(shows) {}
            function openLink(name) { return false }
        }
    }
    %6
})QML")
        .arg(values)
        .arg(width)
        .arg(height)
        .arg(dark ? QStringLiteral("TessalyTokens.Dark") : QStringLiteral("TessalyTokens.Light"))
        .arg(reduceMotion ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(QString::fromUtf8(extra));
}

QString privacyPage(const SettingsPrivacyPagePresentation& presentation) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1120; height: 520; visible: true; title: "Privacy & Data"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 560; height: 520
                color: TessalyTokens.canvas
                SettingsPrivacyPage {
                    x: 24; y: 24; width: 512
                    page: QtObject {
                        property var values: %1
                        function refresh() {}
                        function setAnalyticsOptIn(optIn) {}
                        function openLink(name) { return false }
                    }
                }
            }
        }
    }
})QML")
        .arg(json(SettingsPrivacyPageBridge::valuesOf(presentation)));
}

// The page's content has scrolled to its end.
bool scrolledToEnd(QQuickWindow& window) {
    auto* scroll = window.findChild<QQuickItem*>(QStringLiteral("first-run.consent.scroll"));
    if (scroll == nullptr || !scroll->parentItem()->property("scrolls").toBool()) {
        return false;
    }
    const double end = scroll->property("contentHeight").toDouble() + scroll->property("bottomMargin").toDouble() -
                       scroll->height();
    scroll->setProperty("contentY", end);
    return scroll->property("contentY").toDouble() == end;
}

} // namespace

void appendFirstRunStates(GalleryStates& states) {
    const auto always = [](QQuickWindow&) { return true; };
    const auto consent = flowValues([](FirstRunFlow&, FirstRunFlowView&) {});
    const auto details = flowValues([](FirstRunFlow&, FirstRunFlowView& v) { v.setShowsDetails(true); });
    const auto failed = flowValues(
        [](FirstRunFlow&, FirstRunFlowView& v) { v.choose(FirstRunConsentChoice::share); }, true);
    const auto page = [](int index, bool replay) {
        return flowValues([index, replay](FirstRunFlow& f, FirstRunFlowView& v) {
            if (replay) {
                f.beginTutorialReplay();
            } else {
                v.choose(FirstRunConsentChoice::doNotShare);
            }
            for (int i = 0; i < index; ++i) {
                v.nextTutorialPage();
            }
        });
    };

    states.push_back({"firstrun-consent", {flowWindow(consent, 1080, 760, false, false), always}});
    states.push_back({"firstrun-consent-details-open", {flowWindow(details, 1080, 960, false, false), always}});
    states.push_back({"firstrun-consent-save-failed", {flowWindow(failed, 1080, 760, false, false), always}});
    states.push_back({"firstrun-consent-720x540-top", {flowWindow(consent, 720, 540, false, false), always}});
    states.push_back({"firstrun-consent-720x540-scrolled", {flowWindow(consent, 720, 540, false, false), scrolledToEnd}});
    states.push_back({"firstrun-consent-dark", {flowWindow(consent, 1080, 760, true, false), always}});
    for (int index = 0; index < 3; ++index) {
        const auto values = page(index, false);
        const auto name = QStringLiteral("firstrun-tutorial-%1").arg(index);
        states.push_back({name, {flowWindow(values, 1080, 700, false, false), always}});
        states.push_back({name + "-dark", {flowWindow(values, 1080, 700, true, false), always}});
    }
    states.push_back({"firstrun-replay-0", {flowWindow(page(0, true), 1080, 700, false, false), always}});
    states.push_back(
        {"firstrun-tutorial-0-reduce-motion", {flowWindow(page(0, false), 1080, 700, false, true), always}});
    states.push_back({"firstrun-tutorial-0-720x540", {flowWindow(page(0, false), 720, 540, false, true), always}});

    states.push_back({"settings-privacy-on", {privacyPage(SettingsPrivacyPagePresentation::make(true, true)), always}});
    states.push_back(
        {"settings-privacy-on-inactive", {privacyPage(SettingsPrivacyPagePresentation::make(true, false)), always}});
    states.push_back({"settings-privacy-off", {privacyPage(SettingsPrivacyPagePresentation::make(false, false)), always}});
}

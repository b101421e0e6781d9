#include "SettingsStates.hpp"

#include "App/Bridge/SettingsViewValues.hpp"
#include "App/Text/Strings.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

using namespace quandrel;
using Phase = CameraExtensionPhase;
using Section = SettingsSection;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

TrustedDevice device(std::string id, std::string name, WorkspacePlatform platform) {
    TrustedDevice value;
    value.deviceID = std::move(id);
    value.displayName = std::move(name);
    value.platform = platform;
    return value;
}

CameraReceiverReadiness ready() {
    return {true, true, true, true, true};
}

// A window at rest: the App page, nothing paired, the default folder.
SettingsViewValues base() {
    SettingsViewValues v;
    SettingsApplicationPageInputs app;
    app.version = "1.4.0 (140)";
    app.updates = {true, false, "Zorvalis is up to date.", "", "Today 09:41", false};
    app.hasScreenPermission = true;
    app.hasAccessibilityPermission = true;
    v.application = settingsApplicationPage(app);
    CameraExtensionSettingsPresentation remembered;
    v.camera = settingsCameraExtensionRow(remembered, {Phase::enabled, ready()});
    const DeviceIdentity identity{"mac-3f2a9c1e-7b44-4d2a-9e0f-0123456789ab", "key", {}};
    v.devices = settingsDevicesPage("Studio workstation", identity, true, {});
    v.display = settingsDisplayPage(AppPreferences::defaults(), std::nullopt, false);
    v.files = settingsFilesPage(AppPreferences::defaults(), false, std::nullopt);
    return v;
}

// The settings surface in a window of its own height, so a long page shows whole.
QString surface(const SettingsViewValues& values, int height, bool inWindow = false) {
    const QString stub = QStringLiteral(R"QML(
    QtObject {
        id: stub
        property string title: "Settings"
        property var texts: %1
        property var values: %2
        function shown() {}
        function select(section) {}
        function close() {}
        function cancel() {}
        function perform(action, argument) {}
    })QML")
                             .arg(json(settingsTexts()), json(settingsValues(values)));
    if (inWindow) {
        return QStringLiteral(R"QML(
import QtQuick
import Quandrel.Views
SettingsWindow {
    visible: true
    content: stub
    %1
})QML")
            .arg(stub);
    }
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 760; height: %1; visible: true; title: "Settings"
    TessalyTokens.appearance: TessalyTokens.Light
    color: StudioStyle.canvas
    %2
    SettingsWindowContent { anchors.fill: parent; view: stub }
})QML")
        .arg(height)
        .arg(stub);
}

SettingsViewValues app(const std::function<void(SettingsApplicationPageInputs&)>& change) {
    auto v = base();
    SettingsApplicationPageInputs inputs;
    inputs.version = "1.4.0 (140)";
    inputs.updates = {true, false, "Zorvalis is up to date.", "", "Today 09:41", false};
    inputs.hasScreenPermission = true;
    inputs.hasAccessibilityPermission = true;
    change(inputs);
    v.application = settingsApplicationPage(inputs);
    return v;
}

SettingsViewValues camera(CameraExtensionSettingsPresentation remembered,
                             CameraExtensionSettingsStatus live) {
    auto v = base();
    v.camera = settingsCameraExtensionRow(remembered, live);
    return v;
}

SettingsViewValues on(Section section, SettingsViewValues v = base()) {
    v.selection = section;
    return v;
}

} // namespace

void appendSettingsStates(GalleryStates& states) {
    const auto always = [](QQuickWindow&) { return true; };
    const auto add = [&](const char* name, QString qml) { states.push_back({QString::fromLatin1(name), {qml, always}}); };
    using State = LaunchAtLoginState;

    add("settings-window", surface(base(), 480, true));
    add("settings-app-launch-off", surface(base(), 1500));
    add("settings-app-launch-failed", surface(app([](auto& i) {
                                                  i.launchAtLoginRequested = true;
                                                  i.launchAtLogin = {State::failed, std::nullopt};
                                              }),
                                              1500));
    add("settings-app-launch-needs-approval", surface(app([](auto& i) {
                                                          i.launchAtLoginRequested = true;
                                                          i.launchAtLogin = {State::requiresApproval, std::nullopt};
                                                      }),
                                                      1500));
    add("settings-app-update-available", surface(app([](auto& i) {
                                                     i.updates = {true, false, "A newer version is available.",
                                                                  "Zorvalis 1.5.0", "Today 09:41", true};
                                                 }),
                                                 1500));
    auto mixed = app([](auto& i) {
        i.hasScreenPermission = false;
        i.screenPermissionPrompted = true;
        i.hasAccessibilityPermission = false;
        i.supportCasesOpenFailed = true;
    });
    add("settings-app-permissions-mixed", surface(mixed, 1500));
    CameraExtensionSettingsPresentation remembered;
    remembered.remember({Phase::enabled, ready()});
    add("settings-app-camera-checking", surface(camera(remembered, {Phase::checking, {}}), 1500));
    add("settings-app-camera-first-check", surface(camera({}, {Phase::checking, {}}), 1500));
    add("settings-app-camera-awaiting-approval",
        surface(camera({}, {Phase::awaitingApproval, {true, false, true, true, true}}), 1500));
    add("settings-app-camera-ready", surface(camera({}, {Phase::enabled, ready()}), 1500));
    // Receiving works, but no loopback device: "Not ready yet" over a text that says so.
    add("settings-app-camera-without-loopback",
        surface(camera({}, {Phase::enabled, ready(), CameraOutputDevice::moduleMissing}), 1500));
    add("settings-app-without-tray", surface(app([](auto& i) { i.trayHostRunning = false; }), 1500));
    add("settings-app-update-unreachable",
        surface(app([](auto& i) {
                    i.updates = {true, false, Strings::softwareUpdateNetworkFailed(), "", "", false};
                }),
                1500));

    add("settings-devices-empty", surface(on(Section::devices), 640));
    auto three = on(Section::devices);
    three.devices = settingsDevicesPage(
        "Studio workstation", std::nullopt, false,
        {device("android-55aa01bc9e", "Anna\u2019s phone", WorkspacePlatform::android),
         device("ipad-7f00e1d2c3b4", "<b>Canvas</b> tablet", WorkspacePlatform::iPadOS),
         device("win-0c11", "Desk PC", WorkspacePlatform::windows)});
    add("settings-devices-three", surface(three, 760));
    auto removal = three;
    removal.removal = settingsRemovalDialog("<b>Canvas</b> tablet");
    add("settings-devices-removal-dialog", surface(removal, 480, true));

    auto locked = on(Section::display);
    ScreenSnapshot active;
    active.phase = ScreenPhase::active;
    locked.display = settingsDisplayPage(AppPreferences::defaults(), active, false);
    add("settings-display-host-locked", surface(locked, 640));
    add("settings-display-host", surface(on(Section::display), 640));
    auto client = on(Section::display);
    client.isActiveClient = true;
    ScreenOfferFrame offer;
    offer.mode = "extend";
    offer.sourceWidth = 1920;
    offer.sourceHeight = 1080;
    offer.targetFPS = 60;
    active.offer = offer;
    client.display = settingsDisplayPage(AppPreferences::defaults(), active, true);
    add("settings-display-client-offer", surface(client, 480));
    auto waiting = on(Section::display);
    waiting.isActiveClient = true;
    waiting.display = settingsDisplayPage(AppPreferences::defaults(), std::nullopt, true);
    add("settings-display-client-waiting", surface(waiting, 480));

    add("settings-files-default", surface(on(Section::sharing), 700));
    auto custom = on(Section::sharing);
    auto preferences = AppPreferences::defaults();
    preferences.fileReceiveFolder = "/home/ana/Documents/Received from devices";
    custom.files = settingsFilesPage(preferences, false, std::nullopt);
    add("settings-files-custom", surface(custom, 700));
    auto busy = custom;
    busy.files = settingsFilesPage(preferences, true, std::nullopt);
    add("settings-files-busy", surface(busy, 700));
    auto red = custom;
    red.files = settingsFilesPage(preferences, false,
                                     std::string("Zorvalis cannot save files in that folder. Choose another folder."));
    add("settings-files-red-line", surface(red, 700));

    auto quitting = base();
    quitting.inert = true;
    add("settings-quitting", surface(quitting, 480, true));
}

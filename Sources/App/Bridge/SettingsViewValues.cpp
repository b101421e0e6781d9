#include "App/Bridge/SettingsViewValues.hpp"

#include "App/Text/Strings.hpp"

#include <QString>

namespace quandrel {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QVariant optionalText(const std::optional<std::string>& text) {
    return text ? QVariant(q(*text)) : QVariant(QString());
}

QVariantMap permissionValue(const SettingsPermissionRow& row) {
    return {{"title", q(row.title)},       {"allowed", row.allowed},       {"statusWord", q(row.statusWord)},
            {"purpose", q(row.purpose)},   {"howTo", q(row.howTo)},        {"buttonTitle", optionalText(row.buttonTitle)}};
}

QVariantList choices(const std::vector<SettingsChoice>& list) {
    QVariantList values;
    for (const auto& choice : list) {
        values.push_back(QVariantMap{{"title", q(choice.title)},
                                     {"detail", choice.detail ? QVariant(q(*choice.detail)) : QVariant()},
                                     {"selected", choice.selected},
                                     {"value", static_cast<qlonglong>(choice.value)},
                                     {"identifier", choice.identifier ? QVariant(q(*choice.identifier)) : QVariant()}});
    }
    return values;
}

} // namespace

QVariantMap settingsTexts() {
    QVariantMap t;
#define QUANDREL_SETTINGS_TEXT(name) t.insert(QStringLiteral(#name), q(Strings::name()))
    QUANDREL_SETTINGS_TEXT(settingsTitle);
    QUANDREL_SETTINGS_TEXT(commonClose);
    QUANDREL_SETTINGS_TEXT(settingsStartupBackground);
    QUANDREL_SETTINGS_TEXT(settingsLaunchAtLogin);
    QUANDREL_SETTINGS_TEXT(settingsOpenLoginItems);
    QUANDREL_SETTINGS_TEXT(settingsCloseBackground);
    QUANDREL_SETTINGS_TEXT(settingsCloseBackgroundDetail);
    QUANDREL_SETTINGS_TEXT(settingsCloseBackgroundFixed);
    QUANDREL_SETTINGS_TEXT(settingsAbout);
    QUANDREL_SETTINGS_TEXT(settingsVersion);
    QUANDREL_SETTINGS_TEXT(settingsCheckUpdates);
    QUANDREL_SETTINGS_TEXT(settingsUpdateStatus);
    QUANDREL_SETTINGS_TEXT(softwareUpdateDownloads);
    QUANDREL_SETTINGS_TEXT(settingsFirstSetup);
    QUANDREL_SETTINGS_TEXT(settingsReplayDetail);
    QUANDREL_SETTINGS_TEXT(settingsReplay);
    QUANDREL_SETTINGS_TEXT(settingsPermissions);
    QUANDREL_SETTINGS_TEXT(settingsPermissionRefresh);
    QUANDREL_SETTINGS_TEXT(settingsPermissionVirtualCamera);
    QUANDREL_SETTINGS_TEXT(cameraExtensionEnable);
    QUANDREL_SETTINGS_TEXT(cameraExtensionCheckAgain);
    QUANDREL_SETTINGS_TEXT(cameraExtensionOpenSettings);
    QUANDREL_SETTINGS_TEXT(settingsTroubleshooting);
    QUANDREL_SETTINGS_TEXT(betaSupportEntryNotice);
    QUANDREL_SETTINGS_TEXT(betaSupportEntryButton);
    QUANDREL_SETTINGS_TEXT(betaSupportCasesButton);
    QUANDREL_SETTINGS_TEXT(settingsThisMac);
    QUANDREL_SETTINGS_TEXT(settingsDeviceName);
    QUANDREL_SETTINGS_TEXT(settingsDeviceNameShortened);
    QUANDREL_SETTINGS_TEXT(settingsDeviceIdentity);
    QUANDREL_SETTINGS_TEXT(settingsNearbyDevices);
    QUANDREL_SETTINGS_TEXT(settingsAllowNearby);
    QUANDREL_SETTINGS_TEXT(settingsNearbyBroadcast);
    QUANDREL_SETTINGS_TEXT(settingsPaired);
    QUANDREL_SETTINGS_TEXT(settingsNoDevices);
    QUANDREL_SETTINGS_TEXT(settingsFirstPairingHint);
    QUANDREL_SETTINGS_TEXT(settingsRemove);
    QUANDREL_SETTINGS_TEXT(settingsFrameRate);
    QUANDREL_SETTINGS_TEXT(settingsResolution);
    QUANDREL_SETTINGS_TEXT(settingsExtendResolutionDetail);
    QUANDREL_SETTINGS_TEXT(settingsRemoteControl);
    QUANDREL_SETTINGS_TEXT(settingsAllowControl);
    QUANDREL_SETTINGS_TEXT(settingsControlRequiresAllow);
    QUANDREL_SETTINGS_TEXT(settingsDecidedByHost);
    QUANDREL_SETTINGS_TEXT(settingsMode);
    QUANDREL_SETTINGS_TEXT(settingsClientAutoReceive);
    QUANDREL_SETTINGS_TEXT(settingsFiles);
    QUANDREL_SETTINGS_TEXT(settingsAskBeforeReceive);
    QUANDREL_SETTINGS_TEXT(settingsAutoReceive);
    QUANDREL_SETTINGS_TEXT(settingsClipboard);
    QUANDREL_SETTINGS_TEXT(settingsAutoSyncUnavailable);
    QUANDREL_SETTINGS_TEXT(settingsClipboardSafety);
    QUANDREL_SETTINGS_TEXT(settingsStorageLocation);
    QUANDREL_SETTINGS_TEXT(settingsReceivedFiles);
    QUANDREL_SETTINGS_TEXT(fileShowInFileManager);
    QUANDREL_SETTINGS_TEXT(settingsStorageLocationChange);
    QUANDREL_SETTINGS_TEXT(settingsStorageLocationReset);
    QUANDREL_SETTINGS_TEXT(settingsStorageLocationTransferBusy);
#undef QUANDREL_SETTINGS_TEXT
    return t;
}

QVariantMap settingsValues(const SettingsViewValues& values) {
    QVariantList sections;
    for (const auto& row : settingsSectionRows()) {
        sections.push_back(QVariantMap{{"section", q(std::string(toString(row.section)))},
                                       {"title", q(row.title)},
                                       {"icon", q(row.icon)},
                                       {"ink", q(row.inkToken)},
                                       {"soft", q(row.softToken)},
                                       {"identifier", q(row.identifier)},
                                       {"selected", row.section == values.selection}});
    }
    const auto& a = values.application;
    const QVariantMap application{{"launchAtLoginOn", a.launchAtLoginOn},
                                  {"launchDetail", q(a.launchDetail)},
                                  {"launchDetailIsError", a.launchDetailIsError},
                                  {"showsLoginItemsButton", a.showsLoginItemsButton},
                                  {"closeBackgroundDetail", q(a.closeBackgroundDetail)},
                                  {"version", q(a.version)},
                                  {"checkForUpdatesEnabled", a.checkForUpdatesEnabled},
                                  {"updateStatus", q(a.updateStatus)},
                                  {"availableVersion", optionalText(a.availableVersion)},
                                  {"showsDownloads", a.showsDownloads},
                                  {"lastCheckedLine", q(a.lastCheckedLine)},
                                  {"screenPermission", permissionValue(a.screenPermission)},
                                  {"controlPermission", permissionValue(a.controlPermission)},
                                  {"supportCasesFailure", optionalText(a.supportCasesFailure)}};
    const auto& c = values.camera;
    const QVariantMap camera{{"refreshing", c.refreshing},       {"stateWord", q(c.stateWord)},
                             {"stateIsReady", c.stateIsReady},   {"purpose", q(c.purpose)},
                             {"detail", q(c.detail)},            {"showsEnable", c.showsEnable},
                             {"showsOpenSettings", c.showsOpenSettings}, {"showsCheckAgain", c.showsCheckAgain}};
    QVariantList devices;
    for (const auto& d : values.devices.devices) {
        devices.push_back(QVariantMap{{"deviceID", q(d.deviceID)},
                                      {"name", q(d.name)},
                                      {"symbol", q(d.symbol)},
                                      {"platformLabel", q(d.platformLabel)},
                                      {"deviceIDLine", q(d.deviceIDLine)},
                                      {"leadingDivider", d.leadingDivider}});
    }
    const QVariantMap devicesPage{{"deviceName", q(values.devices.deviceName)},
                                  {"deviceNameShortened", values.devices.deviceNameShortened},
                                  {"abbreviatedIdentity", q(values.devices.abbreviatedIdentity)},
                                  {"discoverable", values.devices.discoverable},
                                  {"showsEmptyState", values.devices.showsEmptyState},
                                  {"devices", devices}};
    QVariantMap removal;
    if (values.removal) {
        removal = {{"title", q(values.removal->title)},
                   {"message", q(values.removal->message)},
                   {"actionTitle", q(values.removal->actionTitle)},
                   {"cancelTitle", q(values.removal->cancelTitle)}};
    }
    const auto& d = values.display;
    const QVariantMap display{{"clientVariant", d.clientVariant},
                              {"frameRates", choices(d.frameRates)},
                              {"resolutions", choices(d.resolutions)},
                              {"cardsLocked", d.cardsLocked},
                              {"allowControlRequests", d.allowControlRequests},
                              {"clientMode", q(d.clientMode)},
                              {"clientResolution", q(d.clientResolution)},
                              {"clientFrameRate", q(d.clientFrameRate)}};
    const auto& f = values.files;
    const QVariantMap files{{"confirmIncomingFiles", f.confirmIncomingFiles},
                            {"receivedFiles", q(f.receivedFiles)},
                            {"showsReset", f.showsReset},
                            {"changeEnabled", f.changeEnabled},
                            {"resetEnabled", f.resetEnabled},
                            {"showsBusyNote", f.showsBusyNote},
                            {"message", optionalText(f.message)}};
    return {{"inert", values.inert},
            {"analyticsOptIn", values.analyticsOptIn},
            {"selection", q(std::string(toString(values.selection)))},
            {"sections", sections},
            {"sectionTitle", q(settingsSectionTitle(values.selection))},
            {"sectionSummary", q(settingsSectionSummary(values.selection, values.isActiveClient))},
            {"application", application},
            {"camera", camera},
            {"devices", devicesPage},
            {"removal", removal},
            {"display", display},
            {"files", files}};
}

} // namespace quandrel

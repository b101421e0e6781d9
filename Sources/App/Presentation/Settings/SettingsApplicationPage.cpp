#include "App/Presentation/Settings/SettingsApplicationPage.hpp"

#include "App/Text/Strings.hpp"

namespace quandrel {

std::string settingsLaunchAtLoginDetail(const LaunchAtLoginSnapshot& snapshot) {
    switch (snapshot.state) {
    case LaunchAtLoginState::disabled:
        return Strings::settingsLaunchDisabled();
    case LaunchAtLoginState::enabled:
        return Strings::settingsLaunchEnabled();
    case LaunchAtLoginState::requiresApproval:
        return Strings::settingsLaunchNeedsApproval();
    case LaunchAtLoginState::unavailable:
        return Strings::settingsLaunchUnavailable();
    case LaunchAtLoginState::failed:
        return snapshot.detail.value_or(Strings::settingsLaunchFailed());
    }
    return {};
}

SettingsPermissionRow settingsPermissionRow(std::string title, bool allowed, bool prompted,
                                                  std::string purpose, std::string howTo) {
    SettingsPermissionRow row;
    row.title = std::move(title);
    row.allowed = allowed;
    row.statusWord = allowed ? Strings::settingsPermissionAllowed() : Strings::settingsPermissionNotAllowed();
    row.purpose = std::move(purpose);
    row.howTo = std::move(howTo);
    if (!allowed) {
        row.buttonTitle = prompted ? Strings::settingsPermissionOpenSettings() : Strings::commonAllow();
    }
    return row;
}

SettingsApplicationPage settingsApplicationPage(const SettingsApplicationPageInputs& inputs) {
    SettingsApplicationPage page;
    page.launchAtLoginOn = inputs.launchAtLoginRequested;
    page.launchDetail = settingsLaunchAtLoginDetail(inputs.launchAtLogin);
    page.launchDetailIsError = inputs.launchAtLogin.state == LaunchAtLoginState::failed;
    page.showsLoginItemsButton = inputs.launchAtLogin.state == LaunchAtLoginState::requiresApproval;
    // Without a tray host the close button minimises the window (nothing would lead back).
    page.closeBackgroundDetail = inputs.trayHostRunning
                                     ? Strings::settingsCloseBackgroundDetail()
                                     : Strings::settingsCloseBackgroundDetailWithoutTray();
    page.version = inputs.version;
    page.checkForUpdatesEnabled = inputs.updates.available && !inputs.updates.working;
    page.updateStatus = inputs.updates.status;
    if (!inputs.updates.availableVersion.empty()) {
        page.availableVersion = inputs.updates.availableVersion;
    }
    page.showsDownloads = inputs.updates.canOpenDownloads;
    // A build that never checks has its one answer in the status: no line about checks.
    if (!inputs.updates.lastChecked.empty()) {
        page.lastCheckedLine = Strings::softwareUpdateLastChecked() + ": " + inputs.updates.lastChecked;
    } else if (inputs.updates.available) {
        page.lastCheckedLine = Strings::softwareUpdateNeverChecked();
    }
    // Under each row, what the session does with the permission, or how to get it.
    const bool screen = inputs.hasScreenPermission;
    const bool control = inputs.hasAccessibilityPermission;
    std::string screenHowTo;
    std::string controlHowTo;
    if (inputs.waylandSession) {
        screenHowTo = screen ? Strings::settingsPermissionShareScreenWaylandAllowed()
                             : Strings::settingsPermissionShareScreenWaylandMissing();
        controlHowTo = control ? Strings::settingsPermissionRemoteControlWaylandAllowed()
                               : Strings::settingsPermissionRemoteControlWaylandMissing();
    } else {
        screenHowTo = screen ? Strings::settingsPermissionShareScreenX11Allowed()
                             : Strings::settingsPermissionShareScreenHowTo();
        controlHowTo = control ? Strings::settingsPermissionRemoteControlX11Allowed()
                               : Strings::settingsPermissionRemoteControlHowTo();
    }
    page.screenPermission = settingsPermissionRow(
        Strings::settingsPermissionShareScreen(), screen, inputs.screenPermissionPrompted,
        Strings::settingsPermissionShareScreenPurpose(), std::move(screenHowTo));
    page.controlPermission = settingsPermissionRow(
        Strings::settingsPermissionRemoteControl(), control, inputs.accessibilityPermissionPrompted,
        Strings::settingsPermissionRemoteControlPurpose(), std::move(controlHowTo));
    if (inputs.supportCasesOpenFailed) {
        page.supportCasesFailure = Strings::betaSupportCasesOpenFailed();
    }
    return page;
}

} // namespace quandrel

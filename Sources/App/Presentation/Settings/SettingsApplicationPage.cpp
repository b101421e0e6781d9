#include "QuandrelMacApp/Presentation/Settings/MacSettingsApplicationPage.hpp"

#include "QuandrelMacApp/Text/MacStrings.hpp"

namespace quandrel {

std::string macSettingsLaunchAtLoginDetail(const MacLaunchAtLoginSnapshot& snapshot) {
    switch (snapshot.state) {
    case MacLaunchAtLoginState::disabled:
        return MacStrings::settingsLaunchDisabled();
    case MacLaunchAtLoginState::enabled:
        return MacStrings::settingsLaunchEnabled();
    case MacLaunchAtLoginState::requiresApproval:
        return MacStrings::settingsLaunchNeedsApproval();
    case MacLaunchAtLoginState::unavailable:
        return MacStrings::settingsLaunchUnavailable();
    case MacLaunchAtLoginState::failed:
        return snapshot.detail.value_or(MacStrings::settingsLaunchFailed());
    }
    return {};
}

MacSettingsPermissionRow macSettingsPermissionRow(std::string title, bool allowed, bool prompted,
                                                  std::string purpose, std::string howTo) {
    MacSettingsPermissionRow row;
    row.title = std::move(title);
    row.allowed = allowed;
    row.statusWord = allowed ? MacStrings::settingsPermissionAllowed() : MacStrings::settingsPermissionNotAllowed();
    row.purpose = std::move(purpose);
    row.howTo = std::move(howTo);
    if (!allowed) {
        row.buttonTitle = prompted ? MacStrings::settingsPermissionOpenSettings() : MacStrings::commonAllow();
    }
    return row;
}

MacSettingsApplicationPage macSettingsApplicationPage(const MacSettingsApplicationPageInputs& inputs) {
    MacSettingsApplicationPage page;
    page.launchAtLoginOn = inputs.launchAtLoginRequested;
    page.launchDetail = macSettingsLaunchAtLoginDetail(inputs.launchAtLogin);
    page.launchDetailIsError = inputs.launchAtLogin.state == MacLaunchAtLoginState::failed;
    page.showsLoginItemsButton = inputs.launchAtLogin.state == MacLaunchAtLoginState::requiresApproval;
    // Without a tray host the close button minimises the window (nothing would lead back).
    page.closeBackgroundDetail = inputs.trayHostRunning
                                     ? MacStrings::settingsCloseBackgroundDetail()
                                     : MacStrings::settingsCloseBackgroundDetailWithoutTray();
    page.version = inputs.version;
    page.checkForUpdatesEnabled = inputs.updates.available && !inputs.updates.working;
    page.updateStatus = inputs.updates.status;
    if (!inputs.updates.availableVersion.empty()) {
        page.availableVersion = inputs.updates.availableVersion;
    }
    page.showsDownloads = inputs.updates.canOpenDownloads;
    // A build that never checks has its one answer in the status: no line about checks.
    if (!inputs.updates.lastChecked.empty()) {
        page.lastCheckedLine = MacStrings::softwareUpdateLastChecked() + ": " + inputs.updates.lastChecked;
    } else if (inputs.updates.available) {
        page.lastCheckedLine = MacStrings::softwareUpdateNeverChecked();
    }
    // Under each row, what the session does with the permission, or how to get it.
    const bool screen = inputs.hasScreenPermission;
    const bool control = inputs.hasAccessibilityPermission;
    std::string screenHowTo;
    std::string controlHowTo;
    if (inputs.waylandSession) {
        screenHowTo = screen ? MacStrings::settingsPermissionShareScreenWaylandAllowed()
                             : MacStrings::settingsPermissionShareScreenWaylandMissing();
        controlHowTo = control ? MacStrings::settingsPermissionRemoteControlWaylandAllowed()
                               : MacStrings::settingsPermissionRemoteControlWaylandMissing();
    } else {
        screenHowTo = screen ? MacStrings::settingsPermissionShareScreenX11Allowed()
                             : MacStrings::settingsPermissionShareScreenHowTo();
        controlHowTo = control ? MacStrings::settingsPermissionRemoteControlX11Allowed()
                               : MacStrings::settingsPermissionRemoteControlHowTo();
    }
    page.screenPermission = macSettingsPermissionRow(
        MacStrings::settingsPermissionShareScreen(), screen, inputs.screenPermissionPrompted,
        MacStrings::settingsPermissionShareScreenPurpose(), std::move(screenHowTo));
    page.controlPermission = macSettingsPermissionRow(
        MacStrings::settingsPermissionRemoteControl(), control, inputs.accessibilityPermissionPrompted,
        MacStrings::settingsPermissionRemoteControlPurpose(), std::move(controlHowTo));
    if (inputs.supportCasesOpenFailed) {
        page.supportCasesFailure = MacStrings::betaSupportCasesOpenFailed();
    }
    return page;
}

} // namespace quandrel

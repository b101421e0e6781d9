#pragma once

// The App page of the settings window: the launch-at-login detail, the update
// rows, the two permission rows and the troubleshooting failure line, computed
// from the model's and the update checker's values.

#include "App/Presentation/Settings/LaunchAtLoginState.hpp"

#include <optional>
#include <string>

namespace quandrel {

// The update checker's published values, as the page reads them.
struct SettingsUpdateFacts {
    bool available = false;
    bool working = false;
    std::string status;
    std::string availableVersion;
    std::string lastChecked;
    bool canOpenDownloads = false;

    bool operator==(const SettingsUpdateFacts&) const = default;
};

struct SettingsPermissionRow {
    std::string title;
    bool allowed = false;
    std::string statusWord; // green when allowed
    std::string purpose;
    std::string howTo;
    std::optional<std::string> buttonTitle; // none while allowed

    bool operator==(const SettingsPermissionRow&) const = default;
};

struct SettingsApplicationPageInputs {
    bool launchAtLoginRequested = false;
    LaunchAtLoginSnapshot launchAtLogin;
    SettingsUpdateFacts updates;
    std::string version;
    bool hasScreenPermission = false;
    bool screenPermissionPrompted = false;
    bool hasAccessibilityPermission = false;
    bool accessibilityPermissionPrompted = false;
    // A Wayland session: the rows are the desktop portal's answers, with its advice.
    bool waylandSession = false;
    bool supportCasesOpenFailed = false;
    bool trayHostRunning = true; // a tray leads back to a hidden window
};

struct SettingsApplicationPage {
    bool launchAtLoginOn = false;
    std::string launchDetail;
    bool launchDetailIsError = false; // red
    bool showsLoginItemsButton = false;
    std::string closeBackgroundDetail; // what the close button does, with a tray or without
    std::string version;
    bool checkForUpdatesEnabled = false;
    std::string updateStatus;
    std::optional<std::string> availableVersion;
    bool showsDownloads = false;
    std::string lastCheckedLine;
    SettingsPermissionRow screenPermission;
    SettingsPermissionRow controlPermission;
    std::optional<std::string> supportCasesFailure;

    bool operator==(const SettingsApplicationPage&) const = default;
};

std::string settingsLaunchAtLoginDetail(const LaunchAtLoginSnapshot& snapshot);
SettingsPermissionRow settingsPermissionRow(std::string title, bool allowed, bool prompted,
                                                  std::string purpose, std::string howTo);
SettingsApplicationPage settingsApplicationPage(const SettingsApplicationPageInputs& inputs);

} // namespace quandrel

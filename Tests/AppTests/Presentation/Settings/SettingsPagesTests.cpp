#include "App/Presentation/Settings/SettingsApplicationPage.hpp"
#include "App/Presentation/Settings/SettingsCameraExtensionRow.hpp"
#include "App/Presentation/Settings/SettingsDevicesPage.hpp"
#include "App/Presentation/Settings/SettingsDisplayPage.hpp"
#include "App/Presentation/Settings/SettingsFilesPage.hpp"
#include "App/Presentation/Settings/SettingsSurfacePresentation.hpp"
#include "App/Text/Strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quandrel {
namespace settings_pages_tests {
namespace {

using Phase = CameraExtensionPhase;
using Section = SettingsSection;

// ---- Surface ----

TEST(SettingsSurface, SectionsInOrderWithTheirIdentifiersAndSummaries) {
    const auto rows = settingsSectionRows();
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::tuple<Section, std::string, std::string, std::string, std::string>> expected = {
        {Section::application, "App", "settingsApp", "settingsAppInk", "settings.nav.application"},
        {Section::devices, "Devices", "settingsDevices", "settingsDevicesInk", "settings.nav.devices"},
        {Section::display, "Display & Control", "settingsDisplay", "settingsDisplayInk",
         "settings.nav.display-control"},
        {Section::sharing, "Files & Clipboard", "settingsSharing", "settingsSharingInk",
         "settings.nav.files-clipboard"},
        {Section::privacy, "Privacy & Data", "settingsPrivacy", "settingsPrivacyInk", "settings.nav.privacy"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [section, title, icon, ink, identifier] = expected[i];
        EXPECT_EQ(rows[i].section, section);
        EXPECT_EQ(rows[i].title, title);
        EXPECT_EQ(rows[i].icon, icon);
        EXPECT_EQ(rows[i].inkToken, ink);
        EXPECT_EQ(rows[i].identifier, identifier);
        EXPECT_EQ(parseSettingsSection(toString(section)), section);
    }
    EXPECT_FALSE(parseSettingsSection("Application"));
    EXPECT_EQ(settingsSectionSummary(Section::display, false), "The next screen share settings");
    EXPECT_EQ(settingsSectionSummary(Section::display, true), "Read-only settings decided by the sharing Host");
    EXPECT_EQ(settingsSectionSummary(Section::devices, true), "This computer, nearby visibility, and trusted devices");
}

TEST(SettingsSurface, OnlyTheClientOfAnActiveWorkspaceIsTheActiveClient) {
    using Status = DesktopWorkspaceStatus;
    using Role = DesktopWorkspaceRole;
    const auto workspace = [](Status status, Role role) {
        DesktopWorkspaceSnapshot snapshot;
        snapshot.status = status;
        snapshot.localRole = role;
        return std::optional<DesktopWorkspaceSnapshot>(snapshot);
    };
    EXPECT_FALSE(settingsIsActiveClient(std::nullopt));
    EXPECT_TRUE(settingsIsActiveClient(workspace(Status::active, Role::client)));
    EXPECT_FALSE(settingsIsActiveClient(workspace(Status::active, Role::host)));
    EXPECT_FALSE(settingsIsActiveClient(workspace(Status::awaitingHostApproval, Role::client)));
}

// ---- App page ----

TEST(SettingsApplicationPage, LaunchDetailPerStateRedOnlyWhenFailed) {
    using State = LaunchAtLoginState;
    const std::vector<std::tuple<LaunchAtLoginSnapshot, std::string, bool, bool>> cases = {
        {{State::disabled, {}}, Strings::settingsLaunchDisabled(), false, false},
        {{State::enabled, {}}, Strings::settingsLaunchEnabled(), false, false},
        {{State::requiresApproval, {}}, Strings::settingsLaunchNeedsApproval(), false, true},
        {{State::unavailable, {}}, Strings::settingsLaunchUnavailable(), false, false},
        {{State::failed, "Autostart folder is read-only"}, "Autostart folder is read-only", true, false},
        {{State::failed, {}}, "Open when I sign in could not be changed. Try again.", true, false},
    };
    for (const auto& [snapshot, detail, red, loginItems] : cases) {
        SettingsApplicationPageInputs inputs;
        inputs.launchAtLogin = snapshot;
        const auto page = settingsApplicationPage(inputs);
        EXPECT_EQ(page.launchDetail, detail);
        EXPECT_EQ(page.launchDetailIsError, red) << detail;
        EXPECT_EQ(page.showsLoginItemsButton, loginItems) << detail;
    }
}

TEST(SettingsApplicationPage, UpdateRowsFollowTheChecker) {
    SettingsApplicationPageInputs inputs;
    inputs.version = "1.2.0 (120)";
    auto page = settingsApplicationPage(inputs);
    EXPECT_FALSE(page.checkForUpdatesEnabled); // not available
    EXPECT_FALSE(page.availableVersion);
    EXPECT_FALSE(page.showsDownloads);
    // A build with no update service gives one answer, the status, and no line about checks.
    EXPECT_EQ(page.lastCheckedLine, "");
    inputs.updates = {false, false, Strings::softwareUpdateNotConfigured(), "", "", false};
    page = settingsApplicationPage(inputs);
    EXPECT_EQ(page.updateStatus, "No update service is configured for this build, so it does not look for updates.");
    EXPECT_EQ(page.lastCheckedLine, "");
    // Checking, never a label with nothing after it; true too beside a check that failed.
    inputs.updates = {true, true, "Checking…", "", "", false};
    EXPECT_EQ(settingsApplicationPage(inputs).lastCheckedLine, "No update check has completed yet");
    EXPECT_FALSE(settingsApplicationPage(inputs).checkForUpdatesEnabled); // a check runs
    inputs.updates = {true, false, Strings::softwareUpdateNetworkFailed(), "", "", false};
    EXPECT_EQ(settingsApplicationPage(inputs).lastCheckedLine, "No update check has completed yet");
    inputs.updates = {true, false, "A newer version is available.", "1.3.0", "Today 10:04", true};
    page = settingsApplicationPage(inputs);
    EXPECT_TRUE(page.checkForUpdatesEnabled);
    EXPECT_EQ(page.availableVersion, "1.3.0");
    EXPECT_TRUE(page.showsDownloads);
    EXPECT_EQ(page.lastCheckedLine, "Last checked: Today 10:04");
    EXPECT_EQ(page.version, "1.2.0 (120)");
}

TEST(SettingsApplicationPage, TheCloseButtonsLineSaysTheTrayOnlyWhileATrayRuns) {
    SettingsApplicationPageInputs inputs;
    EXPECT_EQ(settingsApplicationPage(inputs).closeBackgroundDetail, Strings::settingsCloseBackgroundDetail());
    inputs.trayHostRunning = false;
    const auto line = settingsApplicationPage(inputs).closeBackgroundDetail;
    EXPECT_EQ(line, Strings::settingsCloseBackgroundDetailWithoutTray());
    EXPECT_EQ(line.find("tray icon"), std::string::npos);
    EXPECT_NE(line.find("minimises"), std::string::npos);
}

// Under each row the session's own advice: an allowed row says what runs, never that
// something is missing; on Wayland a missing row names the portal packages.
TEST(SettingsApplicationPage, PermissionRowsGiveTheSessionsAdvice) {
    struct Row {
        bool wayland;
        bool allowed;
        const char* screen;
        const char* control;
    };
    const Row rows[] = {
        {false, false, "Screen sharing needs an X11 session; on Wayland, sign in with an X11 session instead.",
         "Pointer control needs an X11 session with the XTEST extension."},
        {false, true, "This X11 session lets the app read the screen while you share it.",
         "The X server's XTEST extension moves the pointer while you let another device control this computer."},
        {true, false,
         "Your desktop offers no screen cast portal. Install and start xdg-desktop-portal and "
         "xdg-desktop-portal-gnome, then return here.",
         "Your desktop offers no remote desktop portal. Install and start xdg-desktop-portal and "
         "xdg-desktop-portal-gnome, then return here."},
        {true, true,
         "Your desktop's screen cast portal answers. When you start sharing, the desktop asks in its own dialog "
         "which screen to share, unless it remembers your choice.",
         "Your desktop's remote desktop portal answers. Each time you allow control, the desktop asks once more "
         "in its own dialog."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.wayland ? "wayland " : "x11 ") + (row.allowed ? "allowed" : "missing"));
        SettingsApplicationPageInputs inputs;
        inputs.waylandSession = row.wayland;
        inputs.hasScreenPermission = row.allowed;
        inputs.hasAccessibilityPermission = row.allowed;
        const auto page = settingsApplicationPage(inputs);
        EXPECT_EQ(page.screenPermission.purpose, "Share this computer's screen with other devices.");
        EXPECT_EQ(page.screenPermission.howTo, row.screen);
        EXPECT_EQ(page.controlPermission.howTo, row.control);
    }
    // Each row reads its own state.
    SettingsApplicationPageInputs mixed;
    mixed.waylandSession = true;
    mixed.hasScreenPermission = true;
    const auto page = settingsApplicationPage(mixed);
    EXPECT_EQ(page.screenPermission.howTo, Strings::settingsPermissionShareScreenWaylandAllowed());
    EXPECT_EQ(page.controlPermission.howTo, Strings::settingsPermissionRemoteControlWaylandMissing());
}

TEST(SettingsApplicationPage, PermissionRowsAndTheReportsFailureLine) {
    const std::vector<std::tuple<bool, bool, std::string, std::optional<std::string>>> cases = {
        {true, true, "Allowed", std::nullopt},
        {true, false, "Allowed", std::nullopt},
        {false, false, "Not allowed", "Allow"},
        {false, true, "Not allowed", "Open Desktop Settings"},
    };
    for (const auto& [allowed, prompted, word, button] : cases) {
        SettingsApplicationPageInputs inputs;
        inputs.hasScreenPermission = allowed;
        inputs.screenPermissionPrompted = prompted;
        inputs.hasAccessibilityPermission = allowed;
        inputs.accessibilityPermissionPrompted = prompted;
        const auto page = settingsApplicationPage(inputs);
        for (const auto& row : {page.screenPermission, page.controlPermission}) {
            EXPECT_EQ(row.allowed, allowed);
            EXPECT_EQ(row.statusWord, word);
            EXPECT_EQ(row.buttonTitle, button);
        }
    }
    SettingsApplicationPageInputs inputs;
    EXPECT_FALSE(settingsApplicationPage(inputs).supportCasesFailure);
    inputs.supportCasesOpenFailed = true;
    const auto failure = settingsApplicationPage(inputs).supportCasesFailure;
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("/account/support in your browser."), std::string::npos);
    EXPECT_EQ(failure->find("%@"), std::string::npos);
}

// ---- Camera row ----

CameraReceiverReadiness readiness(bool embedded, bool approved, bool group, bool receiver, bool sink) {
    return {embedded, approved, group, receiver, sink};
}

TEST(SettingsCameraRow, OneTableOverPhaseAndReadiness) {
    const auto all = readiness(true, true, true, true, true);
    const auto none = readiness(false, false, false, false, false);
    struct Case {
        Phase phase;
        CameraReceiverReadiness readiness;
        CameraOutputDevice device = CameraOutputDevice::unknown;
        std::string word;
        bool green;
        std::string detail;
        bool enable, openSettings, checkAgain;
    };
    const std::vector<Case> cases = {
        {Phase::notEmbedded, none, {}, "Not ready yet", false, Strings::cameraExtensionNotEmbeddedDetail(),
         false, false, false},
        {Phase::mustMoveToApplications, none, {}, "Not ready yet", false, Strings::cameraExtensionMoveDetail(),
         false, false, true},
        {Phase::needsActivation, none, {}, "Not ready yet", false,
         "Click Enable below to start Zorvalis Camera.", true, false, false},
        {Phase::awaitingApproval, none, {}, "Not ready yet", false,
         Strings::cameraExtensionAwaitingApprovalDetail(), false, true, true},
        // All five ready outside `enabled`: the word follows readiness, the rest the phase.
        {Phase::awaitingApproval, all, {}, "Ready", true, Strings::cameraExtensionAwaitingApprovalDetail(), false,
         true, true},
        {Phase::enabled, all, {}, "Ready", true, Strings::cameraExtensionReadyDetail(), false, false, false},
        {Phase::enabled, all, CameraOutputDevice::open, "Ready", true,
         Strings::cameraExtensionReadyDetail(), false, false, false},
        // Ready to receive without a loopback device: never "Ready" (video applications cannot
        // see it); its own remedy, checked again after it.
        {Phase::enabled, all, CameraOutputDevice::moduleMissing, "Not ready yet", false,
         Strings::cameraExtensionLoopbackMissingDetail(), false, false, true},
        {Phase::enabled, all, CameraOutputDevice::moduleUnavailable, "Not ready yet", false,
         Strings::cameraExtensionLoopbackUnavailableDetail(), false, false, true},
        {Phase::enabled, all, CameraOutputDevice::notFound, "Not ready yet", false,
         Strings::cameraExtensionLoopbackNotFoundDetail(), false, false, true},
        {Phase::enabled, readiness(true, true, false, true, true), {}, "Not ready yet", false,
         Strings::cameraExtensionEntitlementDetail(), false, false, true},
        {Phase::enabled, readiness(true, true, true, false, true), {}, "Not ready yet", false,
         Strings::cameraExtensionReceiverDetail(), false, false, true},
        {Phase::enabled, readiness(true, true, true, true, false), {}, "Not ready yet", false,
         Strings::cameraExtensionSinkNotReady(), false, false, true},
        {Phase::failed, none, {}, "Not ready yet", false, Strings::cameraExtensionFailedDetail(), true, false, false},
    };
    for (const auto& c : cases) {
        const auto row = settingsCameraExtensionRow({}, {c.phase, c.readiness, c.device});
        EXPECT_FALSE(row.refreshing);
        EXPECT_EQ(row.stateWord, c.word) << c.detail;
        // A row that says "Not ready yet" never says the camera is ready under it.
        if (row.stateWord == Strings::cameraExtensionNotReady()) {
            EXPECT_EQ(row.detail.find(" is ready"), std::string::npos) << row.detail;
        }
        EXPECT_EQ(row.stateIsReady, c.green) << c.detail;
        EXPECT_EQ(row.detail, c.detail);
        EXPECT_EQ(row.showsEnable, c.enable) << c.detail;
        EXPECT_EQ(row.showsOpenSettings, c.openSettings) << c.detail;
        EXPECT_EQ(row.showsCheckAgain, c.checkAgain) << c.detail;
        // How to choose the camera in a meeting app, unless the row says those apps cannot see it.
        const bool unseen = row.detail.find("cannot see") != std::string::npos;
        EXPECT_EQ(row.purpose, unseen ? "" : Strings::settingsPermissionVirtualCameraPurpose()) << c.detail;
    }
}

TEST(SettingsCameraRow, ACheckShowsTheRememberedStatusOrTheCheckingTexts) {
    const CameraExtensionSettingsStatus checking{Phase::checking, {}};
    // First opening during a check: the checking texts, no button, disabled.
    auto row = settingsCameraExtensionRow({}, checking);
    EXPECT_TRUE(row.refreshing);
    EXPECT_EQ(row.stateWord, "Checking…");
    EXPECT_EQ(row.detail, Strings::cameraExtensionCheckingDetail());
    EXPECT_FALSE(row.showsEnable || row.showsOpenSettings || row.showsCheckAgain);

    CameraExtensionSettingsPresentation remembered;
    remembered.remember({Phase::enabled, readiness(true, true, true, true, true)});
    remembered.remember(checking); // a check changes nothing remembered
    row = settingsCameraExtensionRow(remembered, checking);
    EXPECT_TRUE(row.refreshing);
    EXPECT_EQ(row.stateWord, "Checking…");
    EXPECT_FALSE(row.stateIsReady); // never green while checking
    EXPECT_EQ(row.detail, Strings::cameraExtensionReadyDetail());

    remembered.remember({Phase::awaitingApproval, {}});
    row = settingsCameraExtensionRow(remembered, checking);
    EXPECT_TRUE(row.showsOpenSettings && row.showsCheckAgain);
}

TEST(SettingsCameraRow, ActionsReadTheLivePhase) {
    const auto all = readiness(true, true, true, true, true);
    for (const auto phase : {Phase::notEmbedded, Phase::checking, Phase::mustMoveToApplications,
                             Phase::needsActivation, Phase::awaitingApproval, Phase::enabled, Phase::failed}) {
        const CameraExtensionSettingsStatus live{phase, {}};
        EXPECT_EQ(settingsCameraMayActivate(live), phase == Phase::needsActivation || phase == Phase::failed);
        EXPECT_EQ(settingsCameraMayOpenSettings(live), phase == Phase::awaitingApproval);
        EXPECT_EQ(settingsCameraCheckAgainRefreshes(live), phase == Phase::mustMoveToApplications ||
                                                                  phase == Phase::awaitingApproval ||
                                                                  phase == Phase::enabled);
    }
    EXPECT_FALSE(settingsCameraCheckAgainRefreshes({Phase::enabled, all}));
}

// ---- Devices page ----

TrustedDevice device(std::string id, std::string name, WorkspacePlatform platform) {
    TrustedDevice value;
    value.deviceID = std::move(id);
    value.displayName = std::move(name);
    value.platform = platform;
    return value;
}

TEST(SettingsDevicesPage, IdentityAndDeviceIdentifiersAreShortened) {
    EXPECT_EQ(settingsAbbreviatedIdentity(std::nullopt), "Unavailable");
    const DeviceIdentity identity{"mac-3f2a9c1e-7b44-4d2a-9e0f-0123456789ab", "key", {}};
    EXPECT_EQ(settingsAbbreviatedIdentity(identity), "3f2a9c1e\u2026");
    EXPECT_EQ(settingsDeviceIDLine("ipad-0123456789abcdef"), "Device ID \u202689abcdef");
    EXPECT_EQ(settingsDeviceIDLine("p-1"), "Device ID \u2026p-1");
    // Characters, not bytes: a multi-byte character is never cut.
    EXPECT_EQ(settingsDeviceIDLine("x\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
              "Device ID \u2026\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
}

TEST(SettingsDevicesPage, ZeroOneAndThreeDevices) {
    using P = WorkspacePlatform;
    auto page = settingsDevicesPage("Studio", std::nullopt, true, {});
    EXPECT_TRUE(page.showsEmptyState);
    EXPECT_TRUE(page.devices.empty());
    page = settingsDevicesPage("Studio", std::nullopt, true, {device("w-1", "Desk PC", P::windows)});
    ASSERT_EQ(page.devices.size(), 1u);
    EXPECT_FALSE(page.showsEmptyState);
    EXPECT_FALSE(page.devices[0].leadingDivider);
    EXPECT_EQ(page.devices[0].symbol, "pc");
    EXPECT_EQ(page.devices[0].platformLabel, "Windows · Paired");
    page = settingsDevicesPage(
        "Studio", std::nullopt, false,
        {device("a", "Anna", P::android), device("b", "Book", P::macOS), device("c", "Canvas", P::iPadOS)});
    ASSERT_EQ(page.devices.size(), 3u);
    EXPECT_EQ(std::count_if(page.devices.begin(), page.devices.end(), [](const auto& d) { return d.leadingDivider; }), 2);
    EXPECT_EQ(page.devices[1].symbol, "macbook");
    EXPECT_EQ(page.devices[2].platformLabel, "iPad · Paired");
    EXPECT_FALSE(page.discoverable);
}

// A name longer than other devices accept is shown whole, and the page says they see it shortened.
TEST(SettingsDevicesPage, ANameLongerThanOtherDevicesAcceptSaysItIsShortened) {
    std::string cyrillic65;
    for (int i = 0; i < 65; ++i) {
        cyrillic65 += "\u0416";
    }
    for (const auto& [name, shortened] : {std::pair<std::string, bool>{"Studio", false},
                                          {std::string(128, 'a'), false},
                                          {cyrillic65, true},
                                          {std::string(129, 'a'), true}}) {
        const auto page = settingsDevicesPage(name, std::nullopt, true, {});
        EXPECT_EQ(page.deviceName, name);
        EXPECT_EQ(page.deviceNameShortened, shortened) << name.size();
    }
    EXPECT_NE(Strings::settingsDeviceNameShortened().find("128 bytes"), std::string::npos);
}

TEST(SettingsDevicesPage, PeerNamesLeaveInTheirDisplayFormAndOnlyAsAnArgument) {
    // Markup stays characters; a bidirectional override is made visible.
    const std::string markup = "<img src=\"http://127.0.0.1:9/x\">";
    const auto page = settingsDevicesPage("Studio", std::nullopt, true,
                                             {device("id-%@-1", markup, WorkspacePlatform::android),
                                              device("id-2", "Ev\u202Eil", WorkspacePlatform::android)});
    EXPECT_EQ(page.devices[0].name, markup);
    EXPECT_EQ(page.devices[0].deviceID, "id-%@-1");
    EXPECT_EQ(page.devices[1].name, "Ev\uFFFDil");
    // A "%@" in the name fills nothing: the name is the format's argument.
    const auto dialog = settingsRemovalDialog("Phone %@ 100%");
    EXPECT_EQ(dialog.actionTitle, "Remove \u2068Phone %@ 100%\u2069");
    EXPECT_EQ(dialog.title, "Remove this paired device?");
    EXPECT_EQ(dialog.cancelTitle, "Cancel");
}

// ---- Display page ----

ScreenSnapshot screen(ScreenPhase phase) {
    ScreenSnapshot snapshot;
    snapshot.phase = phase;
    return snapshot;
}

TEST(SettingsDisplayPage, CardsLockWhileAShareRunsAndSelectionFollowsTheStoredValues) {
    using P = ScreenPhase;
    const std::vector<std::pair<std::optional<ScreenSnapshot>, bool>> locks = {
        {std::nullopt, false},          {screen(P::stopped), false}, {screen(P::starting), true},
        {screen(P::active), true},      {screen(P::degraded), true}, {screen(P::stopping), true},
        {screen(P::failed), false},
    };
    auto preferences = AppPreferences::defaults();
    for (const auto& [snapshot, locked] : locks) {
        const auto page = settingsDisplayPage(preferences, snapshot, false);
        EXPECT_EQ(page.cardsLocked, locked);
        EXPECT_FALSE(page.clientVariant);
    }
    auto page = settingsDisplayPage(preferences, std::nullopt, false);
    ASSERT_EQ(page.frameRates.size(), 2u);
    EXPECT_FALSE(page.frameRates[0].selected);
    EXPECT_TRUE(page.frameRates[1].selected);
    ASSERT_EQ(page.resolutions.size(), 3u);
    EXPECT_EQ(page.resolutions[1].identifier, "settings.extendResolution.1280");
    EXPECT_EQ(page.resolutions[2].title, "1920 \u00d7 1080");
    EXPECT_TRUE(page.resolutions[2].selected);
    // Values no card matches select nothing.
    preferences.hostScreenTargetFPS = 45;
    preferences.extendResolutionWidth = 1600;
    page = settingsDisplayPage(preferences, std::nullopt, false);
    for (const auto& card : page.frameRates) {
        EXPECT_FALSE(card.selected);
    }
    for (const auto& card : page.resolutions) {
        EXPECT_FALSE(card.selected);
    }
}

TEST(SettingsDisplayPage, TheClientSeesWhatTheSharingComputerDecided) {
    const auto withOffer = [](std::string mode, std::optional<std::int64_t> w, std::optional<std::int64_t> h,
                              std::optional<std::int64_t> fps) {
        auto snapshot = screen(ScreenPhase::active);
        ScreenOfferFrame offer;
        offer.mode = std::move(mode);
        offer.sourceWidth = w;
        offer.sourceHeight = h;
        offer.targetFPS = fps;
        snapshot.offer = offer;
        return std::optional<ScreenSnapshot>(snapshot);
    };
    const auto preferences = AppPreferences::defaults();
    struct Case {
        std::optional<ScreenSnapshot> screen;
        std::string mode, resolution, fps;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "Waiting for the other computer to share", "Decided by the sharing computer",
         "Decided by the sharing computer"},
        {screen(ScreenPhase::active), "Waiting for the other computer to share",
         "Decided by the sharing computer", "Decided by the sharing computer"},
        {withOffer("mirror", 1920, 1080, 60), "Mirror", "1920 \u00d7 1080", "60 FPS"},
        {withOffer("x", 1920, std::nullopt, std::nullopt), "Extend", "Decided by the sharing computer", "30 FPS"},
    };
    for (const auto& c : cases) {
        const auto page = settingsDisplayPage(preferences, c.screen, true);
        EXPECT_TRUE(page.clientVariant);
        EXPECT_TRUE(page.frameRates.empty() && page.resolutions.empty());
        EXPECT_EQ(page.clientMode, c.mode);
        EXPECT_EQ(page.clientResolution, c.resolution);
        EXPECT_EQ(page.clientFrameRate, c.fps);
    }
}

// ---- Files page ----

TEST(SettingsFilesPage, ReceiveFolderRowButtonsAndLines) {
    auto preferences = AppPreferences::defaults();
    auto page = settingsFilesPage(preferences, false, std::nullopt);
    EXPECT_EQ(page.receivedFiles, "Downloads / Quandrel");
    EXPECT_FALSE(page.showsReset);
    EXPECT_TRUE(page.changeEnabled);
    EXPECT_FALSE(page.showsBusyNote);
    preferences.fileReceiveFolder = "/home/ana/Received//files/";
    page = settingsFilesPage(preferences, true, std::string("red line"));
    EXPECT_EQ(page.receivedFiles, "/home/ana/Received//files/"); // as stored, not resolved
    EXPECT_TRUE(page.showsReset);
    EXPECT_FALSE(page.changeEnabled);
    EXPECT_FALSE(page.resetEnabled);
    EXPECT_TRUE(page.showsBusyNote);
    EXPECT_EQ(page.message, "red line");
}

} // namespace
} // namespace settings_pages_tests
} // namespace quandrel

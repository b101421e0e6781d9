#include "App/ViewModels/Settings/SettingsView.hpp"

#include "App/Text/Strings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace quandrel {
namespace settings_view_tests {
namespace {

using Phase = CameraExtensionPhase;
using Section = SettingsSection;

// A model, checker and desktop that record every call in order.
struct RecordingModel {
    std::vector<std::string> calls;
    bool quitting = false;
    bool optedIn = true;
    CameraExtensionSettingsStatus camera{Phase::enabled, {true, true, true, true, true}};
    bool revokeSucceeds = true;
    bool openFolderSucceeds = false;
    std::function<void()> lateFailure; // the last reveal's
    std::filesystem::path receiveRoot = "/home/ana/Downloads/Zorvalis";
    bool blocks = false;
    bool writable = true;
    bool opens = true;
    std::string origin = "https://portal.example";

    SettingsView::ModelPort port() {
        SettingsView::ModelPort p;
        const auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
        p.applicationTerminationPending = [this] { return quitting; };
        p.analyticsOptedIn = [this] {
            calls.push_back("analytics");
            return optedIn;
        };
        p.refreshTrustedDevices = record("devices");
        p.refreshPermissionStatus = record("permissions");
        p.cameraExtensionStatus = [this] { return camera; };
        p.refreshCameraExtension = record("refreshCamera");
        p.activateCameraExtension = record("activateCamera");
        p.openCameraExtensionSettings = record("cameraSettings");
        p.restartFirstRun = record("restartFirstRun");
        p.prepareForTutorialReplay = record("tutorial");
        p.setLaunchAtLoginRequested = [this](bool v) { calls.push_back(v ? "launch:on" : "launch:off"); };
        p.openLoginItemsSettings = record("loginItems");
        p.requestScreenPermission = record("screenPermission");
        p.requestAccessibilityPermission = record("controlPermission");
        p.checkForUpdates = record("check");
        p.openDownloads = record("downloads");
        p.setDiscoverable = [this](bool v) { calls.push_back(v ? "discoverable:on" : "discoverable:off"); };
        p.revokeTrustedDevice = [this](const std::string& id) {
            calls.push_back("revoke:" + id);
            return revokeSucceeds;
        };
        p.setHostScreenTargetFPS = [this](std::int64_t v) { calls.push_back("fps:" + std::to_string(v)); };
        p.setExtendResolutionWidth = [this](std::int64_t v) { calls.push_back("width:" + std::to_string(v)); };
        p.setAllowControlRequests = [this](bool v) { calls.push_back(v ? "control:on" : "control:off"); };
        p.setConfirmIncomingFiles = [this](bool v) { calls.push_back(v ? "confirm:on" : "confirm:off"); };
        p.openFileReceiveFolder = [this](std::function<void()> failed) {
            calls.push_back("reveal");
            lateFailure = std::move(failed);
            return openFolderSucceeds;
        };
        p.fileReceiveRoot = [this] { return receiveRoot; };
        p.fileTransferBlocksStorageChange = [this] { return blocks; };
        p.canWriteFolder = [this](const std::filesystem::path& folder) {
            calls.push_back("probe:" + folder.string());
            return writable;
        };
        p.setFileReceiveFolder = [this](const std::optional<std::filesystem::path>& folder) {
            calls.push_back("folder:" + (folder ? folder->string() : std::string("default")));
        };
        p.openWebAddress = [this](const std::string& address) {
            calls.push_back("open:" + address);
            return opens;
        };
        p.portalOrigin = origin;
        return p;
    }
};

// A chooser that answers as told; it can start a transfer while it is open.
class ScriptedChooser final : public FolderChooser {
public:
    std::optional<std::filesystem::path> answer;
    std::vector<FolderChooserRequest> requests;
    std::function<void()> whileOpen;

    std::optional<std::filesystem::path> chooseFolder(const FolderChooserRequest& request) override {
        requests.push_back(request);
        if (whileOpen) {
            whileOpen();
        }
        return answer;
    }
};

class SettingsViewTest : public ::testing::Test {
protected:
    SettingsView& make(bool withOnClose = true) {
        SettingsView::Actions actions;
        actions.onBetaReport = [this] { model.calls.push_back("betaReport"); };
        if (withOnClose) {
            actions.onClose = [this] { model.calls.push_back("onClose"); };
        }
        actions.dismiss = [this] { model.calls.push_back("dismiss"); };
        actions.stateChanged = [this] { ++stateChanges; };
        view.emplace(model.port(), actions, [this] { return now; }, chooser);
        model.calls.clear();
        return *view;
    }
    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(model.calls.begin(), model.calls.end(), call));
    }

    RecordingModel model;
    std::shared_ptr<ScriptedChooser> chooser = std::make_shared<ScriptedChooser>();
    double now = 1.0; // monotonic seconds: close to the start of the clock
    std::optional<SettingsView> view;
    int stateChanges = 0;
};

TEST_F(SettingsViewTest, FiveTapsAtMostTwoSecondsApartRestartTheFirstRunAndClose) {
    auto& v = make();
    for (int i = 0; i < 4; ++i) {
        v.registerVersionTap();
        now += 2.0; // exactly 2.0 still counts
    }
    EXPECT_EQ(v.versionTaps(), 4);
    EXPECT_TRUE(model.calls.empty()); // four do nothing visible
    v.registerVersionTap();
    EXPECT_EQ(model.calls, (std::vector<std::string>{"restartFirstRun", "onClose"}));
    EXPECT_EQ(v.versionTaps(), 0);
}

TEST_F(SettingsViewTest, ALateTapStartsCountingAgainAndANewWindowStartsAtOne) {
    auto& v = make();
    for (int i = 0; i < 3; ++i) {
        v.registerVersionTap();
        now += 0.5;
    }
    now += 2.1;
    v.registerVersionTap();
    EXPECT_EQ(v.versionTaps(), 1);
    for (int i = 0; i < 3; ++i) {
        now += 0.3;
        v.registerVersionTap();
    }
    EXPECT_EQ(count("restartFirstRun"), 0u);
    now += 0.3;
    v.registerVersionTap();
    EXPECT_EQ(count("restartFirstRun"), 1u);
    // A new window: its first tap counts 1 even right after the last one.
    auto& fresh = make();
    now += 0.1;
    fresh.registerVersionTap();
    EXPECT_EQ(fresh.versionTaps(), 1);
}

TEST_F(SettingsViewTest, ShowStepsRunInOrderAndTheCameraRowKeepsItsSettledStatusDuringACheck) {
    auto& v = make();
    EXPECT_EQ(v.selection(), Section::application);
    EXPECT_FALSE(v.cameraExtensionPresentation().lastSettled);
    model.optedIn = false;
    v.shown();
    EXPECT_EQ(model.calls, (std::vector<std::string>{"analytics", "devices", "permissions", "refreshCamera"}));
    EXPECT_FALSE(v.analyticsOptIn());
    const auto settled = model.camera;
    EXPECT_EQ(v.cameraExtensionPresentation().lastSettled, settled);
    v.cameraExtensionSnapshotChanged({Phase::checking, {}});
    EXPECT_EQ(v.cameraExtensionPresentation().lastSettled, settled);
    v.cameraExtensionSnapshotChanged({Phase::failed, {}});
    EXPECT_EQ(v.cameraExtensionPresentation().lastSettled->phase, Phase::failed);
}

TEST_F(SettingsViewTest, WhileQuittingEveryActionIsInert) {
    auto& v = make();
    v.requestRemoval("d-1", "Phone");
    model.quitting = true;
    chooser->answer = "/tmp";
    model.camera = {Phase::needsActivation, {}};
    v.select(Section::devices);
    v.close();
    v.cancelAction();
    for (int i = 0; i < 5; ++i) {
        v.registerVersionTap();
    }
    v.setLaunchAtLoginRequested(true);
    v.openLoginItemsSettings();
    v.checkForUpdates();
    v.openDownloads();
    v.replayTutorial();
    v.requestScreenPermission();
    v.requestAccessibilityPermission();
    v.openBetaReport();
    v.viewMyReports();
    v.enableCameraExtension();
    v.setDiscoverable(false);
    v.confirmRemoval();
    v.cancelRemoval();
    v.selectFrameRate(30);
    v.selectResolution(1280);
    v.setAllowControlRequests(false);
    v.setConfirmIncomingFiles(false);
    v.revealReceiveFolder();
    v.chooseFileReceiveFolder();
    v.useDefaultReceiveFolder();
    EXPECT_TRUE(model.calls.empty());
    EXPECT_TRUE(chooser->requests.empty());
    EXPECT_EQ(v.selection(), Section::application);
    EXPECT_TRUE(v.removalCandidate());
    EXPECT_FALSE(v.supportCasesOpenFailed());
}

TEST_F(SettingsViewTest, ClosingUsesOnCloseElseDismissAndReplayPreparesFirst) {
    make().close();
    EXPECT_EQ(model.calls, std::vector<std::string>{"onClose"});
    make(false).replayTutorial();
    EXPECT_EQ(model.calls, (std::vector<std::string>{"tutorial", "dismiss"}));
    make(false).close();
    EXPECT_EQ(model.calls, std::vector<std::string>{"dismiss"});
    auto& v = make();
    v.select(Section::sharing);
    EXPECT_EQ(v.selection(), Section::sharing);
    v.openBetaReport();
    EXPECT_EQ(model.calls, std::vector<std::string>{"betaReport"});
}

TEST_F(SettingsViewTest, ViewMyReportsFailureShowsUntilALaterSuccess) {
    model.opens = false;
    auto& v = make();
    v.viewMyReports();
    EXPECT_EQ(model.calls, std::vector<std::string>{"open:https://portal.example/account/support"});
    EXPECT_TRUE(v.supportCasesOpenFailed());
    model.opens = true;
    v.viewMyReports();
    EXPECT_FALSE(v.supportCasesOpenFailed());
    // An origin that makes no valid address never reaches the opener.
    model.origin = "not a url";
    auto& invalid = make();
    invalid.viewMyReports();
    EXPECT_TRUE(invalid.supportCasesOpenFailed());
    EXPECT_TRUE(model.calls.empty());
    EXPECT_EQ(SettingsView::supportCasesAddress("https://portal.example"),
              "https://portal.example/account/support");
}

TEST_F(SettingsViewTest, CameraButtonsActOnlyInTheLivePhaseThatFits) {
    auto& v = make();
    struct Case {
        CameraExtensionSettingsStatus live;
        std::vector<std::string> enable, openSettings, checkAgain;
    };
    const std::vector<Case> cases = {
        {{Phase::awaitingApproval, {}}, {}, {"cameraSettings"}, {"refreshCamera"}},
        {{Phase::needsActivation, {}}, {"activateCamera"}, {}, {}},
        {{Phase::failed, {}}, {"activateCamera"}, {}, {}},
        {{Phase::mustMoveToApplications, {}}, {}, {}, {"refreshCamera"}},
        {{Phase::enabled, {true, true, true, true, true}}, {}, {}, {}},
        {{Phase::enabled, {true, true, false, true, true}}, {}, {}, {"refreshCamera"}},
        {{Phase::checking, {}}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        model.camera = c.live;
        model.calls.clear();
        v.enableCameraExtension();
        EXPECT_EQ(model.calls, c.enable);
        model.calls.clear();
        v.openCameraExtensionSettings();
        EXPECT_EQ(model.calls, c.openSettings);
        model.calls.clear();
        v.refreshCameraExtensionFromSettings();
        EXPECT_EQ(model.calls, c.checkAgain);
    }
}

TEST_F(SettingsViewTest, RemovalDialogCancelEscapeAndConfirm) {
    auto& v = make();
    v.requestRemoval("d-1", "Phone");
    v.cancelRemoval();
    EXPECT_FALSE(v.removalCandidate());
    // Escape closes only the dialog; a second Escape closes the settings.
    v.requestRemoval("d-2", "Tablet");
    v.cancelAction();
    EXPECT_FALSE(v.removalCandidate());
    EXPECT_TRUE(model.calls.empty());
    v.cancelAction();
    EXPECT_EQ(model.calls, std::vector<std::string>{"onClose"});
    model.calls.clear();
    // The confirmation works on the candidate it was opened for and clears it, also when refused.
    model.revokeSucceeds = false;
    v.requestRemoval("d-3", "Laptop");
    v.confirmRemoval();
    EXPECT_EQ(model.calls, std::vector<std::string>{"revoke:d-3"});
    EXPECT_FALSE(v.removalCandidate());
    v.confirmRemoval();
    EXPECT_EQ(model.calls.size(), 1u);
}

TEST_F(SettingsViewTest, PageSwitchesAndCardsCallTheModelEveryTime) {
    auto& v = make();
    v.selectFrameRate(60);
    v.selectFrameRate(60); // the selected card pressed again still calls
    v.selectResolution(1280);
    v.setAllowControlRequests(false);
    v.setDiscoverable(false);
    v.setConfirmIncomingFiles(true);
    v.setLaunchAtLoginRequested(true);
    EXPECT_EQ(model.calls, (std::vector<std::string>{"fps:60", "fps:60", "width:1280", "control:off",
                                                     "discoverable:off", "confirm:on", "launch:on"}));
}

TEST_F(SettingsViewTest, RevealingTheFolderShowsWhyItFailedAndASuccessClearsIt) {
    auto& v = make();
    v.revealReceiveFolder();
    EXPECT_EQ(v.storageLocationMessage(),
              Strings::fileCustomFolderUnavailable("/home/ana/Downloads/Zorvalis"));
    // The folder is there and no file manager could be started: that is what it says.
    model.receiveRoot = std::filesystem::temp_directory_path();
    v.revealReceiveFolder();
    EXPECT_EQ(v.storageLocationMessage(),
              Strings::fileManagerUnavailable() + " " + model.receiveRoot.string());
    model.openFolderSucceeds = true;
    v.revealReceiveFolder();
    EXPECT_FALSE(v.storageLocationMessage());
    // The opener fails after it started: the same message, and the view says it changed.
    ASSERT_TRUE(model.lateFailure);
    EXPECT_EQ(stateChanges, 0);
    model.lateFailure();
    EXPECT_EQ(v.storageLocationMessage(),
              Strings::fileManagerUnavailable() + " " + model.receiveRoot.string());
    EXPECT_EQ(stateChanges, 1);
    // One that comes after its view has gone touches nothing.
    const auto late = model.lateFailure;
    auto& fresh = make();
    late();
    EXPECT_FALSE(fresh.storageLocationMessage());
    EXPECT_EQ(stateChanges, 1);
}

TEST_F(SettingsViewTest, ChoosingAFolder) {
    auto& v = make();
    // Busy before: no chooser at all.
    model.blocks = true;
    v.chooseFileReceiveFolder();
    EXPECT_TRUE(chooser->requests.empty());
    model.blocks = false;

    // Not writable: the red line, nothing stored; a cancelled chooser keeps the line.
    chooser->answer = "/srv/readonly";
    model.writable = false;
    v.chooseFileReceiveFolder();
    ASSERT_EQ(chooser->requests.size(), 1u);
    EXPECT_EQ(chooser->requests[0], (FolderChooserRequest{"/home/ana/Downloads", "Change…", true}));
    EXPECT_EQ(v.storageLocationMessage(), Strings::settingsStorageLocationNotWritable());
    EXPECT_EQ(count("folder:/srv/readonly"), 0u);
    chooser->answer.reset();
    v.chooseFileReceiveFolder();
    EXPECT_EQ(v.storageLocationMessage(), Strings::settingsStorageLocationNotWritable());

    // A transfer that starts while the chooser is open drops the choice silently.
    chooser->answer = "/home/ana/Received";
    model.writable = true;
    chooser->whileOpen = [this] { model.blocks = true; };
    model.calls.clear();
    v.chooseFileReceiveFolder();
    EXPECT_TRUE(model.calls.empty());
    chooser->whileOpen = {};
    model.blocks = false;

    // Accepted: the line goes, the folder is stored.
    v.chooseFileReceiveFolder();
    EXPECT_EQ(model.calls, (std::vector<std::string>{"probe:/home/ana/Received", "folder:/home/ana/Received"}));
    EXPECT_FALSE(v.storageLocationMessage());

    // "Use default" clears the line and stores no folder.
    model.calls.clear();
    v.revealReceiveFolder();
    v.useDefaultReceiveFolder();
    EXPECT_FALSE(v.storageLocationMessage());
    EXPECT_EQ(model.calls.back(), "folder:default");
}

} // namespace
} // namespace settings_view_tests
} // namespace quandrel

#include "App/ViewModels/Home/HomeView.hpp"
#include "AppShellTests/ShellDoubles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace quandrel {
namespace home_view_reactions_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;
using Surface = HomeView::WorkspaceSurface;
using Idle = HomeView::IdleSurface;
using Inputs = HomeView::Inputs;
using WInputs = HomeView::WorkspaceInputs;
using Button = CameraIntentButton;

DesktopWorkspaceSnapshot workspace(Status status, Role role = Role::client,
                                      WorkspacePlatform platform = WorkspacePlatform::iPadOS,
                                      bool withLease = false) {
    DesktopWorkspaceSnapshot s;
    s.status = status;
    s.localRole = role;
    s.peer = WorkspacePeer("peer-1", "iPad", platform);
    if (withLease) {
        s.hostDeviceID = "host";
        s.clientDeviceID = "client";
        s.requestID = "request";
        s.endpoint = WorkspaceEndpointContract("host", "tcp", "target", "framing", {"screen"});
    }
    return s;
}

CameraSnapshot camera(CameraPhase phase, std::optional<std::string> reason = std::nullopt) {
    auto c = CameraSnapshot::idle();
    c.phase = phase;
    c.reasonCode = std::move(reason);
    return c;
}

void makeReady(WInputs& in) {
    auto& r = in.cameraExtensionSnapshot.readiness;
    r.extensionEmbedded = r.systemExtensionApproved = r.appGroupAvailable = r.networkReceiverReady =
        r.sinkStreamReady = true;
}

BackgroundApprovalPresentation cameraApproval() {
    BackgroundApprovalPresentation a;
    a.kind = BackgroundApprovalKind::camera;
    a.peerDisplayName = "Pixel";
    a.cameraSourceKind = CameraSourceKind::screen;
    return a;
}

std::vector<std::string> titles(const std::optional<CameraIntentActions>& actions) {
    std::vector<std::string> out;
    if (actions) {
        for (const auto& b : actions->buttons) {
            out.push_back(b.title);
        }
    }
    return out;
}

// ---- Camera continuation ----

TEST(CameraContinuation, TitlesAndDetailsFollowThePhase) {
    struct Row {
        CameraSnapshot snapshot;
        const char* title;
        const char* detail;
    };
    const Row rows[] = {
        {camera(CameraPhase::failed), "Camera disconnected",
         "The camera source reported a failure. The Workspace remains connected."},
        {camera(CameraPhase::denied), "Camera request denied",
         "The camera source declined this operation. The Workspace remains connected."},
        {camera(CameraPhase::stopped, "user_cancel"), "Sharing cancelled",
         "The request was cancelled on the source device. The Workspace remains connected."},
        {camera(CameraPhase::stopped, "peer_stop"), "Camera stopped",
         "The Camera operation stopped; the Workspace remains connected."},
        {camera(CameraPhase::stopped), "Camera stopped",
         "The Camera operation stopped; the Workspace remains connected."},
        {camera(CameraPhase::requested), "Phone camera",
         "The phone has requested camera use. Confirm this request before any video starts."},
        {camera(CameraPhase::starting), "Phone camera", "Waiting for the first video frame from the connected device."},
        {camera(CameraPhase::paused), "Phone camera",
         "The phone camera is paused. Resume it here or stop this operation."},
    };
    HomeView view;
    for (const auto& row : rows) {
        WInputs in;
        makeReady(in);
        in.cameraSnapshot = row.snapshot;
        EXPECT_EQ(view.camera().cameraIntentContinuationTitle(in), row.title);
        EXPECT_EQ(view.camera().cameraIntentContinuationDetail(in), row.detail);
    }
    // A pending camera approval names the peer and the source.
    WInputs asked;
    makeReady(asked);
    asked.cameraSnapshot = camera(CameraPhase::requested);
    asked.approval = cameraApproval();
    EXPECT_EQ(view.camera().cameraIntentContinuationTitle(asked),
              "Allow \u2068Pixel\u2069 to send its screen?");
    EXPECT_EQ(
        view.camera().cameraIntentContinuationDetail(asked).rfind("Only allow a device you recognize.", 0),
        0u);
    asked.cameraCanChoosePurpose = true;
    EXPECT_EQ(view.camera().cameraIntentContinuationDetail(asked), "How would you like to use this video?");
    // Direct output.
    WInputs direct;
    direct.hasWorkspaceService = true;
    direct.cameraUsesDirectOutput = true;
    direct.cameraSnapshot = camera(CameraPhase::active);
    EXPECT_EQ(view.camera().cameraIntentContinuationDetail(direct),
              "The device picture is showing in its own window.");
    direct.cameraSnapshot = camera(CameraPhase::starting);
    EXPECT_EQ(view.camera().cameraIntentContinuationDetail(direct),
              "Waiting for the device to start sharing.");
    // The extension not ready.
    WInputs notReady;
    notReady.cameraSnapshot = camera(CameraPhase::active);
    notReady.cameraExtensionSnapshot.phase = CameraExtensionPhase::enabled;
    notReady.cameraExtensionSnapshot.readiness.appGroupAvailable = true;
    EXPECT_EQ(
        view.camera().cameraIntentContinuationDetail(notReady).rfind("Zorvalis Camera is running, but", 0),
        0u);
    notReady.cameraExtensionSnapshot.phase = CameraExtensionPhase::needsActivation;
    EXPECT_EQ(
        view.camera().cameraIntentContinuationDetail(notReady).rfind("Set up Zorvalis Camera first.", 0), 0u);
}

TEST(CameraContinuation, ActionsFollowTheRawPhaseBehindTheSetupGate) {
    HomeView view;
    // Not ready, no direct path, no purpose choice, no direct output: only the setup button.
    for (auto phase : {CameraPhase::idle, CameraPhase::requested, CameraPhase::active}) {
        WInputs gate;
        gate.cameraSnapshot = camera(phase);
        const auto actions = HomeCameraSection::cameraIntentContinuationActions(gate);
        ASSERT_TRUE(actions);
        ASSERT_EQ(actions->buttons.size(), 1u);
        EXPECT_EQ(actions->buttons[0].identifier, "camera.intent.settings");
        EXPECT_EQ(actions->buttons[0].title, "Set up Zorvalis Camera");
    }
    struct Row {
        CameraPhase phase;
        bool direct;
        std::vector<std::string> titles;
    };
    const Row rows[] = {
        {CameraPhase::requested, false, {"Allow", "Deny"}},
        {CameraPhase::paused, false, {"Resume", "Stop camera"}},
        {CameraPhase::starting, false, {"Stop camera"}},
        {CameraPhase::active, false, {"Open camera viewer", "Pause", "Stop camera"}},
        {CameraPhase::active, true, {"Show casting window", "Pause", "Stop camera"}},
        {CameraPhase::idle, false, {}},
        {CameraPhase::stopped, false, {}},
        {CameraPhase::denied, false, {}},
        {CameraPhase::failed, false, {}},
    };
    for (const auto& row : rows) {
        WInputs in;
        makeReady(in);
        in.hasWorkspaceService = true;
        in.cameraUsesDirectOutput = row.direct;
        in.cameraSnapshot = camera(row.phase);
        const auto actions = HomeCameraSection::cameraIntentContinuationActions(in);
        EXPECT_EQ(titles(actions), row.titles) << int(row.phase);
        EXPECT_EQ(actions.has_value(), !row.titles.empty());
        if (actions && row.phase != CameraPhase::requested) {
            EXPECT_EQ(actions->buttons.back().identifier, "camera.intent.stop");
        }
    }
}

TEST(CameraContinuation, ADismissedResultReadsIdleWhileTheButtonsKeepTheRawPhase) {
    HomeView view;
    WInputs in;
    makeReady(in);
    in.workspaceSnapshot = workspace(Status::active, Role::host, WorkspacePlatform::iPadOS, true);
    ASSERT_TRUE(in.workspaceSnapshot->lease());
    in.cameraSnapshot = camera(CameraPhase::stopped, "user_cancel");
    Inputs home;
    home.workspaceStatus = Status::active;
    view.react(home, in); // recorded
    view.setWorkspaceSurface(Surface::camera);
    view.react(home, in); // the tab change records the dismissal
    EXPECT_EQ(view.camera().cameraIntentContinuationTitle(in), "Phone camera");
    EXPECT_EQ(view.camera().cameraPageSnapshot(in).phase, CameraPhase::idle);
    EXPECT_FALSE(HomeCameraSection::cameraIntentContinuationActions(in));
}

// The model's camera port, recording what the camera room asks of it.
struct RecordingCameraOperations final : AppCameraOperations {
    std::vector<bool> decisions;
    std::vector<std::string> calls;
    void decideCameraApproval(const BackgroundApprovalPresentation&, bool allowed) override {
        decisions.push_back(allowed);
    }
    void resumeCamera() override { calls.emplace_back("resume"); }
    void pauseCamera() override { calls.emplace_back("pause"); }
    void stopCamera(const std::optional<BackgroundExactOwner>& owner) override {
        calls.emplace_back(owner ? "stop owned" : "stop");
    }
    void openCameraViewer() override { calls.emplace_back("openViewer"); }
    void refreshCameraExtension() override { calls.emplace_back("refreshExtension"); }
    void shareOwnCamera() override { calls.emplace_back("share"); }
};

TEST(CameraContinuation, AllowAndDenyDecideOnlyTheCapturedCameraApproval) {
    HomeView view;
    const auto port = std::make_shared<RecordingCameraOperations>();
    auto& decisions = port->decisions;
    view.camera().setOperations(port);
    WInputs in;
    makeReady(in);
    in.cameraSnapshot = camera(CameraPhase::requested);
    auto built = *HomeCameraSection::cameraIntentContinuationActions(in);
    view.perform(Button::Action::allow, built); // no approval captured
    in.approval = cameraApproval();
    in.approval->kind = BackgroundApprovalKind::workspace;
    built = *HomeCameraSection::cameraIntentContinuationActions(in);
    view.perform(Button::Action::allow, built); // another kind
    in.approval = cameraApproval();
    built = *HomeCameraSection::cameraIntentContinuationActions(in);
    EXPECT_TRUE(built.showsPurposePicker);
    view.perform(Button::Action::deny, built);
    EXPECT_EQ(decisions, std::vector<bool>{false});
}

TEST(CameraContinuation, EachButtonReachesItsOwnCameraOperation) {
    HomeView view;
    const CameraIntentActions built;
    for (const auto action : {Button::Action::resume, Button::Action::stop, Button::Action::openViewer,
                              Button::Action::pause, Button::Action::openSettings}) {
        view.camera().perform(action, built); // no port yet: nothing to reach
    }
    const auto port = std::make_shared<RecordingCameraOperations>();
    view.camera().setOperations(port);
    EXPECT_FALSE(view.camera().perform(Button::Action::resume, built));
    EXPECT_FALSE(view.camera().perform(Button::Action::pause, built));
    EXPECT_FALSE(view.camera().perform(Button::Action::stop, built));
    EXPECT_FALSE(view.camera().perform(Button::Action::openViewer, built));
    // Only the settings button asks the home for its settings window.
    EXPECT_TRUE(view.camera().perform(Button::Action::openSettings, built));
    EXPECT_EQ(port->calls,
              (std::vector<std::string>{"resume", "pause", "stop", "openViewer", "refreshExtension"}));
}

TEST(CameraContinuation, TheShareButtonActsOnTheOfferAsItReadsAtThePress) {
    HomeView view;
    const auto port = std::make_shared<RecordingCameraOperations>();
    view.camera().setOperations(port);
    WInputs in;
    in.hasWorkspaceService = true;
    in.workspaceSnapshot = workspace(Status::active, Role::client, WorkspacePlatform::macOS, true);
    in.workspaceSnapshot->endpoint =
        WorkspaceEndpointContract("host", "tcp", "target", "framing",
                                     {std::string(ProtocolConstants::Capabilities::cameraVirtualReceive)});
    EXPECT_FALSE(view.camera().pressShare(in)); // no camera of its own: no button
    in.ownCameraAvailable = true;
    EXPECT_TRUE(view.camera().pressShare(in));
    in.ownCameraOperationHeld = true;
    in.cameraSnapshot = camera(CameraPhase::active);
    EXPECT_TRUE(view.camera().pressShare(in));
    in.cameraSnapshot = camera(CameraPhase::stopped); // stopping: the host has the next word
    EXPECT_FALSE(view.camera().pressShare(in));
    EXPECT_EQ(port->calls, (std::vector<std::string>{"share", "stop"}));
}

// The camera's place on the registration: its task panels drawn as the task page reads
// them, a press taking only a button drawn last, the settings button's request for the
// settings window, and the client's share read at the press.
TEST(CameraContinuation, TheRegisteredPlaceDrawsItsPanelsAndPressesOnlyWhatItDrew) {
    HomeView view;
    const auto port = std::make_shared<RecordingCameraOperations>();
    static_cast<HomeCameraPlace&>(view).connect(port);
    const auto drawnActions = [&](const WInputs& in) {
        const auto drawn = AppFeatureList::workspacePanels(view, in);
        std::vector<std::string> actions;
        const auto entry =
            std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.first == "camera"; });
        EXPECT_NE(entry, drawn.end());
        if (entry == drawn.end()) {
            return actions;
        }
        EXPECT_EQ(entry->second, HomeCameraPlace::panelsValue(view.camera().cameraPanels(in)));
        for (const auto& [name, value] : std::get<HomeSlotValue::Fields>(entry->second.value)) {
            if (name != "buttons") {
                continue;
            }
            for (const auto& button : std::get<HomeSlotValue::List>(value.value)) {
                for (const auto& [key, field] : std::get<HomeSlotValue::Fields>(button.value)) {
                    if (key == "action") {
                        actions.push_back(std::get<std::string>(field.value));
                    }
                }
            }
        }
        return actions;
    };

    WInputs in;
    in.workspaceSnapshot = workspace(Status::active, Role::host, WorkspacePlatform::iPadOS);
    makeReady(in);
    in.cameraSnapshot = camera(CameraPhase::active);
    EXPECT_FALSE(AppFeatureList::press(view, "camera", "pause", in)); // nothing drawn yet
    EXPECT_EQ(drawnActions(in), (std::vector<std::string>{"openViewer", "pause", "stop"}));
    EXPECT_TRUE(AppFeatureList::press(view, "camera", "pause", in));
    EXPECT_FALSE(AppFeatureList::press(view, "camera", "resume", in));  // not drawn
    EXPECT_FALSE(AppFeatureList::press(view, "clipboard", "stop", in)); // another feature's name
    EXPECT_FALSE(AppFeatureList::settingsRequested(view));

    in.cameraExtensionSnapshot = {}; // the extension not ready: only its settings
    EXPECT_EQ(drawnActions(in), (std::vector<std::string>{"openSettings"}));
    EXPECT_FALSE(AppFeatureList::press(view, "camera", "pause", in));
    EXPECT_TRUE(AppFeatureList::press(view, "camera", "openSettings", in));
    EXPECT_TRUE(AppFeatureList::settingsRequested(view));
    EXPECT_FALSE(AppFeatureList::settingsRequested(view)); // asked once
    EXPECT_EQ(port->calls, (std::vector<std::string>{"pause", "refreshExtension"}));

    WInputs client;
    client.hasWorkspaceService = true;
    client.workspaceSnapshot = workspace(Status::active, Role::client, WorkspacePlatform::macOS, true);
    client.workspaceSnapshot->endpoint =
        WorkspaceEndpointContract("host", "tcp", "target", "framing",
                                     {std::string(ProtocolConstants::Capabilities::cameraVirtualReceive)});
    EXPECT_FALSE(AppFeatureList::press(view, "camera", "share", client)); // no camera of its own
    client.ownCameraAvailable = true;
    EXPECT_TRUE(AppFeatureList::press(view, "camera", "share", client));
    EXPECT_EQ(port->calls.back(), "share");
}

TEST(CameraContinuation, TaskTitleNamesTheMobilePeersCamera) {
    const std::pair<std::optional<WorkspacePlatform>, const char*> rows[] = {
        {WorkspacePlatform::iPadOS, "Camera"},
        {WorkspacePlatform::android, "Camera"},
        {WorkspacePlatform::macOS, "Computer camera"},
        {WorkspacePlatform::windows, "Computer camera"},
        {std::nullopt, "Computer camera"},
    };
    for (const auto& [platform, title] : rows) {
        WInputs in;
        if (platform) {
            in.workspaceSnapshot = workspace(Status::active, Role::host, *platform);
        }
        EXPECT_EQ(HomeCameraSection::cameraTaskTitle(in), title);
    }
}

// ---- Reactions ----

struct Reactions : ::testing::Test, AppViewerOperations {
    std::shared_ptr<testing::FakeApplication> application = std::make_shared<testing::FakeApplication>();
    std::unique_ptr<HomeView> view;
    int openViewerCalls = 0;
    int closeViewerCalls = 0;
    int trustedReads = 0;
    std::vector<std::optional<WorkspaceJourneyConflict>> conflicts;
    Inputs home;
    WInputs in;

    Reactions() {
        application->addWindow("Zorvalis")->visible = true;
        HomeView::ModelPort port;
        port.application = application;
        port.settingsContent = [](auto, auto, auto) -> ShellContent { return std::make_shared<int>(0); };
        port.trustedDevices = [this] {
            ++trustedReads;
            return std::vector<TrustedDevice>{};
        };
        port.setTrustedDevices = [](auto) {};
        port.refreshLaunchAtLoginStatus = [] {};
        view = std::make_unique<HomeView>(std::move(port));
        // The room holds the fixture through a handle that owns nothing.
        view->viewer().setOperations(std::shared_ptr<AppViewerOperations>(std::shared_ptr<void>(), this));
        HomeView::WorkspacePort workspacePort;
        workspacePort.presentJourneyConflict = [this](const auto& c) { conflicts.push_back(c); };
        view->setWorkspacePort(std::move(workspacePort));
        view->react(home, in); // first show: recorded only
    }
    void openViewer() override { ++openViewerCalls; }
    void closeViewerOnDisappearance() override { ++closeViewerCalls; }
    void stopViewedScreen() override {}
    void publish(std::optional<DesktopWorkspaceSnapshot> snapshot) {
        in.workspaceSnapshot = snapshot;
        home.workspaceStatus = snapshot ? std::optional(snapshot->status) : std::nullopt;
        home.localRole = snapshot ? snapshot->localRole : Role::none;
        view->react(home, in);
    }
};

TEST_F(Reactions, NothingFiresAtFirstShow) {
    HomeView fresh;
    Inputs h;
    h.workspaceStatus = Status::incoming;
    WInputs w;
    w.workspaceSnapshot = workspace(Status::incoming);
    EXPECT_FALSE(fresh.react(h, w));
    EXPECT_FALSE(fresh.intentJourneyStarted());
}

TEST_F(Reactions, ActiveOpensTheTabOfTheHostsHintOrPreparedJourneyAndTheClientKeepsItsIntent) {
    struct Row {
        Role role;
        std::optional<WorkspaceEntryIntent> hint;
        std::optional<WorkspaceEntryIntent> entry; // what the client picked
        Surface tab;
    };
    const Row rows[] = {
        {Role::host, WorkspaceEntryIntent::fileTransfer, std::nullopt, Surface::fileTransfer},
        {Role::host, WorkspaceEntryIntent::screenShare, std::nullopt, Surface::overview},
        {Role::host, std::nullopt, std::nullopt, Surface::overview},
        {Role::host, WorkspaceEntryIntent::signaturePad, WorkspaceEntryIntent::mobileCamera, Surface::signature},
        {Role::client, WorkspaceEntryIntent::fileTransfer, WorkspaceEntryIntent::mobileCamera, Surface::camera},
        {Role::client, std::nullopt, std::nullopt, Surface::overview},
    };
    for (const auto& row : rows) {
        publish(std::nullopt);
        view->setEntryIntent(row.entry);
        view->setIdleSurface(Idle::browse);
        auto s = workspace(Status::active, row.role);
        s.journeyHint = row.hint;
        publish(s);
        EXPECT_EQ(view->workspaceSurface(), row.tab) << int(row.role);
        EXPECT_EQ(view->idleSurface(), Idle::home);
        EXPECT_TRUE(view->intentJourneyStarted());
        EXPECT_TRUE(view->homeEntranceHidden());
        if (row.role == Role::client) {
            EXPECT_EQ(view->entryIntent(), row.entry);
        }
    }
}

TEST_F(Reactions, IncomingClosesSettingsAndResetsThePagesWhileActiveLeavesThemOpen) {
    view->setShowsSettings(true);
    ASSERT_TRUE(view->settingsPresented());
    publish(workspace(Status::active, Role::host));
    EXPECT_TRUE(view->settingsPresented());
    publish(std::nullopt);
    EXPECT_TRUE(view->settingsPresented());
    view->setWorkspaceSurface(Surface::clipboard);
    view->setIdleSurface(Idle::browse);
    publish(workspace(Status::incoming, Role::host));
    EXPECT_FALSE(view->settingsPresented());
    EXPECT_EQ(view->idleSurface(), Idle::home);
    EXPECT_EQ(view->workspaceSurface(), Surface::overview);
    // Idle after a journey resets it once.
    view->setEntryIntent(WorkspaceEntryIntent::fileTransfer);
    publish(workspace(Status::idle, Role::none));
    EXPECT_FALSE(view->intentJourneyStarted());
    EXPECT_FALSE(view->entryIntent());
}

TEST_F(Reactions, OpenSettingsIsIgnoredInTheListedCases) {
    // Busy workspace statuses.
    for (auto status : {Status::incoming, Status::awaitingHostApproval, Status::awaitingClientConfirmation,
                        Status::awaitingHostActivation, Status::recovering}) {
        home.workspaceStatus = status;
        view->openSettingsRequested(home, in);
        EXPECT_FALSE(view->settingsPresented()) << int(status);
    }
    home.workspaceStatus = Status::active;
    view->setClientViewerFullScreen(true);
    view->openSettingsRequested(home, in);
    view->setClientViewerFullScreen(false);
    home.notice = "A notice";
    view->openSettingsRequested(home, in);
    home.notice.reset();
    in.supportReportOpen = true;
    view->openSettingsRequested(home, in);
    in.supportReportOpen = false;
    EXPECT_FALSE(view->settingsPresented());
    EXPECT_EQ(trustedReads, 0);
    for (auto status : {std::optional<Status>{}, std::optional(Status::idle), std::optional(Status::active)}) {
        view->setShowsSettings(false);
        home.workspaceStatus = status;
        view->openSettingsRequested(home, in);
        EXPECT_TRUE(view->settingsPresented());
    }
    EXPECT_EQ(trustedReads, 3);
}

TEST_F(Reactions, TheViewerOpensOncePerNewOfferOnlyAsClientOfAnActiveWorkspace) {
    struct Row {
        Status status;
        Role role;
        const char* offer;
        int opens;
    };
    const Row rows[] = {
        {Status::active, Role::client, "op-1", 1}, {Status::active, Role::client, "op-1", 0},
        {Status::active, Role::client, "op-2", 1}, {Status::active, Role::host, "op-3", 0},
        {Status::recovering, Role::client, "op-4", 0},
    };
    for (const auto& row : rows) {
        const int before = openViewerCalls;
        in.screenSnapshot = ScreenSnapshot{};
        in.screenSnapshot->phase = ScreenPhase::active;
        in.screenSnapshot->offer = ScreenOfferFrame{};
        in.screenSnapshot->offer->screenOperationID = row.offer;
        publish(workspace(row.status, row.role));
        EXPECT_EQ(openViewerCalls - before, row.opens) << row.offer;
    }
}

TEST_F(Reactions, LeavingRenderingOrAnyWindowLeavingFullScreenEndsTheViewer) {
    publish(workspace(Status::active));
    for (auto phase : {std::optional(ViewerPhase::stopped), std::optional(ViewerPhase::failed),
                       std::optional(ViewerPhase::waitingForFirstFrame),
                       std::optional<ViewerPhase>{}}) {
        in.viewerSnapshot = ViewerSnapshot{};
        in.viewerSnapshot->phase = ViewerPhase::rendering;
        view->react(home, in);
        view->setClientViewerFullScreen(true);
        in.viewerSnapshot.reset();
        if (phase) {
            in.viewerSnapshot = ViewerSnapshot{};
            in.viewerSnapshot->phase = *phase;
        }
        view->react(home, in);
        EXPECT_FALSE(view->isClientViewerFullScreen());
    }
    // Staying in rendering keeps it.
    in.viewerSnapshot = ViewerSnapshot{};
    in.viewerSnapshot->phase = ViewerPhase::rendering;
    view->react(home, in);
    view->setClientViewerFullScreen(true);
    view->react(home, in);
    EXPECT_TRUE(view->isClientViewerFullScreen());
    view->windowLeftFullScreen(nullptr);
    EXPECT_FALSE(view->isClientViewerFullScreen());
}

TEST_F(Reactions, TabChangesAndConflictsAreHandedOnEachTime) {
    in.workspaceSnapshot = workspace(Status::active, Role::host, WorkspacePlatform::iPadOS, true);
    home.workspaceStatus = Status::active;
    view->react(home, in);
    in.cameraSnapshot = camera(CameraPhase::failed);
    view->setWorkspaceSurface(Surface::camera);
    view->react(home, in);
    EXPECT_EQ(view->camera().pagePresentation().dismissedResult, in.cameraSnapshot);
    // Back and forth: each change records again, whatever the tab.
    in.cameraSnapshot = camera(CameraPhase::denied);
    view->setWorkspaceSurface(Surface::overview);
    view->react(home, in);
    EXPECT_EQ(view->camera().pagePresentation().dismissedResult, in.cameraSnapshot);

    HomeSheetState sheets;
    sheets.journeyConflictNow =
        WorkspaceJourneyConflict{WorkspaceEntryIntent::fileTransfer, WorkspaceEntryIntent::mobileCamera,
                                 WorkspaceEntryIntent::mobileCamera};
    home.sheets = sheets;
    view->react(home, in);
    home.sheets->journeyConflictNow.reset();
    view->react(home, in);
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_TRUE(conflicts[0]);
    EXPECT_FALSE(conflicts[1]);
}

TEST_F(Reactions, DisappearanceClosesTheViewerOnlyAsClientWithAService) {
    in.workspaceSnapshot = workspace(Status::active, Role::host);
    in.hasWorkspaceService = true;
    view->disappeared(in);
    in.workspaceSnapshot = workspace(Status::active, Role::client);
    in.hasWorkspaceService = false;
    view->disappeared(in);
    EXPECT_EQ(closeViewerCalls, 0);
    in.hasWorkspaceService = true;
    view->disappeared(in);
    EXPECT_EQ(closeViewerCalls, 1);
}

// The window shown again (from the tray) opens the viewer its hiding closed.
TEST_F(Reactions, ReappearanceReopensAViewerThatItsDisappearanceClosed) {
    in.hasWorkspaceService = true;
    in.screenSnapshot = ScreenSnapshot{};
    in.screenSnapshot->phase = ScreenPhase::active;
    in.screenSnapshot->offer = ScreenOfferFrame{};
    in.viewerSnapshot = ViewerSnapshot{};
    struct Row {
        Role role;
        ViewerPhase viewer;
        int opens;
    };
    const Row rows[] = {
        {Role::client, ViewerPhase::available, 1},
        {Role::client, ViewerPhase::rendering, 0}, // still open
        {Role::client, ViewerPhase::failed, 0},    // the user reopens it
        {Role::host, ViewerPhase::available, 0},
    };
    for (const auto& row : rows) {
        const int before = openViewerCalls;
        in.workspaceSnapshot = workspace(Status::active, row.role);
        in.viewerSnapshot->phase = row.viewer;
        view->appeared(in);
        EXPECT_EQ(openViewerCalls - before, row.opens) << int(row.viewer);
    }
    in.workspaceSnapshot = workspace(Status::active, Role::client);
    in.viewerSnapshot->phase = ViewerPhase::available;
    in.screenSnapshot->phase = ScreenPhase::stopped; // the share ended meanwhile
    const int before = openViewerCalls;
    view->appeared(in);
    EXPECT_EQ(openViewerCalls, before);
}

} // namespace
} // namespace home_view_reactions_tests
} // namespace quandrel

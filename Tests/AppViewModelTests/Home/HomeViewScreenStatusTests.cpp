// The share card's texts and whether its liveness line shows, the status pill's input and titles,
// the two screen setting bindings, the information strip and the dock.

#include "Platform/Clock/ContinuousClock.hpp"
#include "Platform/Dispatch/SerialExecutor.hpp"
#include "Platform/Text/DecimalText.hpp"
#include "Core/Discovery/WorkspaceQRCodeGenerator.hpp"
#include "App/Presentation/Background/BackgroundPopoverViews.hpp"
#include "App/Presentation/Home/ScreenSettingBindings.hpp"
#include "App/Presentation/Home/ScreenStatusText.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"
#include "Workspace/Presentation/BackgroundPresentationRouter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace quandrel {
namespace home_view_screen_status_tests {
namespace {

using namespace std::chrono_literals;
using Phase = ScreenPhase;
using Mode = ScreenMode;
using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;
using Placement = ScreenRelativePlacement;
using Surface = HomeView::WorkspaceSurface;
using WorkspaceInputs = HomeView::WorkspaceInputs;
using Inputs = HomeView::Inputs;
using Resolution = ScreenResolution;

DesktopWorkspaceSnapshot workspace(Status status, Role role,
                                      std::optional<std::string> peer = "Ana's iPad",
                                      WorkspacePlatform platform = WorkspacePlatform::iPadOS) {
    DesktopWorkspaceSnapshot s;
    s.status = status;
    s.localRole = role;
    if (peer) {
        s.peer = WorkspacePeer("peer-1", *peer, platform);
    }
    return s;
}

ScreenOfferFrame offer(std::string mode, std::optional<std::int64_t> fps,
                                 std::optional<Placement> placement) {
    ScreenOfferFrame o;
    o.screenOperationID = "op-1";
    o.mode = std::move(mode);
    o.targetFPS = fps;
    o.placement = placement;
    return o;
}

ScreenSnapshot screen(Phase phase, Mode mode = Mode::mirror,
                                std::optional<Resolution> size = std::nullopt) {
    ScreenSnapshot s;
    s.phase = phase;
    s.preferences = ScreenPreferences(mode, size, 60);
    return s;
}

// ---- Liveness line (the label itself is the share card's) ----

TEST(LivenessLabel, TheLineHidesWhileAnActiveShareStillMoves) {
    using Label = HostScreenPresentation::LivenessLabel;
    const Label updating{"59.9 FPS · 1920×1080", false};
    const Label stalled{"Screen may have stopped updating (3 seconds ago)", true};
    EXPECT_FALSE(ScreenStatusText::showsLivenessLine(updating, screen(Phase::active)));
    EXPECT_TRUE(ScreenStatusText::showsLivenessLine(stalled, screen(Phase::active)));
    EXPECT_TRUE(ScreenStatusText::showsLivenessLine(updating, screen(Phase::degraded)));
    EXPECT_TRUE(ScreenStatusText::showsLivenessLine(updating, screen(Phase::starting)));
    EXPECT_FALSE(ScreenStatusText::showsLivenessLine(std::nullopt, screen(Phase::degraded)));
}

TEST(LivenessLabel, RoundingSaturatesAndRejectsWhatIsNoNumber) {
    EXPECT_EQ(platform::roundedSaturating(2.5), 3);
    EXPECT_EQ(platform::roundedSaturating(-2.5), -3);
    EXPECT_EQ(platform::roundedSaturating(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(platform::roundedSaturating(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(platform::roundedSaturating(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(platform::decimalText(std::numeric_limits<double>::infinity(), 1, "en_US"), "");
    EXPECT_EQ(platform::decimalText(12345.67, 1, "en_US"), "12345.7"); // no grouping
}

// ---- Screen texts ----

TEST(ScreenTexts, TitleByPhaseAndNoSnapshotIsStopped) {
    const std::pair<std::optional<Phase>, const char*> rows[] = {
        {std::nullopt, "Next share"},
        {Phase::stopped, "Next share"},
        {Phase::starting, "Starting to share"},
        {Phase::active, "Sharing this screen"},
        {Phase::degraded, "Share quality reduced"},
        {Phase::stopping, "Stopping the share"},
        {Phase::failed, "Screen share failed"},
    };
    for (const auto& [phase, title] : rows) {
        WorkspaceInputs in;
        if (phase) {
            in.screenSnapshot = screen(*phase);
        }
        EXPECT_EQ(HomeScreenSection::screenStatusTitle(in), title);
    }
}

TEST(ScreenTexts, DetailSentences) {
    const std::string next = " You can change the next one after stopping.";
    struct Row {
        const char* name;
        ScreenOfferFrame offer;
        std::string detail;
    };
    const Row rows[] = {
        {"extend right", offer("extend", 60, Placement::right),
         "Extended display · 60 FPS; to the right of the main display." + next},
        {"bare mirror", offer("mirror", std::nullopt, std::nullopt),
         "Mirror the main display · 30 FPS." + next},
        {"other case", offer("Mirror", 30, std::nullopt), "Extended display · 30 FPS." + next},
        {"unknown placement", offer("extend", 30, Placement::unknown), "Extended display · 30 FPS." + next},
    };
    for (const auto& row : rows) {
        WorkspaceInputs in;
        in.screenSnapshot = screen(Phase::active);
        in.screenSnapshot->offer = row.offer;
        EXPECT_EQ(HomeScreenSection::screenStatusDetail(in, true), row.detail) << row.name;
    }

    // An error wins over the summary, in any phase; the title stays the phase's.
    WorkspaceInputs failing;
    failing.screenSnapshot = screen(Phase::active);
    failing.screenSnapshot->offer = offer("extend", 60, Placement::right);
    failing.screenSnapshot->lastError = "Media SOCKET closed";
    EXPECT_EQ(
        HomeScreenSection::screenStatusDetail(failing, true),
        "The connection to the other device was interrupted. Confirm both devices are still on the same "
        "network, then reconnect.");
    EXPECT_EQ(HomeScreenSection::screenStatusTitle(failing), "Sharing this screen");
}

TEST(ScreenTexts, HostUnableToStartAndClient) {
    const std::string cannot = "The other device cannot receive a screen right now; the other tools on this "
                               "connection are unaffected.";
    const std::string decided = "These settings are decided by the sharing side.";
    struct Row {
        Role role;
        bool service;
        bool canStart;
        std::optional<Phase> phase;
        std::string detail;
    };
    const Row rows[] = {
        {Role::host, true, false, std::nullopt, cannot},
        {Role::host, false, true, std::nullopt, cannot},
        {Role::host, true, true, std::nullopt, decided},
        {Role::client, true, false, std::nullopt, decided},
        // Starting has no summary yet.
        {Role::host, true, false, Phase::starting, cannot},
        {Role::host, true, true, Phase::starting, decided},
    };
    for (const auto& row : rows) {
        WorkspaceInputs in;
        in.workspaceSnapshot = workspace(Status::active, row.role);
        in.hasWorkspaceService = row.service;
        if (row.phase) {
            in.screenSnapshot = screen(*row.phase);
        }
        EXPECT_EQ(HomeScreenSection::screenStatusDetail(in, row.canStart), row.detail)
            << int(row.role) << row.service << row.canStart;
        EXPECT_EQ(HomeScreenSection::screenStatusTitle(in), row.phase ? "Starting to share" : "Next share");
    }
}

// ---- Pill ----

struct QRPort {
    platform::ManualContinuousTime clock;
    std::shared_ptr<platform::ManualSerialExecutor> queue =
        std::make_shared<platform::ManualSerialExecutor>();
    HomeView::ModelPort port() {
        HomeView::ModelPort port;
        port.resetJourneyConflictAcknowledgement = [] {};
        port.revokeWorkspaceQRInvitation = [] {};
        port.makeWorkspaceQRInvitation = [this](std::optional<WorkspaceEntryIntent>) {
            const auto now = std::chrono::system_clock::now();
            return std::optional(WorkspaceQRInvitation::make(
                WorkspaceQRInvitation::randomToken(), std::string("AbCdEfGhIjKlMnOpQrStUv"),
                "mac-00000000-0000-4000-8000-000000000001", "Studio", "macos", "192.168.1.20", 48225, {},
                std::nullopt, now + 300s, now, "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM", clock));
        };
        port.renderQRCode = [](const std::string& url) -> std::optional<platform::GrayImage> {
            return WorkspaceQRCodeGenerator::cgImage(url, "M");
        };
        port.mainQueue = queue;
        port.clock = &clock;
        return port;
    }
};

HomeSheetState sheets(std::optional<DesktopWorkspaceSnapshot> snapshot) {
    HomeSheetState state;
    state.workspaceSnapshot = std::move(snapshot);
    return state;
}

TEST(Pill, EveryFieldOfTheInput) {
    HomeView view;
    Inputs in;
    in.workspaceStatus = Status::active;
    in.localRole = Role::host;
    in.screenPhase = Phase::degraded;
    in.canStartHostScreen = true;
    in.serviceAvailability = ServiceAvailability::discoverable;
    in.isSearching = true;
    in.requestOutcomeStatusTitle = "Declined";
    auto state = sheets(workspace(Status::active, Role::host));
    state.featureSnapshot.files.phase = FilePhase::offered;
    in.sheets = state;
    StatusPillPresentation::Input expected;
    expected.hasRequestOutcome = true;
    expected.workspaceStatus = Status::active;
    expected.localRole = Role::host;
    expected.screenPhase = Phase::degraded;
    expected.canStartHostScreen = true;
    expected.isDiscoverable = true;
    expected.hasIdleIssue = false;
    expected.isSearching = true;
    expected.isPreparing = false;
    expected.hasPendingAttention = true;
    expected.qrPresenter = StatusPillQRPresenter::hidden;
    EXPECT_EQ(view.statusPillInput(in), expected);

    // Each idle issue on its own; starting is preparing, not an issue.
    const auto issue = [&](auto set) {
        Inputs i;
        i.serviceAvailability = ServiceAvailability::discoverable;
        set(i);
        return view.statusPillInput(i);
    };
    EXPECT_TRUE(issue([](Inputs& i) { i.hasIdentityError = true; }).hasIdleIssue);
    EXPECT_TRUE(issue([](Inputs& i) { i.notice = "x"; }).hasIdleIssue);
    EXPECT_TRUE(issue([](Inputs& i) {
                    i.serviceAvailability = ServiceAvailability::localOnly;
                }).hasIdleIssue);
    EXPECT_TRUE(issue([](Inputs& i) {
                    i.serviceAvailability = ServiceAvailability::stopped;
                }).hasIdleIssue);
    const auto starting =
        issue([](Inputs& i) { i.serviceAvailability = ServiceAvailability::starting; });
    EXPECT_FALSE(starting.hasIdleIssue);
    EXPECT_TRUE(starting.isPreparing);
    EXPECT_FALSE(starting.isDiscoverable);
    // Without a workspace the role reads none whatever was left over.
    const auto none = issue([](Inputs& i) { i.localRole = Role::host; });
    EXPECT_EQ(none.localRole, Role::none);
    EXPECT_FALSE(none.workspaceStatus);
}

// The title pill and the tray read the service's own state through one rule: with
// nothing else going on, both ask for attention exactly for the same states, and
// the tray's detail says why.
TEST(Pill, AndTheTrayAgreeOnTheServicesAttention) {
    using A = ServiceAvailability;
    struct Row {
        A availability;
        ServiceAttention attention;
        std::string trayDetail;
    };
    const Row rows[] = {
        {A::starting, ServiceAttention::none, Strings::trayReadyDetail()},
        {A::discoverable, ServiceAttention::none, Strings::trayReadyDetail()},
        {A::notDiscoverable, ServiceAttention::none, Strings::trayReadyDetail()},
        {A::localOnly, ServiceAttention::noUsableNetwork, Strings::trayNoNetworkDetail()},
        {A::stopped, ServiceAttention::serviceStopped, Strings::statusStopped()},
    };
    ASSERT_EQ(std::size(rows), ServiceAvailabilities::allCases.size());
    HomeView view;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(toString(row.availability)));
        EXPECT_EQ(serviceAttention(row.availability), row.attention);
        const bool attention = row.attention != ServiceAttention::none;
        Inputs in;
        in.serviceAvailability = row.availability;
        EXPECT_EQ(view.statusPillInput(in).hasIdleIssue, attention);
        EXPECT_EQ(view.statusTitle(in) == Strings::statusNeedsAttention(), attention);

        BackgroundPresentationInput tray;
        tray.serviceAvailability = row.availability;
        const auto snapshot = BackgroundPresentationRouter::makeSnapshot(tray);
        EXPECT_EQ(snapshot.statusItemState == BackgroundStatusItemState::needsAttention, attention);
        EXPECT_EQ(snapshot.serviceAttention, row.attention);
        EXPECT_EQ(menuBarStateLook(snapshot.statusItemState, snapshot.serviceAttention).detail,
                  row.trayDetail);
    }
}

TEST(Pill, PendingAttentionFollowsTheWorkspacesRequests) {
    using A = HomeView;
    const auto host = workspace(Status::active, Role::host);
    const auto client = workspace(Status::active, Role::client);
    FeatureSnapshot quiet = FeatureSnapshot::inactive();
    const auto idleCamera = CameraSnapshot::idle();
    EXPECT_FALSE(A::hasPendingAttention(std::nullopt, quiet, idleCamera));
    EXPECT_FALSE(A::hasPendingAttention(host, quiet, idleCamera));
    auto control = quiet;
    control.control.phase = ControlPhase::awaitingDecision;
    EXPECT_TRUE(A::hasPendingAttention(host, control, idleCamera));
    EXPECT_FALSE(A::hasPendingAttention(client, control, idleCamera)); // only a host is asked
    auto clipboard = quiet;
    clipboard.clipboard.phase = ClipboardPhase::offered;
    EXPECT_TRUE(A::hasPendingAttention(client, clipboard, idleCamera));
    auto camera = idleCamera;
    camera.phase = CameraPhase::requested;
    EXPECT_TRUE(A::hasPendingAttention(client, quiet, camera));
    // Offered files with no workspace: nothing waits.
    auto files = quiet;
    files.files.phase = FilePhase::offered;
    EXPECT_FALSE(A::hasPendingAttention(std::nullopt, files, idleCamera));
}

TEST(Pill, TitleForEveryKeyTheViewCanReach) {
    using Av = ServiceAvailability;
    struct Row {
        const char* key;
        std::function<void(Inputs&)> set;
        std::string title;
    };
    const auto active = [](Role role, Phase phase, bool canStart = true) {
        return [=](Inputs& i) {
            i.workspaceStatus = Status::active;
            i.localRole = role;
            i.screenPhase = phase;
            i.canStartHostScreen = canStart;
        };
    };
    const auto status = [](Status s) { return [=](Inputs& i) { i.workspaceStatus = s; }; };
    const std::vector<Row> rows = {
        {"idle", [](Inputs&) {}, "Not connected"},
        {"idleIssue", [](Inputs& i) { i.serviceAvailability = Av::localOnly; }, "Needs attention"},
        {"idleSearching", [](Inputs& i) { i.isSearching = true; }, "Searching"},
        {"idlePreparing", [](Inputs& i) { i.serviceAvailability = Av::starting; }, "In progress"},
        {"incoming", status(Status::incoming), "Connection request"},
        {"awaitingHostApproval", status(Status::awaitingHostApproval),
         "Waiting for the other device to allow"},
        {"awaitingClientConfirmation", status(Status::awaitingClientConfirmation),
         "Waiting for confirmation"},
        {"awaitingHostActivation", status(Status::awaitingHostActivation), "Securely activating the pairing"},
        {"recovering", status(Status::recovering), "Connection interrupted"},
        {"hostReadyToShare", active(Role::host, Phase::stopped), "Connected"},
        {"hostScreenUnavailable", active(Role::host, Phase::stopped, false),
         "Connected · screen unavailable"},
        {"hostStarting", active(Role::host, Phase::starting), "Starting screen"},
        {"hostActive", active(Role::host, Phase::active), "Sharing screen"},
        {"hostDegraded", active(Role::host, Phase::degraded), "Screen unstable"},
        {"clientWaitingScreen", active(Role::client, Phase::stopped), "Waiting for screen"},
        {"clientStarting", active(Role::client, Phase::starting), "Receiving screen"},
        {"clientActive", active(Role::client, Phase::active), "Screen displayed"},
        {"clientDegraded", active(Role::client, Phase::degraded), "Screen unstable"},
        {"stopping", active(Role::host, Phase::stopping), "Stopping screen"},
        {"failed", active(Role::host, Phase::failed), "Retry needed"},
        {"connected", active(Role::none, Phase::stopped), "Connected"},
        {"requestOutcome", [](Inputs& i) { i.requestOutcomeStatusTitle = "Request declined"; },
         "Request declined"},
        {"pendingAttention",
         [](Inputs& i) {
             i.workspaceStatus = Status::active;
             i.localRole = Role::host;
             auto state = sheets(workspace(Status::active, Role::host));
             state.cameraSnapshot.phase = CameraPhase::requested;
             i.sheets = state;
         },
         "Needs attention"},
    };
    HomeView view;
    for (const auto& row : rows) {
        Inputs in;
        in.serviceAvailability = Av::discoverable;
        row.set(in);
        EXPECT_EQ(toString(StatusPillPresentation::key(view.statusPillInput(in))), row.key);
        EXPECT_EQ(view.statusTitle(in), row.title) << row.key;
    }
}

TEST(Pill, TheQRPresenterBeatsAnIdentityError) {
    QRPort qr;
    HomeView view(qr.port());
    Inputs in;
    in.serviceAvailability = ServiceAvailability::discoverable;
    in.hasIdentityError = true;
    EXPECT_EQ(view.statusTitle(in), "Needs attention");
    view.startMobileWaiting(WorkspaceEntryIntent::screenShare);
    ASSERT_TRUE(view.mobileWaitingQRCodeImage());
    EXPECT_EQ(view.qrPresenterPillState(), StatusPillQRPresenter::waiting);
    EXPECT_EQ(view.statusTitle(in), "Waiting for connection");
    // The image alone on another page is no presenter.
    view.setIdleSurface(HomeView::IdleSurface::home);
    EXPECT_EQ(view.qrPresenterPillState(), StatusPillQRPresenter::hidden);
}

TEST(Pill, CapabilitySummaryInItsOrder) {
    WorkspaceInputs in;
    in.workspaceSnapshot = workspace(Status::active, Role::host);
    EXPECT_EQ(HomeView::capabilitySummary(in), "Screen");
    auto& c = in.featureSnapshot.capabilities;
    c.canSendClipboard = true;
    c.canReceiveFiles = true;
    c.canHostSignaturePad = true;
    c.canHostControl = true;
    EXPECT_EQ(HomeView::capabilitySummary(in),
              "Screen · Control · Signature Pad · Files · Clipboard");
}

// ---- Bindings ----

struct Calls {
    std::optional<ScreenSnapshot> screen;
    std::int64_t width = 1920;
    std::vector<ScreenSettingBindings::Configuration> configured;
    ValueBinding<Mode> mode() {
        return ScreenSettingBindings::modeBinding([this] { return screen; }, [this] { return width; },
                                                     [this](const auto& c) { configured.push_back(c); });
    }
    ValueBinding<Resolution> size() {
        return ScreenSettingBindings::resolutionBinding(
            [this] { return screen; }, [this](const auto& c) { configured.push_back(c); });
    }
};

TEST(Bindings, ReadsWithFallbacks) {
    Calls calls;
    EXPECT_EQ(calls.mode().get(), Mode::mirror);
    EXPECT_EQ(calls.size().get(), (Resolution{1920, 1080}));
    calls.screen = screen(Phase::stopped); // mirror carries no size
    EXPECT_EQ(calls.size().get(), (Resolution{1920, 1080}));
    calls.screen = screen(Phase::stopped, Mode::extend, Resolution{1280, 720});
    EXPECT_EQ(calls.mode().get(), Mode::extend);
    EXPECT_EQ(calls.size().get(), (Resolution{1280, 720}));
    // A binding built before a change reads what holds now.
    const auto mode = calls.mode();
    calls.screen.reset();
    EXPECT_EQ(mode.get(), Mode::mirror);
}

TEST(Bindings, WritesAskForTheRightConfigurationOncePerWrite) {
    using C = ScreenSettingBindings::Configuration;
    const std::pair<std::int64_t, Resolution> widths[] = {{1024, {1024, 768}},
                                                          {1280, {1280, 720}},
                                                          {1920, {1920, 1080}},
                                                          {1366, {1920, 1080}},
                                                          {0, {1920, 1080}}};
    for (const auto& [width, size] : widths) {
        Calls calls;
        calls.width = width;
        calls.mode().set(Mode::extend);
        EXPECT_EQ(calls.configured, (std::vector<C>{{Mode::extend, size}})) << width;
    }
    Calls calls;
    calls.mode().set(Mode::mirror);
    calls.mode().set(Mode::mirror); // the value already set still asks
    calls.screen = screen(Phase::stopped);
    calls.size().set(Resolution{1024, 768}); // a size in mirror selects Extend
    EXPECT_EQ(calls.configured, (std::vector<C>{{Mode::mirror, std::nullopt},
                                                {Mode::mirror, std::nullopt},
                                                {Mode::extend, Resolution{1024, 768}}}));
}

// ---- Strip ----

// Control reads the same on both ends of a share that waits for the viewer's request.
TEST(Strip, ControlAvailabilityReadsTheSameOnBothEnds) {
    using Kind = ControlMessageKind;
    WorkspaceInputs host;
    host.featureSnapshot.capabilities.canHostControl = true;
    host.featureSnapshot.control = {ControlPhase::unavailable, std::nullopt, "screen-op-1",
                                    Kind::waitingForClientRequest};
    WorkspaceInputs client;
    client.featureSnapshot.capabilities.canRequestControl = true;
    client.featureSnapshot.control = {ControlPhase::available, std::nullopt, "screen-op-1",
                                      Kind::clientCanRequest};
    EXPECT_EQ(HomeView::controlFactText(host), "Control available");
    EXPECT_EQ(HomeView::controlFactText(client), HomeView::controlFactText(host));

    // No share, or a host that cannot be controlled: unavailable.
    auto noShare = host;
    noShare.featureSnapshot.control.screenOperationID.reset();
    EXPECT_EQ(HomeView::controlFactText(noShare), Strings::factsControlUnavailable());
    auto cannot = host;
    cannot.featureSnapshot.capabilities.canHostControl = false;
    EXPECT_EQ(HomeView::controlFactText(cannot), Strings::factsControlUnavailable());
}

// The host's card tells a share the viewer stopped, until the next one.
TEST(HostShareCard, AShareTheViewerStoppedIsTold) {
    WorkspaceInputs in;
    in.workspaceSnapshot = workspace(Status::active, Role::host);
    in.hasWorkspaceService = true;
    in.canStartHostScreen = true;
    in.availableScreenModes = {ScreenMode::mirror};
    in.screenSnapshot = ScreenSnapshot{};
    EXPECT_FALSE(HomeScreenSection::hostShareCard(in).showsStatusBlock); // quiet before any share
    in.screenSnapshot->stoppedByViewer = true;
    const auto card = HomeScreenSection::hostShareCard(in);
    EXPECT_TRUE(card.showsStatusBlock);
    EXPECT_EQ(card.statusDetail,
              "The other device stopped viewing this screen. The Workspace remains connected; "
              "share again whenever you like.");
}

TEST(Strip, PeerPlatformAndTheEndControlOnlyAsHost) {
    struct Row {
        std::optional<std::string> peer;
        WorkspacePlatform platform;
        std::string name;
        std::string text;
    };
    const Row rows[] = {
        {std::nullopt, WorkspacePlatform::macOS, "Nearby device", "Device"},
        {"Studio", WorkspacePlatform::macOS, "Studio", "Computer"},
        {"Tab", WorkspacePlatform::iPadOS, "Tab", "iPhone / iPad"},
        {"Pixel", WorkspacePlatform::android, "Pixel", "Android phone / tablet"},
        {"Box", WorkspacePlatform::windows, "Box", "Windows computer"},
    };
    for (const auto& row : rows) {
        WorkspaceInputs in;
        const auto snapshot = workspace(Status::active, Role::host, row.peer, row.platform);
        const auto strip = HomeView().workspaceInfoStrip(snapshot, in);
        EXPECT_EQ(strip.peerName, row.name);
        EXPECT_EQ(strip.peerPlatform, row.text);
        EXPECT_EQ(strip.trustedTitle, "Trusted");
        EXPECT_EQ(strip.endTitle, std::optional<std::string>("End connection"));
    }
    const auto client = workspace(Status::active, Role::client);
    EXPECT_FALSE(HomeView().workspaceInfoStrip(client, {}).endTitle);

    HomeView view;
    view.pressEndConnection(client);
    EXPECT_FALSE(view.showsEndWorkspaceConfirmation());
    const auto host = workspace(Status::active, Role::host);
    view.pressEndConnection(host);
    view.pressEndConnection(host);
    EXPECT_TRUE(view.showsEndWorkspaceConfirmation());
}

TEST(Strip, APeersNameIsShownInItsDisplayForm) {
    const auto snapshot = workspace(Status::active, Role::host, "Eve\u202Egnp.exe");
    const auto strip = HomeView().workspaceInfoStrip(snapshot, {});
    EXPECT_EQ(strip.peerName.find("\u202E"), std::string::npos);
    EXPECT_NE(strip.peerName.find("Eve"), std::string::npos);
}

TEST(Strip, ScreenFactFollowsTheExposure) {
    struct Row {
        std::optional<ScreenSnapshot> screen;
        std::string value;
        bool emphasised;
    };
    const Row rows[] = {
        {std::nullopt, "Not sharing yet", false},
        {screen(Phase::starting, Mode::extend, Resolution{1920, 1080}), "Not sharing yet", false},
        {screen(Phase::active), "Sharing everything on the main display", true},
        {screen(Phase::degraded, Mode::extend, Resolution{1920, 1080}),
         "Sharing the extended display · main display not shared", true},
        {screen(Phase::stopping), "Not sharing yet", false},
    };
    for (const Role role : {Role::host, Role::client}) {
        for (const auto& row : rows) {
            WorkspaceInputs in;
            in.screenSnapshot = row.screen;
            const auto strip = HomeView().workspaceInfoStrip(workspace(Status::active, role), in);
            ASSERT_EQ(strip.facts.size(), 1u); // no control tools
            EXPECT_EQ(strip.facts[0], (HomeView::StripFact{"Screen", row.value, row.emphasised}));
        }
    }
}

TEST(Strip, ControlFactWhileTheToolsExist) {
    WorkspaceInputs in;
    in.featureSnapshot.capabilities.canHostControl = true;
    const auto snapshot = workspace(Status::active, Role::host);
    auto strip = HomeView().workspaceInfoStrip(snapshot, in);
    ASSERT_EQ(strip.facts.size(), 2u);
    EXPECT_EQ(strip.facts[1], (HomeView::StripFact{"Control", "Unavailable", false}));
    in.featureSnapshot.control.phase = ControlPhase::active;
    strip = HomeView().workspaceInfoStrip(snapshot, in);
    EXPECT_EQ(strip.facts[1].value, HomeControlSection::controlTitle(in));
    EXPECT_NE(strip.facts[1].value, "Unavailable");
}

// ---- Dock ----

WorkspaceInputs allTools() {
    WorkspaceInputs in;
    in.workspaceSnapshot = workspace(Status::active, Role::host);
    auto& c = in.featureSnapshot.capabilities;
    c.canReceiveFiles = true;
    c.canSendClipboard = true;
    c.canHostSignaturePad = true;
    in.cameraSnapshot.phase = CameraPhase::active; // a camera in use shows its tab
    in.hasWorkspaceService = true;
    return in;
}

std::vector<std::string> identifiers(const HomeView::Dock& dock) {
    std::vector<std::string> ids;
    for (const auto& tab : dock.tabs) {
        ids.push_back(tab.identifier);
    }
    return ids;
}

TEST(Dock, TabsAndTheirOrder) {
    HomeView view;
    WorkspaceInputs none;
    none.workspaceSnapshot = workspace(Status::active, Role::host);
    const auto alone = view.workspaceDock(none);
    EXPECT_EQ(identifiers(alone), std::vector<std::string>{"workspace.overview.open"});
    EXPECT_EQ(alone.tabs[0].title, "Screen sharing");
    EXPECT_TRUE(alone.tabs[0].selected);

    const auto dock = view.workspaceDock(allTools());
    EXPECT_EQ(identifiers(dock),
              (std::vector<std::string>{"workspace.overview.open", "workspace.files.open",
                                        "workspace.clipboard.open", "workspace.signature.open",
                                        "workspace.camera.open"}));
    std::vector<std::string> titles;
    for (const auto& tab : dock.tabs) {
        titles.push_back(tab.title);
    }
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Screen sharing", "File transfer", "Clipboard", "Signature Pad",
                                        HomeCameraSection::cameraTaskTitle(allTools())}));
}

TEST(Dock, TheFileTabPulsesWhileAnOfferWaitsUnlessSelected) {
    HomeView view;
    auto in = allTools();
    in.featureSnapshot.files.phase = FilePhase::offered;
    auto files = view.workspaceDock(in).tabs[1];
    EXPECT_TRUE(files.attention);
    EXPECT_TRUE(files.pulses);
    ASSERT_TRUE(view.performDockTab(Surface::fileTransfer, in));
    files = view.workspaceDock(in).tabs[1];
    EXPECT_TRUE(files.selected);
    EXPECT_FALSE(files.pulses);
    // A surface whose tab is not shown marks none.
    view.setWorkspaceSurface(Surface::camera);
    WorkspaceInputs bare;
    bare.workspaceSnapshot = workspace(Status::active, Role::host);
    EXPECT_FALSE(view.workspaceDock(bare).tabs[0].selected);
}

TEST(Dock, OnlyAnActiveWorkspaceSwitchesAndOnlyToAnotherSurface) {
    HomeView view;
    WorkspaceInputs in = allTools();
    in.workspaceSnapshot.reset();
    EXPECT_FALSE(view.performDockTab(Surface::clipboard, in));
    for (const Status status : {Status::recovering, Status::incoming, Status::idle}) {
        in.workspaceSnapshot = workspace(status, Role::host);
        EXPECT_FALSE(view.performDockTab(Surface::clipboard, in));
    }
    EXPECT_EQ(view.workspaceSurface(), Surface::overview);
    in.workspaceSnapshot = workspace(Status::active, Role::host);
    EXPECT_FALSE(view.performDockTab(Surface::overview, in)); // already selected
    EXPECT_TRUE(view.performDockTab(Surface::clipboard, in));
    EXPECT_EQ(view.workspaceSurface(), Surface::clipboard);
    EXPECT_EQ(view.workspacePage(*in.workspaceSnapshot), WorkspacePageKind::clipboard);
}

} // namespace
} // namespace home_view_screen_status_tests
} // namespace quandrel

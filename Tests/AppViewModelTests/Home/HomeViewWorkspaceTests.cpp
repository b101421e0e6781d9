#include "Platform/Dispatch/SerialExecutor.hpp"
#include "App/Presentation/Home/ClientViewerGeometry.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace quandrel {
namespace home_view_workspace_tests {
namespace {

using Status = DesktopWorkspaceStatus;
using Role = DesktopWorkspaceRole;
using FlowPage = WorkspaceFlowPageKind;
using Surface = HomeView::WorkspaceSurface;
using Inputs = HomeView::WorkspaceInputs;

DesktopWorkspaceSnapshot workspace(Status status, Role role = Role::client,
                                      std::optional<std::string> peerName = "iPad",
                                      WorkspacePlatform platform = WorkspacePlatform::iPadOS) {
    DesktopWorkspaceSnapshot s;
    s.status = status;
    s.localRole = role;
    if (peerName) {
        s.peer = WorkspacePeer("peer-1", *peerName, platform);
    }
    return s;
}

std::shared_ptr<const DisplayStreamDecodedRenderImage> frame(int width, int height) {
    auto buffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, width, height);
    return std::make_shared<const DisplayStreamDecodedRenderImage>(platform::VideoImage::fromPixelBuffer(buffer),
                                                                   width, height, "BGRA", 1);
}

ViewerSnapshot viewer(ViewerPhase phase, bool withFrame = false) {
    ViewerSnapshot v;
    v.phase = phase;
    if (withFrame) {
        v.renderImage = frame(16, 9);
    }
    return v;
}

ScreenSnapshot screen(ScreenPhase phase, std::optional<std::string> offerID = "op-1") {
    ScreenSnapshot s;
    s.phase = phase;
    if (offerID) {
        s.offer = ScreenOfferFrame{};
        s.offer->screenOperationID = *offerID;
    }
    return s;
}

// A client viewing the peer's live screen with a frame.
Inputs renderingClient() {
    Inputs in;
    in.workspaceSnapshot = workspace(Status::active);
    in.viewerSnapshot = viewer(ViewerPhase::rendering, true);
    in.screenSnapshot = screen(ScreenPhase::active);
    in.hasWorkspaceService = true;
    in.featureSnapshot.capabilities.canRequestControl = true;
    in.featureSnapshot.control.phase = ControlPhase::available;
    return in;
}

// ---- Flow ----

TEST(WorkspaceFlow, ChoosesThePageByStatusRoleAndInterruption) {
    struct Row {
        std::optional<Status> status;
        Role role;
        bool interrupted;
        std::optional<FlowPage> page;
    };
    const Row rows[] = {
        {std::nullopt, Role::none, false, std::nullopt},
        {Status::idle, Role::none, false, FlowPage::empty},
        {Status::incoming, Role::host, false, FlowPage::hostApproval},
        {Status::awaitingHostApproval, Role::client, false, FlowPage::approvalWaiting},
        {Status::awaitingClientConfirmation, Role::client, false, FlowPage::pairingConfirmation},
        {Status::awaitingClientConfirmation, Role::host, false, FlowPage::confirmationWaiting},
        {Status::awaitingClientConfirmation, Role::none, false, FlowPage::confirmationWaiting},
        {Status::awaitingHostActivation, Role::client, false, FlowPage::activationWaiting},
        {Status::active, Role::host, false, FlowPage::active},
        {Status::recovering, Role::client, true, FlowPage::screenContinues},
        {Status::recovering, Role::client, false, std::nullopt},
    };
    HomeView view;
    for (const auto& row : rows) {
        Inputs in;
        if (row.status) {
            in.workspaceSnapshot = workspace(*row.status, row.role);
        }
        in.broadcastControlInterrupted = row.interrupted;
        const auto page = view.workspaceFlow(in);
        ASSERT_EQ(page.has_value(), row.page.has_value()) << (row.status ? int(*row.status) : -1);
        if (page) {
            EXPECT_EQ(page->kind, *row.page) << int(*row.status) << " role " << int(row.role);
            const bool hasCard = *row.page != FlowPage::empty && *row.page != FlowPage::active;
            EXPECT_EQ(page->card.has_value(), hasCard);
        }
    }
}

TEST(WorkspaceFlow, CardsCarryTheirTextsSymbolsButtonsAndProgress) {
    HomeView view;
    auto card = [&](Status status, Role role, bool pairing, std::optional<std::string> code,
                    std::optional<std::string> peer = "iPad") {
        Inputs in;
        in.workspaceSnapshot = workspace(status, role, peer);
        in.workspaceSnapshot->requiresPairing = pairing;
        in.workspaceSnapshot->pairingChallenge = code;
        in.broadcastControlInterrupted = true;
        return *view.workspaceFlow(in)->card;
    };

    const auto approval = card(Status::incoming, Role::host, true, "123456");
    EXPECT_EQ(approval.symbol, "lock.shield");
    EXPECT_EQ(approval.eyebrow, "PAIRING REQUEST");
    EXPECT_EQ(approval.challenge, "123456");
    ASSERT_TRUE(approval.primary);
    EXPECT_EQ(approval.primary->title, "Allow");
    EXPECT_EQ(approval.primary->identifier, "workspace.request.allow");
    EXPECT_TRUE(approval.primary->isDefault);
    EXPECT_EQ(approval.secondary.title, "Deny");
    EXPECT_EQ(approval.secondary.identifier, "workspace.request.deny");
    EXPECT_FALSE(approval.showsProgress);

    const auto plain = card(Status::incoming, Role::host, false, std::nullopt);
    EXPECT_EQ(plain.eyebrow, "CONNECTION REQUEST");
    EXPECT_EQ(plain.primary->title, "Allow");
    EXPECT_EQ(plain.symbol, "person.crop.circle.badge.clock");
    EXPECT_FALSE(plain.challenge);

    const auto waiting = card(Status::awaitingHostApproval, Role::client, true, "123456");
    EXPECT_EQ(waiting.detail, "Waiting for iPad\n\nBoth devices must show the same number; confirm after the "
                              "Host allows.");
    EXPECT_FALSE(waiting.primary);
    EXPECT_EQ(waiting.secondary.identifier, "workspace.request.secondary");
    EXPECT_TRUE(waiting.showsProgress);
    EXPECT_EQ(card(Status::awaitingHostApproval, Role::client, false, std::nullopt, std::nullopt).detail,
              "Waiting for Nearby device\n\nThe other device must allow before the Workspace starts.");

    const auto confirm = card(Status::awaitingClientConfirmation, Role::client, true, "123456");
    EXPECT_EQ(confirm.primary->identifier, "workspace.request.primary");
    EXPECT_TRUE(confirm.primary->isDefault);
    EXPECT_FALSE(confirm.showsProgress);
    EXPECT_TRUE(card(Status::awaitingClientConfirmation, Role::host, true, "1").showsProgress);

    const auto activation = card(Status::awaitingHostActivation, Role::client, true, std::nullopt);
    EXPECT_EQ(activation.eyebrow, "COMPLETING PAIRING");
    EXPECT_EQ(activation.symbol, "person.crop.circle.badge.clock");
    EXPECT_TRUE(activation.showsProgress);

    // The screen-continues card never shows a code and always the screens symbol.
    const auto continues = card(Status::recovering, Role::client, true, "123456");
    EXPECT_EQ(continues.symbol, "rectangle.on.rectangle");
    EXPECT_FALSE(continues.challenge);
    EXPECT_EQ(continues.secondary.title, "Stop sharing");
    EXPECT_EQ(continues.secondary.action, WorkspaceFlowAction::endWorkspace);
    EXPECT_EQ(continues.secondary.identifier, "workspace.request.secondary");
    EXPECT_FALSE(continues.showsProgress);
}

// ---- Active page ----

TEST(ActiveWorkspacePage, ChoosesThePageByTabAndRole) {
    using P = WorkspacePageKind;
    struct Row {
        Surface surface;
        Role role;
        P page;
    };
    const Row rows[] = {
        {Surface::fileTransfer, Role::client, P::fileTransfer}, {Surface::fileTransfer, Role::none, P::fileTransfer},
        {Surface::clipboard, Role::client, P::clipboard},       {Surface::clipboard, Role::none, P::clipboard},
        {Surface::signature, Role::host, P::signature},         {Surface::signature, Role::client, P::clientOverview},
        {Surface::signature, Role::none, P::connectionStatus},  {Surface::camera, Role::client, P::camera},
        {Surface::camera, Role::none, P::camera},               {Surface::overview, Role::host, P::hostOverview},
        {Surface::overview, Role::client, P::clientOverview},   {Surface::overview, Role::none, P::connectionStatus},
    };
    HomeView view;
    for (const auto& row : rows) {
        view.setWorkspaceSurface(row.surface);
        const auto page = view.activeWorkspace(workspace(Status::active, row.role), false);
        EXPECT_EQ(page.page, row.page) << int(row.surface) << " " << int(row.role);
        EXPECT_EQ(page.fillsVisibleHeight, row.surface == Surface::overview && row.role == Role::host);
        EXPECT_EQ(page.animationDuration, 0.22);
    }
    EXPECT_EQ(view.activeWorkspace(workspace(Status::active), true).animationDuration, 0);
    EXPECT_EQ(view.activeWorkspace(workspace(Status::active, Role::none), false).statusTitle, "Connection status");
}

// ---- Client page ----

TEST(ClientWorkspacePage, TitleFollowsRenderingWithAFrame) {
    HomeView view;
    auto in = renderingClient();
    EXPECT_EQ(view.clientWorkspaceMain(*in.workspaceSnapshot, in).title, "Viewing \u2068iPad\u2069");
    EXPECT_EQ(view.clientWorkspaceMain(*in.workspaceSnapshot, in).viewerButton->identifier, "screen.fullscreen");
    // Rendering without a decoded frame is not yet viewing.
    in.viewerSnapshot->renderImage.reset();
    const auto page = view.clientWorkspaceMain(*in.workspaceSnapshot, in);
    EXPECT_EQ(page.title, "\u2068iPad\u2069 connected");
    EXPECT_FALSE(page.viewerButton);
    EXPECT_FALSE(page.controlButton);
    const auto noPeer = workspace(Status::active, Role::client, std::nullopt);
    EXPECT_EQ(view.clientWorkspaceMain(noPeer, Inputs{}).title, "Nearby device connected");
}

TEST(ClientWorkspacePage, PillButtonsAndStopFollowTheViewerAndScreen) {
    struct Row {
        std::optional<ViewerPhase> phase;
        const char* icon;
        const char* color;
    };
    const Row pills[] = {
        {std::nullopt, "statusDot", "green"},          {ViewerPhase::unavailable, "statusDot", "green"},
        {ViewerPhase::rendering, "statusDot", "green"}, {ViewerPhase::stopped, "statusDot", "green"},
        {ViewerPhase::available, "clock", "orange"},    {ViewerPhase::connecting, "clock", "orange"},
        {ViewerPhase::waitingForFirstFrame, "clock", "orange"}, {ViewerPhase::failed, "warning", "orange"},
    };
    HomeView view;
    const auto ws = workspace(Status::active);
    for (const auto& row : pills) {
        Inputs in;
        if (row.phase) {
            in.viewerSnapshot = viewer(*row.phase);
        }
        const auto page = view.clientWorkspaceMain(ws, in);
        EXPECT_EQ(page.pillIcon, row.icon);
        EXPECT_EQ(page.pillColor, row.color);
    }

    // Failed while the host still shares: Reopen without an identifier.
    Inputs failed;
    failed.viewerSnapshot = viewer(ViewerPhase::failed);
    failed.screenSnapshot = screen(ScreenPhase::active);
    auto page = view.clientWorkspaceMain(ws, failed);
    ASSERT_TRUE(page.viewerButton);
    EXPECT_EQ(page.viewerButton->kind, ClientViewerButton::Kind::reopen);
    EXPECT_EQ(page.viewerButton->identifier, "");
    EXPECT_EQ(page.stopTitle, "Stop screen");
    // Stopping: no Stop, and no offer to reopen.
    failed.screenSnapshot = screen(ScreenPhase::stopping);
    page = view.clientWorkspaceMain(ws, failed);
    EXPECT_FALSE(page.stopTitle);
    EXPECT_FALSE(page.viewerButton);
    EXPECT_EQ(page.endTitle, "End connection");
}

// This computer's camera is offered only to a host that can take it, from a computer
// that has one; once an operation is current, the page follows its phase and only a
// stream can be stopped.
TEST(ClientWorkspacePage, TheOwnCameraIsOfferedToACapableHostAndFollowsItsOperation) {
    const auto clientOf = [](std::vector<std::string> hostWords, Role role = Role::client) {
        Inputs in;
        in.workspaceSnapshot = workspace(Status::active, role, "Desk", WorkspacePlatform::macOS);
        in.workspaceSnapshot->endpoint =
            WorkspaceEndpointContract("host", "tcp", "target", "framing", hostWords);
        in.hasWorkspaceService = true;
        in.ownCameraAvailable = true;
        return in;
    };
    const std::vector<std::string> capable = {"camera.virtual.receive", "screen"};
    using Action = ClientCameraShare::Action;

    // Not offered: no camera here, a host without the receiver, a host's own page, no
    // service, a workspace not yet active.
    auto noCamera = clientOf(capable);
    noCamera.ownCameraAvailable = false;
    auto noService = clientOf(capable);
    noService.hasWorkspaceService = false;
    auto pending = clientOf(capable);
    pending.workspaceSnapshot->status = Status::recovering;
    for (const auto& in : {noCamera, clientOf({"screen", "camera.direct.receive.v1"}),
                           clientOf(capable, Role::host), noService, pending}) {
        EXPECT_FALSE(HomeCameraSection::clientCameraShare(in));
    }

    struct Row {
        CameraPhase phase;
        bool held;
        std::optional<Action> action;
        std::optional<std::string> status;
        std::optional<std::string> reasonCode = std::nullopt; // a mirrored state of the host's
    };
    const Row rows[] = {
        {CameraPhase::idle, false, Action::share, std::nullopt},
        {CameraPhase::denied, false, Action::share, Strings::cameraShareOwnDenied()},
        {CameraPhase::stopped, false, Action::share, Strings::cameraShareOwnEnded()}, // this end's stop
        {CameraPhase::stopped, false, Action::share, Strings::cameraShareOwnEnded(), "user_stop"},
        {CameraPhase::failed, false, Action::share, Strings::cameraShareOwnEnded(), "receiver_error"},
        {CameraPhase::failed, false, Action::share,
         Strings::cameraShareOwnFailed()}, // could not start here
        {CameraPhase::requested, true, std::nullopt, Strings::cameraShareOwnWaiting()},
        {CameraPhase::starting, true, Action::stop, Strings::cameraShareOwnStarting()},
        {CameraPhase::active, true, Action::stop, Strings::cameraShareOwnActive()},
        {CameraPhase::paused, true, Action::stop, Strings::cameraShareOwnPaused()},
        {CameraPhase::stopped, true, std::nullopt, Strings::cameraShareOwnStopping()},
        {CameraPhase::failed, true, std::nullopt, Strings::cameraShareOwnFailed()},
    };
    HomeView view;
    for (const auto& row : rows) {
        auto in = clientOf(capable);
        in.cameraSnapshot.phase = row.phase;
        in.cameraSnapshot.reasonCode = row.reasonCode;
        in.ownCameraOperationHeld = row.held;
        const auto page = view.clientWorkspaceMain(*in.workspaceSnapshot, in);
        const auto tag = std::string(toString(row.phase)) + (row.held ? " held" : "");
        ASSERT_TRUE(page.cameraShare) << tag;
        EXPECT_EQ(page.cameraShare->action, row.action) << tag;
        EXPECT_EQ(page.cameraShare->status, row.status) << tag;
        if (row.action == Action::share) {
            EXPECT_EQ(page.cameraShare->title, "Share this computer's camera");
            EXPECT_EQ(page.cameraShare->identifier, "workspace.camera.share");
        } else if (row.action == Action::stop) {
            EXPECT_EQ(page.cameraShare->title, "Stop sharing camera");
            EXPECT_EQ(page.cameraShare->identifier, "workspace.camera.share.stop");
        }
    }
    // A held operation stays stoppable when the camera or the host's word went away meanwhile.
    auto unplugged = clientOf({"screen"});
    unplugged.ownCameraAvailable = false;
    unplugged.ownCameraOperationHeld = true;
    unplugged.cameraSnapshot.phase = CameraPhase::active;
    ASSERT_TRUE(HomeCameraSection::clientCameraShare(unplugged));
    EXPECT_EQ(HomeCameraSection::clientCameraShare(unplugged)->action, Action::stop);
}

// ---- Viewer ----

TEST(ClientViewerGeometry, MapsPointsIntoTheFittedPicture) {
    using G = ClientViewerGeometry::Point;
    struct Row {
        double cw, ch, iw, ih;
        G in, out;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {1000, 600, 1600, 900, {500, 300}, {0.5, 0.5}},
        {1000, 600, 1600, 900, {250, 159.375}, {0.25, 0.25}},
        {1000, 600, 1600, 900, {500, 10}, {0.5, 0}},
        {1000, 600, 1600, 900, {1000, 581.25}, {1, 1}},
        {1000, 600, 1600, 900, {-50, 900}, {0, 1}},
        {800, 600, 1080, 1920, {100, 300}, {0, 0.5}},
        {800, 600, 0, 900, {500, 300}, {0, 0}},
        {800, 600, 1600, 0, {500, 300}, {0, 0}},
        {1000, 600, 1600, 900, {nan, 300}, {0, 0.5}},
    };
    for (const auto& row : rows) {
        const auto p = ClientViewerGeometry::normalizedControlPoint(row.in, row.cw, row.ch, row.iw, row.ih);
        EXPECT_DOUBLE_EQ(p.x, row.out.x) << row.in.x << "," << row.in.y;
        EXPECT_DOUBLE_EQ(p.y, row.out.y) << row.in.x << "," << row.in.y;
    }
    EXPECT_DOUBLE_EQ(ClientViewerGeometry::aspectRatio(0, 900), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(HomeViewerSection::clientViewerAspectRatio(Inputs{}), 1.7777777777777777);
}

TEST(ClientViewer, BadgeTitleAndDetailFollowThePhase) {
    struct Row {
        std::optional<ViewerPhase> phase;
        bool displayedBefore;
        std::optional<std::string> error;
        const char* badge;
        const char* title;
        const char* detail;
    };
    const Row rows[] = {
        {std::nullopt, false, {}, "Connected", "Waiting for the other device to share",
         "The screen will appear here when the other device starts sharing."},
        {std::nullopt, true, {}, "Connected", "The other device stopped sharing",
         "The Workspace remains connected; the screen will appear here when the other device shares again."},
        {ViewerPhase::available, false, {}, "Preparing", "Preparing screen",
         "The first frame will appear here when it arrives."},
        {ViewerPhase::connecting, false, {}, "Preparing", "Connecting to the screen",
         "The first frame will appear here when it arrives."},
        {ViewerPhase::waitingForFirstFrame, false, {}, "Preparing", "Connected, waiting for the first frame",
         "The first frame will appear here when it arrives."},
        {ViewerPhase::rendering, false, {}, "Live", "The screen is showing", "The screen is being shared."},
        {ViewerPhase::failed, false, {}, "Screen needs a retry", "The screen cannot be shown",
         "Reopen Screen, or stop this screen and wait for the other device to share again."},
        {ViewerPhase::failed, false, "capture permission denied", "Screen needs a retry",
         "The screen cannot be shown",
         "Screen capture is required to share the screen. Sign in to an X11 session, then try again."},
        {ViewerPhase::stopped, false, "boom", "Connected", "Waiting for the other device to share",
         "Screen sharing isn't available right now. Try again; if the problem continues, restart the app."},
    };
    for (const auto& row : rows) {
        Inputs in;
        if (row.phase) {
            in.viewerSnapshot = viewer(*row.phase);
            in.viewerSnapshot->lastError = row.error;
        }
        in.hasDisplayedClientScreen = row.displayedBefore;
        EXPECT_EQ(HomeViewerSection::clientViewerBadgeTitle(in), row.badge);
        EXPECT_EQ(HomeViewerSection::clientViewerWaitingTitle(in), row.title);
        EXPECT_EQ(HomeViewerSection::clientViewerWaitingDetail(in), row.detail);
    }
}

// This side's own Stop screen is told as its own, never as the other device's stop.
TEST(ClientViewer, ItsOwnStopIsToldAsItsOwn) {
    Inputs in;
    in.hasDisplayedClientScreen = true;
    in.viewerSnapshot = viewer(ViewerPhase::stopped);
    in.screenSnapshot = ScreenSnapshot{};
    in.screenSnapshot->stoppedByViewer = true;
    EXPECT_EQ(HomeViewerSection::clientViewerWaitingTitle(in), "You stopped the shared screen");
    EXPECT_EQ(
        HomeViewerSection::clientViewerWaitingDetail(in),
        "The Workspace remains connected; the screen will appear here when the other device shares again.");
    // The other device stopped it.
    in.screenSnapshot->stoppedByViewer = false;
    EXPECT_EQ(HomeViewerSection::clientViewerWaitingTitle(in), "The other device stopped sharing");
    // A new share is live: the old stop says nothing.
    in.screenSnapshot->stoppedByViewer = true;
    in.screenSnapshot->phase = ScreenPhase::active;
    in.viewerSnapshot = viewer(ViewerPhase::rendering);
    EXPECT_EQ(HomeViewerSection::clientViewerWaitingTitle(in), "The screen is showing");
}

TEST(ClientViewer, ControlButtonFollowsTheControlPhaseWhileRendering) {
    using K = ClientControlButton::Kind;
    struct Row {
        ControlPhase phase;
        std::optional<K> kind;
        const char* title;
    };
    const Row rows[] = {
        {ControlPhase::unavailable, std::nullopt, ""},
        {ControlPhase::awaitingDecision, std::nullopt, ""},
        {ControlPhase::available, K::request, "Request control"},
        {ControlPhase::stopped, K::request, "Request control"},
        {ControlPhase::denied, K::request, "Request control"},
        {ControlPhase::failed, K::request, "Request control"},
        {ControlPhase::pendingApproval, K::cancel, "Cancel request"},
        {ControlPhase::active, K::stop, "Stop control"},
    };
    for (const auto& row : rows) {
        auto in = renderingClient();
        in.featureSnapshot.control.phase = row.phase;
        const auto button = HomeControlSection::clientControlAction(in);
        ASSERT_EQ(button.has_value(), row.kind.has_value()) << int(row.phase);
        if (button) {
            EXPECT_EQ(button->kind, *row.kind);
            EXPECT_EQ(button->title, row.title);
            EXPECT_EQ(button->identifier, *row.kind == K::request ? "workspace.control.request" : "");
        }
    }
    auto noTools = renderingClient();
    noTools.featureSnapshot = FeatureSnapshot::inactive();
    EXPECT_FALSE(HomeControlSection::clientControlAction(noTools));
}

struct PointerFixture : ::testing::Test, AppControlOperations {
    HomeView view;
    std::vector<std::tuple<std::string, double, double>> sent;
    Inputs in = renderingClient();
    PointerFixture() {
        // The room holds the fixture through a handle that owns nothing.
        view.control().setOperations(std::shared_ptr<AppControlOperations>(std::shared_ptr<void>(), this));
        in.featureSnapshot.control.phase = ControlPhase::active;
    }
    void requestControl() override {}
    void stopControl() override {}
    bool sendControlPointer(std::string_view phase, double x, double y) override {
        sent.emplace_back(std::string(phase), x, y);
        return true;
    }
    void pointer(HomeControlSection::PointerPhase phase, double x, double y, double w = 1000, double h = 600) {
        view.control().controlPointer(phase, x, y, w, h, 1600, 900, in);
    }
    std::vector<std::string> phases() const {
        std::vector<std::string> out;
        for (const auto& s : sent) {
            out.push_back(std::get<0>(s));
        }
        return out;
    }
};

TEST_F(PointerFixture, ADragOutAndBackBeginsAgainAtItsStart) {
    using P = HomeControlSection::PointerPhase;
    pointer(P::press, 500, 300);
    pointer(P::move, 250, 159.375);
    pointer(P::move, 500, 300);
    pointer(P::move, 600, 300);
    pointer(P::release, 600, 300);
    EXPECT_EQ(phases(), (std::vector<std::string>{"began", "moved", "began", "moved", "ended"}));
    EXPECT_DOUBLE_EQ(std::get<1>(sent[1]), 0.25);
    EXPECT_DOUBLE_EQ(std::get<2>(sent[1]), 0.25);
    // A click sends began and ended at the same point.
    sent.clear();
    pointer(P::press, 500, 300);
    pointer(P::release, 500, 300);
    EXPECT_EQ(phases(), (std::vector<std::string>{"began", "ended"}));
    EXPECT_EQ(std::get<1>(sent[0]), std::get<1>(sent[1]));
}

TEST_F(PointerFixture, IsSilentUnlessControlIsActiveTheAreaNonEmptyAndAServicePresent) {
    using P = HomeControlSection::PointerPhase;
    in.featureSnapshot.control.phase = ControlPhase::pendingApproval;
    pointer(P::press, 500, 300);
    in.featureSnapshot.control.phase = ControlPhase::active;
    pointer(P::move, 500, 300, 0, 600);
    pointer(P::move, 500, 300, 1000, 0);
    in.hasWorkspaceService = false;
    pointer(P::release, 500, 300);
    EXPECT_TRUE(sent.empty());
}

class FakeViewerWindow final : public ViewerWindow {
public:
    explicit FakeViewerWindow(std::string title, bool fullScreen = false)
        : title_(std::move(title)), fullScreen(fullScreen) {}
    std::string title() const override { return title_; }
    bool isFullScreen() const override { return fullScreen; }
    void toggleFullScreen() override {
        fullScreen = !fullScreen;
        ++toggles;
    }
    void setImmersiveTitlebar(bool on) override { immersive = on; }
    std::string title_;
    bool fullScreen = false;
    int toggles = 0;
    std::optional<bool> immersive;
};

struct WindowsFixture : ::testing::Test {
    std::shared_ptr<platform::ManualSerialExecutor> queue = std::make_shared<platform::ManualSerialExecutor>();
    std::unique_ptr<HomeView> view;
    std::shared_ptr<FakeViewerWindow> key;
    std::shared_ptr<FakeViewerWindow> main;
    std::vector<std::shared_ptr<ViewerWindow>> all;
    WindowsFixture() {
        HomeView::ModelPort port;
        port.mainQueue = queue;
        view = std::make_unique<HomeView>(std::move(port));
        HomeView::WorkspacePort workspacePort;
        workspacePort.windows.keyWindow = [this] { return key; };
        workspacePort.windows.mainWindow = [this] { return main; };
        workspacePort.windows.windows = [this] { return all; };
        view->setWorkspacePort(std::move(workspacePort));
    }
};

TEST_F(WindowsFixture, TheKeyWindowWinsThenTheMainThenTheTitledOne) {
    auto settings = std::make_shared<FakeViewerWindow>("Settings");
    auto titled = std::make_shared<FakeViewerWindow>("Zorvalis");
    all = {settings, titled};
    EXPECT_EQ(view->activeMacWindow(), titled);
    main = std::make_shared<FakeViewerWindow>("Main");
    EXPECT_EQ(view->activeMacWindow(), main);
    key = settings;
    EXPECT_EQ(view->activeMacWindow(), settings);
}

TEST_F(WindowsFixture, FullScreenStartsOnlyFromRenderingAndLeavingWalksTheWindows) {
    main = std::make_shared<FakeViewerWindow>("Zorvalis");
    auto in = renderingClient();
    in.viewerSnapshot->renderImage.reset();
    view->enterClientViewerFullScreen(in);
    EXPECT_FALSE(view->isClientViewerFullScreen());

    in = renderingClient();
    view->enterClientViewerFullScreen(in);
    EXPECT_TRUE(view->isClientViewerFullScreen());
    EXPECT_FALSE(main->fullScreen); // the window follows at the next turn
    queue->runUntilIdle();
    EXPECT_TRUE(main->fullScreen);
    EXPECT_EQ(main->immersive, true);

    // The active window is not in full screen: the first one that is leaves it.
    auto other = std::make_shared<FakeViewerWindow>("Other", true);
    main->fullScreen = false;
    all = {main, other};
    view->leaveClientViewerFullScreen();
    EXPECT_FALSE(view->isClientViewerFullScreen());
    EXPECT_FALSE(other->fullScreen);
    EXPECT_EQ(other->immersive, false);
    // No window at all: leaving still clears the flag.
    main.reset();
    all.clear();
    view->setClientViewerFullScreen(true);
    view->leaveClientViewerFullScreen();
    EXPECT_FALSE(view->isClientViewerFullScreen());
}

TEST(ClientViewer, PeerNamesAreShownInTheirDisplayForm) {
    HomeView view;
    auto in = renderingClient();
    in.workspaceSnapshot = workspace(Status::active, Role::client, "Eve\u202Egnp.exe");
    in.featureSnapshot.control.phase = ControlPhase::active;
    const auto page = view.clientWorkspaceMain(*in.workspaceSnapshot, in);
    const auto full = HomeView::clientFullscreenViewer(in);
    Inputs flowIn;
    flowIn.workspaceSnapshot = workspace(Status::awaitingHostApproval, Role::client, "Eve\u202Egnp.exe");
    const auto card = *view.workspaceFlow(flowIn)->card;
    for (const std::string& text : {page.title, page.canvas.pictureAccessibilityLabel, full.peerChip.title,
                                    full.pictureAccessibilityLabel, card.detail}) {
        EXPECT_EQ(text.find("\u202E"), std::string::npos) << text;
        EXPECT_NE(text.find("Eve"), std::string::npos) << text;
    }
    ASSERT_TRUE(full.controlChip);
    EXPECT_EQ(full.controlChip->title, "Control active");
}

// ---- Control title and settings lock ----

TEST(ControlTitle, NamesEveryPhaseAndTheLockNeedsASnapshot) {
    const std::pair<ControlPhase, const char*> rows[] = {
        {ControlPhase::unavailable, "Control unavailable"},  {ControlPhase::available, "Control available"},
        {ControlPhase::pendingApproval, "Waiting for Host approval"},
        {ControlPhase::awaitingDecision, "Control request received"},
        {ControlPhase::active, "Control active"},            {ControlPhase::stopped, "Control stopped"},
        {ControlPhase::denied, "Control denied"},            {ControlPhase::failed, "Control unavailable"},
    };
    for (const auto& [phase, title] : rows) {
        Inputs in;
        in.featureSnapshot.control.phase = phase;
        EXPECT_EQ(HomeControlSection::controlTitle(in), title);
    }
    // The host's user said no in the host's own desktop dialog.
    Inputs declined;
    declined.featureSnapshot.control.phase = ControlPhase::denied;
    declined.featureSnapshot.control.kind = ControlMessageKind::deniedInDesktopDialog;
    EXPECT_EQ(HomeControlSection::controlTitle(declined), "Control declined in the other computer's desktop dialog");
    // Same English, two keys.
    EXPECT_EQ(Strings::controlFailedTitle(), Strings::controlUnavailableTitle());
    Inputs in;
    EXPECT_FALSE(HomeScreenSection::screenSettingsLocked(in));
    for (auto phase : {ScreenPhase::stopped, ScreenPhase::failed}) {
        in.screenSnapshot = screen(phase);
        EXPECT_FALSE(HomeScreenSection::screenSettingsLocked(in));
    }
    for (auto phase : {ScreenPhase::starting, ScreenPhase::active,
                       ScreenPhase::degraded, ScreenPhase::stopping}) {
        in.screenSnapshot = screen(phase);
        EXPECT_TRUE(HomeScreenSection::screenSettingsLocked(in));
    }
}

} // namespace
} // namespace home_view_workspace_tests
} // namespace quandrel

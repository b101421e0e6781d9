#include "App/ViewModels/Home/HomeView.hpp"
#include "AppShellTests/ShellDoubles.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quandrel {
namespace home_view_root_tests {
namespace {

using Kind = HomeLayerKind;
using Status = DesktopWorkspaceStatus;
using Conditions = HomeLayerConditions;

// Sets the one condition of a layer kind.
Conditions only(Kind kind) {
    Conditions c;
    switch (kind) {
    case Kind::journeyConflict:
        c.journeyConflictNow = true;
        break;
    case Kind::controlDecision:
        c.showsControlDecisionSheet = true;
        break;
    case Kind::cameraDecision:
        c.showsCameraDecisionSheet = true;
        break;
    case Kind::clipboardDecision:
        c.showsClipboardDecisionSheet = true;
        break;
    case Kind::workspaceRequest:
        c.showsWorkspaceRequestSheet = true;
        break;
    case Kind::requestOutcome:
        c.hasRequestOutcome = true;
        break;
    case Kind::endWorkspaceConfirmation:
        c.showsEndWorkspaceConfirmation = true;
        break;
    case Kind::windowReturnConfirmation:
        c.showsWindowReturnConfirmation = true;
        break;
    case Kind::remoteHostEnded:
        c.hasRemoteHostEndedPeerName = true;
        break;
    case Kind::workspaceDisconnected:
        c.hasWorkspaceDisconnectedPeerName = true;
        break;
    case Kind::cameraPermissionRecovery:
        c.cameraPermissionRecoveryPresented = true;
        break;
    case Kind::notice:
        c.hasNotice = true;
        break;
    case Kind::clientFullscreenViewer:
        c.isClientViewerFullScreen = true;
        break;
    }
    return c;
}

Conditions both(Kind a, Kind b) {
    auto c = only(a);
    const auto d = only(b);
    // Merge the two single-condition records field by field.
    c.journeyConflictNow |= d.journeyConflictNow;
    c.showsControlDecisionSheet |= d.showsControlDecisionSheet;
    c.showsCameraDecisionSheet |= d.showsCameraDecisionSheet;
    c.showsClipboardDecisionSheet |= d.showsClipboardDecisionSheet;
    c.showsWorkspaceRequestSheet |= d.showsWorkspaceRequestSheet;
    c.hasRequestOutcome |= d.hasRequestOutcome;
    c.showsEndWorkspaceConfirmation |= d.showsEndWorkspaceConfirmation;
    c.showsWindowReturnConfirmation |= d.showsWindowReturnConfirmation;
    c.hasRemoteHostEndedPeerName |= d.hasRemoteHostEndedPeerName;
    c.hasWorkspaceDisconnectedPeerName |= d.hasWorkspaceDisconnectedPeerName;
    c.cameraPermissionRecoveryPresented |= d.cameraPermissionRecoveryPresented;
    c.hasNotice |= d.hasNotice;
    c.isClientViewerFullScreen |= d.isClientViewerFullScreen;
    return c;
}

// Which of two layers draws on top: the higher index, or the later row.
Kind topOf(const std::vector<HomeLayer>& layers) {
    const HomeLayer* top = nullptr;
    for (const auto& layer : layers) {
        if (top == nullptr || layer.zIndex > top->zIndex ||
            (layer.zIndex == top->zIndex && layer.order > top->order)) {
            top = &layer;
        }
    }
    return top->kind;
}

TEST(HomeViewRoot, EachLayerAloneWithItsIndexWidthAndFocus) {
    struct Row {
        Kind kind;
        int zIndex;
        int order;
        std::optional<double> width;
        bool focused;
    };
    const std::vector<Row> table{
        {Kind::journeyConflict, 20, 0, 620, true},
        {Kind::controlDecision, 21, 1, 620, true},
        {Kind::cameraDecision, 21, 2, 620, true},
        {Kind::clipboardDecision, 21, 3, 620, true},
        {Kind::workspaceRequest, 18, 4, 580, true},
        {Kind::requestOutcome, 17, 5, 580, true},
        {Kind::endWorkspaceConfirmation, 19, 6, 580, true},
        {Kind::windowReturnConfirmation, 20, 7, 620, true},
        {Kind::remoteHostEnded, 19, 8, 580, true},
        {Kind::workspaceDisconnected, 19, 9, 580, true},
        {Kind::cameraPermissionRecovery, 22, 10, 560, true},
        {Kind::notice, 16, 11, 520, true},
        {Kind::clientFullscreenViewer, 30, 12, std::nullopt, false},
    };
    EXPECT_TRUE(HomeView::focusedLayers({}).empty());
    EXPECT_FALSE(HomeView::activeFocusedSheet(HomeLayerConditions{}));
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(toString(row.kind)));
        const auto layers = HomeView::focusedLayers(only(row.kind));
        ASSERT_EQ(layers.size(), 1U);
        EXPECT_EQ(layers[0].kind, row.kind);
        EXPECT_EQ(layers[0].zIndex, row.zIndex);
        EXPECT_EQ(layers[0].order, row.order);
        EXPECT_EQ(layers[0].frameWidth, row.width);
        EXPECT_EQ(HomeView::activeFocusedSheet(only(row.kind)), row.focused);
        EXPECT_EQ(layers[0].accessibilityIdentifier.has_value(), row.kind == Kind::cameraPermissionRecovery);
    }
    EXPECT_EQ(HomeView::focusedLayers(only(Kind::cameraPermissionRecovery))[0].accessibilityIdentifier,
              "camera.permission.recovery");
}

TEST(HomeViewRoot, PairsStackByIndexAndEqualIndicesByRow) {
    const std::vector<std::tuple<Kind, Kind, Kind>> pairs{
        {Kind::clientFullscreenViewer, Kind::cameraPermissionRecovery, Kind::clientFullscreenViewer},
        {Kind::cameraPermissionRecovery, Kind::controlDecision, Kind::cameraPermissionRecovery},
        {Kind::cameraDecision, Kind::windowReturnConfirmation, Kind::cameraDecision},
        {Kind::journeyConflict, Kind::windowReturnConfirmation, Kind::windowReturnConfirmation},
        {Kind::endWorkspaceConfirmation, Kind::remoteHostEnded, Kind::remoteHostEnded},
        {Kind::remoteHostEnded, Kind::workspaceDisconnected, Kind::workspaceDisconnected},
        {Kind::workspaceRequest, Kind::endWorkspaceConfirmation, Kind::endWorkspaceConfirmation},
        {Kind::requestOutcome, Kind::workspaceRequest, Kind::workspaceRequest},
        {Kind::notice, Kind::requestOutcome, Kind::requestOutcome},
    };
    for (const auto& [a, b, top] : pairs) {
        SCOPED_TRACE(std::string(toString(a)) + " + " + std::string(toString(b)));
        const auto layers = HomeView::focusedLayers(both(a, b));
        ASSERT_EQ(layers.size(), 2U);
        EXPECT_EQ(topOf(layers), top);
    }
}

TEST(HomeViewRoot, AJourneyConflictWaitsForEveryDecision) {
    for (const auto decision : {Kind::controlDecision, Kind::cameraDecision, Kind::clipboardDecision}) {
        const auto layers = HomeView::focusedLayers(both(Kind::journeyConflict, decision));
        ASSERT_EQ(layers.size(), 1U);
        EXPECT_EQ(layers[0].kind, decision);
    }
    EXPECT_EQ(HomeView::focusedLayers(only(Kind::journeyConflict))[0].kind, Kind::journeyConflict);
}

TEST(HomeViewRoot, BlurAndScrimOnlyWhileAFocusedLayerShows) {
    HomeView view;
    HomeView::Inputs inputs;
    auto root = view.root(inputs);
    EXPECT_EQ(root.blurRadius, 0);
    EXPECT_EQ(root.scrimOpacity, 0);
    EXPECT_EQ(root.animationDuration, 0.18);
    EXPECT_EQ(root.minimumWidth, 900);
    EXPECT_EQ(root.minimumHeight, 540);

    inputs.notice = "Something happened";
    root = view.root(inputs);
    EXPECT_TRUE(root.activeFocusedSheet);
    EXPECT_EQ(root.blurRadius, 3.2);
    EXPECT_EQ(root.scrimOpacity, 0.24);

    // The viewer alone is no focused sheet.
    inputs.notice.reset();
    view.setClientViewerFullScreen(true);
    root = view.root(inputs);
    ASSERT_EQ(root.layers.size(), 1U);
    EXPECT_FALSE(root.activeFocusedSheet);
    EXPECT_EQ(root.blurRadius, 0);

    inputs.reduceMotion = true;
    EXPECT_EQ(view.root(inputs).animationDuration, 0);
}

TEST(HomeViewRoot, EachBackdropConditionStopsTheDrift) {
    auto app = std::make_shared<testing::FakeApplication>();
    app->addWindow("Zorvalis")->visible = true;
    HomeView::ModelPort port;
    port.application = app;
    HomeView view(port);
    const HomeView::Inputs base;
    ASSERT_TRUE(view.backdropAnimates(base));

    auto inputs = base;
    inputs.isAppInForeground = false;
    EXPECT_FALSE(view.backdropAnimates(inputs));
    inputs = base;
    inputs.isMainWindowVisible = false;
    EXPECT_FALSE(view.backdropAnimates(inputs));
    inputs = base;
    inputs.notice = "x";
    EXPECT_FALSE(view.backdropAnimates(inputs));
    inputs = base;
    inputs.workspaceStatus = Status::active;
    EXPECT_FALSE(view.backdropAnimates(inputs));
    inputs.workspaceStatus = Status::idle;
    EXPECT_TRUE(view.backdropAnimates(inputs));

    view.setClientViewerFullScreen(true);
    EXPECT_FALSE(view.backdropAnimates(base));
    view.setClientViewerFullScreen(false);

    view.setShowsSettings(true);
    ASSERT_TRUE(view.settingsPresented());
    EXPECT_FALSE(view.backdropAnimates(base));
    EXPECT_FALSE(view.root(base).contentEnabled);
    view.setShowsSettings(false);
    EXPECT_TRUE(view.backdropAnimates(base));
    EXPECT_TRUE(view.root(base).contentEnabled);
}

TEST(HomeViewRoot, SurfaceByWorkspaceStatus) {
    using Surface = HomeRoot::Surface;
    HomeView view;
    struct Case {
        std::optional<Status> status;
        DesktopWorkspaceRole role;
        Surface surface;
    };
    const std::vector<Case> cases{
        {std::nullopt, DesktopWorkspaceRole::none, Surface::idleHome},
        {Status::idle, DesktopWorkspaceRole::none, Surface::idleHome},
        // A request being decided keeps the idle home under the sheet, as a new instance.
        {Status::incoming, DesktopWorkspaceRole::host, Surface::idleHomeUnderRequest},
        {Status::awaitingHostApproval, DesktopWorkspaceRole::client, Surface::idleHomeUnderRequest},
        {Status::awaitingClientConfirmation, DesktopWorkspaceRole::host, Surface::idleHomeUnderRequest},
        {Status::awaitingHostActivation, DesktopWorkspaceRole::none, Surface::workspaceFlow},
        {Status::active, DesktopWorkspaceRole::host, Surface::workspaceFlow},
        {Status::recovering, DesktopWorkspaceRole::client, Surface::workspaceFlow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status ? std::string(toString(*c.status)) : "none");
        HomeView::Inputs inputs;
        inputs.workspaceStatus = c.status;
        inputs.localRole = c.role;
        EXPECT_EQ(view.commercialSurface(inputs), c.surface);
    }
}

TEST(HomeViewRoot, TitlebarPillAlwaysSettingsButtonOnlyWhenAvailableAndNotFullScreen) {
    HomeView view;
    HomeView::Inputs inputs;
    auto bar = view.root(inputs).titlebar;
    EXPECT_EQ(bar.pill.accessibilityIdentifier, "workspace.status");
    ASSERT_TRUE(bar.settingsButton);
    EXPECT_EQ(bar.settingsButton->icon, "sliders");
    EXPECT_EQ(bar.settingsButton->size, 16);
    EXPECT_EQ(bar.settingsButton->toolTip, "Settings");
    EXPECT_EQ(bar.settingsButton->accessibilityIdentifier, "settings.open");

    inputs.workspaceStatus = Status::recovering;
    bar = view.root(inputs).titlebar;
    EXPECT_FALSE(bar.settingsButton);
    EXPECT_FALSE(bar.pill.title.empty());

    inputs.workspaceStatus = Status::active;
    view.setClientViewerFullScreen(true);
    EXPECT_FALSE(view.root(inputs).titlebar.settingsButton);
}

TEST(HomeViewRoot, ThePillShowsWhyOnlyWhileTheServiceItselfNeedsThePerson) {
    using A = ServiceAvailability;
    int shown = 0;
    HomeView::ModelPort port;
    port.showServiceAttentionDetail = [&shown] { ++shown; };
    HomeView view(port);
    struct Case {
        const char* name;
        A availability;
        std::optional<std::string> notice;
        std::optional<DesktopWorkspaceStatus> workspace;
        bool opens;
    };
    const std::vector<Case> cases{
        {"local only", A::localOnly, std::nullopt, std::nullopt, true},
        {"stopped", A::stopped, std::nullopt, std::nullopt, true},
        {"its notice is up", A::localOnly, "Nearby discovery is off", std::nullopt, false},
        {"discoverable", A::discoverable, std::nullopt, std::nullopt, false},
        {"a workspace is active", A::localOnly, std::nullopt, Status::active, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeView::Inputs inputs;
        inputs.serviceAvailability = c.availability;
        inputs.notice = c.notice;
        inputs.workspaceStatus = c.workspace;
        if (c.workspace) {
            inputs.localRole = DesktopWorkspaceRole::host;
        }
        EXPECT_EQ(view.root(inputs).titlebar.pill.opensDetail, c.opens);
        const int before = shown;
        view.perform({HomeAction::Kind::showStatusDetail, {}, {}}, inputs);
        EXPECT_EQ(shown - before, c.opens ? 1 : 0);
    }
}

TEST(HomeViewRoot, EntranceReleasedSchedulesNothingHiddenWritesNowAndAtTwoSeconds) {
    auto queue = std::make_shared<platform::ManualSerialExecutor>();
    int changes = 0;
    HomeView::ModelPort port;
    port.mainQueue = queue;
    port.viewChanged = [&changes] { ++changes; };
    HomeView view(port);
    ASSERT_TRUE(view.homeEntranceHidden());

    view.playHomeEntrance();
    EXPECT_TRUE(view.homeEntranceHidden()); // nothing before the next turn
    EXPECT_EQ(queue->pendingCount(), 2U);
    EXPECT_EQ(queue->runUntilIdle(), 1U);
    EXPECT_FALSE(view.homeEntranceHidden());

    // The reactions hide it again; the 2.0 s step releases it once more.
    view.setHomeEntranceHidden(true);
    EXPECT_EQ(queue->advance(1.9), 0U);
    EXPECT_TRUE(view.homeEntranceHidden());
    EXPECT_EQ(queue->advance(0.2), 1U);
    EXPECT_FALSE(view.homeEntranceHidden());
    EXPECT_EQ(changes, 2);

    view.playHomeEntrance();
    EXPECT_EQ(queue->pendingCount(), 0U);
}

TEST(HomeViewRoot, QueuedEntranceStepsOutliveNoView) {
    auto queue = std::make_shared<platform::ManualSerialExecutor>();
    {
        HomeView::ModelPort port;
        port.mainQueue = queue;
        HomeView view(port);
        view.playHomeEntrance();
    }
    EXPECT_EQ(queue->advance(3), 2U); // ran, touching nothing
}

// ---- Settings presenting ----

struct SettingsFixture {
    std::shared_ptr<testing::FakeApplication> app = std::make_shared<testing::FakeApplication>();
    std::shared_ptr<testing::FakeWindow> main;
    std::vector<std::string> calls;
    std::vector<TrustedDevice> published{TrustedDevice{}};
    bool hasService = true;
    bool listThrows = false;
    std::function<void()> reportAction;

    SettingsFixture() {
        main = app->addWindow("Zorvalis");
        main->visible = true;
        app->active = true;
    }

    HomeView::ModelPort port() {
        HomeView::ModelPort port;
        port.application = app;
        port.mainQueue = std::shared_ptr<platform::SerialExecutor>(app, &app->queue);
        if (hasService) {
            port.trustedDevices = [this]() -> std::vector<TrustedDevice> {
                calls.push_back("list");
                if (listThrows) {
                    throw std::runtime_error("keychain locked");
                }
                TrustedDevice device;
                device.deviceID = "tablet-1";
                return {device};
            };
        }
        port.setTrustedDevices = [this](std::vector<TrustedDevice> devices) {
            calls.push_back("set:" + std::to_string(devices.size()));
            published = std::move(devices);
        };
        port.refreshLaunchAtLoginStatus = [this] { calls.push_back("launchAtLogin"); };
        port.openBetaSupportReport = [this] { calls.push_back("report"); };
        port.settingsContent = [this](std::shared_ptr<SettingsWindowPresentation>, std::function<void()>,
                                      std::function<void()> report) -> ShellContent {
            reportAction = std::move(report);
            return std::make_shared<int>(0);
        };
        return port;
    }
};

TEST(HomeViewSettings, ClosedPendingAndShownRequests) {
    SettingsFixture f;
    HomeView view(f.port());
    const auto& settings = view.settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->generation(), 0);

    // Closed: a new generation, presented, and the window made at attempt 0.
    view.setShowsSettings(true);
    EXPECT_EQ(settings->generation(), 1);
    EXPECT_TRUE(settings->isPresented());
    ASSERT_EQ(f.app->settingsWindows.size(), 1U);
    EXPECT_EQ(f.app->settingsWindows[0]->parentWindow(), f.main);
    const auto fronted = f.app->settingsWindows[0]->log.size();

    // Shown: brought to the front again, no second window.
    view.setShowsSettings(true);
    EXPECT_EQ(f.app->settingsWindows.size(), 1U);
    EXPECT_EQ(settings->generation(), 1);
    EXPECT_GT(f.app->settingsWindows[0]->log.size(), fronted);

    // False closes and advances the generation; again while closed, it still advances.
    view.setShowsSettings(false);
    EXPECT_FALSE(settings->isPresented());
    EXPECT_TRUE(f.app->settingsWindows[0]->closed);
    EXPECT_EQ(settings->generation(), 2);
    view.setShowsSettings(false);
    EXPECT_EQ(settings->generation(), 3);
    EXPECT_FALSE(settings->isPresented());
}

TEST(HomeViewSettings, PendingRequestDoesNothingAndOnlyTheMainWindowOwns) {
    SettingsFixture f;
    f.main->title_ = "Zorvalis Splash"; // no window titled exactly "Zorvalis" yet
    HomeView view(f.port());
    view.setShowsSettings(true);
    EXPECT_TRUE(view.settingsPresented());
    EXPECT_TRUE(f.app->settingsWindows.empty());
    const auto generation = view.settingsWindow()->generation();
    view.setShowsSettings(true); // pending: nothing
    EXPECT_EQ(view.settingsWindow()->generation(), generation);

    // The main window turns up before the retries run out.
    auto owner = f.app->addWindow("Zorvalis");
    owner->visible = true;
    f.app->queue.advance(0.05);
    ASSERT_EQ(f.app->settingsWindows.size(), 1U);
    EXPECT_EQ(f.app->settingsWindows[0]->parentWindow(), owner);
}

TEST(HomeViewSettings, ButtonRefreshesTrustedDevicesAndLaunchAtLoginThenOpens) {
    struct Case {
        const char* name;
        bool hasService;
        bool listThrows;
        std::vector<std::string> calls;
        std::size_t devices;
    };
    const std::vector<Case> cases{
        {"service", true, false, {"list", "set:1", "launchAtLogin"}, 1},
        {"no service", false, false, {"set:0", "launchAtLogin"}, 0},
        {"the list throws", true, true, {"list", "set:0", "launchAtLogin"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.hasService = c.hasService;
        f.listThrows = c.listThrows;
        HomeView view(f.port());
        view.perform({HomeAction::Kind::openSettings, {}, {}}, {});
        EXPECT_EQ(f.calls, c.calls);
        EXPECT_EQ(f.published.size(), c.devices);
        EXPECT_TRUE(view.settingsPresented());
        EXPECT_EQ(f.app->settingsWindows.size(), 1U);
    }
}

TEST(HomeViewSettings, ButtonActionIgnoredWhileSettingsAreUnavailable) {
    SettingsFixture f;
    HomeView view(f.port());
    HomeView::Inputs inputs;
    inputs.workspaceStatus = Status::incoming;
    view.perform({HomeAction::Kind::openSettings, {}, {}}, inputs);
    EXPECT_TRUE(f.calls.empty());
    EXPECT_FALSE(view.settingsPresented());
}

TEST(HomeViewSettings, ReportClosesFirstThenOpensAtTheNextTurn) {
    SettingsFixture f;
    HomeView view(f.port());
    view.setShowsSettings(true);
    ASSERT_TRUE(f.reportAction);
    f.reportAction();
    EXPECT_FALSE(view.settingsPresented());
    EXPECT_TRUE(f.calls.empty()); // not yet
    f.app->queue.runUntilIdle();
    EXPECT_EQ(f.calls, (std::vector<std::string>{"report"}));
}

TEST(HomeViewSettings, ReportSkipsWhatIsGone) {
    // The controller gone: the report still opens.
    auto queue = std::make_shared<platform::ManualSerialExecutor>();
    int opened = 0;
    auto action = HomeView::betaReportAction({}, queue, [&opened] { ++opened; });
    action();
    queue->runUntilIdle();
    EXPECT_EQ(opened, 1);

    // The model gone: its port does nothing, and nothing else runs.
    auto model = std::make_shared<int>(0);
    auto weakOpen = [weak = std::weak_ptr<int>(model), &opened] {
        if (weak.lock()) {
            ++opened;
        }
    };
    auto later = HomeView::betaReportAction({}, queue, weakOpen);
    later();
    model.reset();
    queue->runUntilIdle();
    EXPECT_EQ(opened, 1);
}

// ---- Heading, icon and pill ----

TEST(HomeViewHeading, ScalesAndTheEyebrowInCapitalsWithoutLocale) {
    using Scale = HomeView::CommercialHeadingScale;
    const auto compact = HomeView::commercialHeading("Nearby computers", "T", "S", Scale::compact);
    EXPECT_EQ(compact.eyebrow, "NEARBY COMPUTERS");
    EXPECT_EQ(compact.titleSize, 22);
    EXPECT_TRUE(compact.titleBold);
    EXPECT_TRUE(compact.titleRounded);
    EXPECT_EQ(compact.summaryMaximumWidth, 620);
    // The root locale's mapping: "i" stays "I" and "ß" becomes "SS" in every language.
    EXPECT_EQ(HomeView::commercialHeading("istanbul straße", "", "", Scale::regular).eyebrow,
              "ISTANBUL STRASSE");
    const auto regular = HomeView::commercialHeading(std::nullopt, "T", "S", Scale::regular);
    EXPECT_FALSE(regular.eyebrow);
    EXPECT_EQ(regular.titleSize, 28);
    EXPECT_FALSE(regular.titleBold);
    EXPECT_FALSE(regular.summaryMaximumWidth);

    EXPECT_EQ(HomeView::computerIcon("pc", 46), (HomeComputerIcon{"pc", 46, 23, 8}));
}

TEST(HomeViewHeading, PillToneTable) {
    using Tone = StatusPillTone;
    struct Case {
        const char* name;
        StatusPillPresentation::Input input;
        bool reduceMotion;
        Tone tone;
        std::string toneColor;
        std::string background;
        double opacity;
        std::string text;
        bool breathes;
    };
    StatusPillPresentation::Input idle;
    idle.isDiscoverable = true;
    StatusPillPresentation::Input issue;
    issue.hasIdleIssue = true;
    StatusPillPresentation::Input waiting;
    waiting.qrPresenter = StatusPillQRPresenter::waiting;
    waiting.isDiscoverable = true;
    std::vector<Case> cases{
        {"waiting", waiting, false, Tone::waiting, "accent", "accentSoft", 1, "accentDeep", true},
        {"waiting, reduce motion", waiting, true, Tone::waiting, "accent", "accentSoft", 1, "accentDeep", false},
        {"attention", issue, false, Tone::attention, "attention", "attention", 0.12, "primary", false},
    };
    // The idle tones follow the shared rule; their colours follow the tone.
    const auto idleTone = StatusPillPresentation::tone(idle);
    cases.push_back({"idle", idle, false, idleTone, idleTone == Tone::accent ? "accent" : "muted",
                     idleTone == Tone::accent ? "accent" : "muted", 0.12, "primary", false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pill = HomeView::titlebarStatusPill(c.input, "Title", c.reduceMotion);
        EXPECT_EQ(pill.tone, c.tone);
        EXPECT_EQ(pill.toneColor, c.toneColor);
        EXPECT_EQ(pill.background, c.background);
        EXPECT_EQ(pill.backgroundOpacity, c.opacity);
        EXPECT_EQ(pill.textColor, c.text);
        EXPECT_EQ(pill.dotBreathes, c.breathes);
        EXPECT_EQ(pill.title, "Title");
    }
}

TEST(HomeViewHeading, SettingsAvailableOverEveryStatusAndNone) {
    HomeView view;
    HomeView::Inputs inputs;
    EXPECT_TRUE(view.settingsAvailable(inputs));
    for (const auto status : DesktopWorkspaceStatuses::allCases) {
        SCOPED_TRACE(std::string(toString(status)));
        inputs.workspaceStatus = status;
        EXPECT_EQ(view.settingsAvailable(inputs), status == Status::idle || status == Status::active);
    }
}

TEST(HomeViewHeading, StatusTitleFollowsTheSharedKey) {
    HomeView view;
    HomeView::Inputs inputs;
    inputs.serviceAvailability = ServiceAvailability::starting;
    EXPECT_EQ(view.statusTitle(inputs), "In progress");
    inputs.serviceAvailability = ServiceAvailability::discoverable;
    EXPECT_EQ(view.statusTitle(inputs), "Not connected");
    inputs.isSearching = true;
    EXPECT_EQ(view.statusTitle(inputs), "Searching");
    inputs.notice = "Something";
    EXPECT_TRUE(view.statusPillInput(inputs).hasIdleIssue);
    inputs.workspaceStatus = Status::incoming;
    EXPECT_EQ(view.statusTitle(inputs), "Connection request");
    // An outcome names itself, whatever else holds.
    inputs.requestOutcomeStatusTitle = "Request declined";
    EXPECT_EQ(view.statusTitle(inputs), "Request declined");
    EXPECT_FALSE(view.statusPillInput(inputs).hasPendingAttention);
}

} // namespace
} // namespace home_view_root_tests
} // namespace quandrel

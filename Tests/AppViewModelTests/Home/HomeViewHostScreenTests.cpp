#include "Platform/Text/DecimalText.hpp"
#include "App/Presentation/Home/HostScreenPresentation.hpp"
#include "App/Presentation/Home/ScreenPhasePresentation.hpp"
#include "App/Presentation/Kit/GeneratedWorkspaceIcons.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"
#include "TestSupport/TestSupport.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quandrel {
namespace home_view_host_screen_tests {
namespace {

using Phase = ScreenPhase;
using Mode = ScreenMode;
using Role = DesktopWorkspaceRole;
using Placement = ScreenRelativePlacement;
using Action = HostScreenAction;
using Inputs = HomeView::WorkspaceInputs;
using Label = HostScreenPresentation::LivenessLabel;
namespace Presentation = HostScreenPresentation;

DesktopWorkspaceSnapshot hostWorkspace(Role role = Role::host) {
    DesktopWorkspaceSnapshot s;
    s.status = DesktopWorkspaceStatus::active;
    s.localRole = role;
    s.peer = WorkspacePeer("peer-1", "iPad", WorkspacePlatform::iPadOS);
    return s;
}

ScreenPreferences preferences(Mode mode, std::int64_t width = 1920, std::int64_t height = 1080) {
    if (mode == Mode::mirror) {
        return ScreenPreferences(mode, std::nullopt, 60);
    }
    return ScreenPreferences(mode, ScreenResolution{width, height}, 60);
}

ScreenSnapshot screen(Phase phase, Mode mode = Mode::mirror) {
    ScreenSnapshot s;
    s.phase = phase;
    s.preferences = preferences(mode);
    return s;
}

ScreenOfferFrame offer(std::string mode, std::optional<Placement> placement = std::nullopt,
                                 std::string id = "op-1") {
    ScreenOfferFrame o;
    o.screenOperationID = std::move(id);
    o.mode = std::move(mode);
    o.placement = placement;
    return o;
}

// A host with a service that can start, the given screen state, nothing else.
Inputs host(std::optional<ScreenSnapshot> screenSnapshot = std::nullopt) {
    Inputs in;
    in.workspaceSnapshot = hostWorkspace();
    in.hasWorkspaceService = true;
    in.canStartHostScreen = true;
    in.availableScreenModes = {Mode::mirror, Mode::extend};
    in.screenSnapshot = std::move(screenSnapshot);
    if (in.screenSnapshot) {
        in.screenModeBinding = in.screenSnapshot->preferences.mode();
        if (const auto& size = in.screenSnapshot->preferences.resolution()) {
            in.screenResolutionBinding = *size;
        }
    }
    return in;
}

ShareLivenessDecision updating(double fps) {
    ShareLivenessDecision d;
    d.state = ShareLivenessState::updating;
    d.observation = ShareLivenessObservation{10, 1.0, fps};
    return d;
}

ShareLivenessDecision stalled(double seconds) {
    ShareLivenessDecision d;
    d.state = ShareLivenessState::stalled;
    d.observation = ShareLivenessObservation{10, 1.0, 0};
    d.timeSinceLastAdvance = seconds;
    return d;
}

// A stall after a share that had a rate.
ShareLivenessDecision stalledAt(double seconds, double fps) {
    auto d = stalled(seconds);
    d.observation->effectivePacketFPS = fps;
    return d;
}

std::vector<std::string> identifiers(const std::vector<HostScreenButton>& buttons) {
    std::vector<std::string> out;
    for (const auto& b : buttons) {
        out.push_back(b.identifier);
    }
    return out;
}

// Sets ICU's default locale for one test and puts the earlier one back.
class DefaultLocale {
public:
    explicit DefaultLocale(const char* name) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    icu::Locale saved_;
};

// ---- Host page and receive card ----

TEST(HostWorkspacePage, TheReceiveCardContinuesOnlyForAScreenArrivingAsTheCamera) {
    struct Row {
        CameraPhase phase;
        CameraSourceKind kind;
        bool continues;
    };
    const Row rows[] = {
        {CameraPhase::active, CameraSourceKind::screen, true},
        {CameraPhase::requested, CameraSourceKind::screen, true},
        {CameraPhase::active, CameraSourceKind::camera, false},
        // An idle camera that kept the kind of an earlier stream.
        {CameraPhase::idle, CameraSourceKind::screen, false},
    };
    HomeView view;
    for (const auto& row : rows) {
        auto in = host();
        in.cameraSnapshot.phase = row.phase;
        in.cameraSnapshot.sourceKind = row.kind;
        EXPECT_EQ(HomeView::cameraStreamIsScreen(in), row.phase != CameraPhase::idle &&
                                                                    row.kind == CameraSourceKind::screen);
        const auto card = view.hostReceiveCard(in);
        EXPECT_EQ(card.showsActions, row.continues) << int(row.phase);
        EXPECT_EQ(card.actions.has_value(), row.continues);
        if (row.continues) {
            EXPECT_EQ(card.status, view.camera().cameraIntentContinuationTitle(in));
            EXPECT_EQ(card.statusDetail, view.camera().cameraIntentContinuationDetail(in));
        } else {
            EXPECT_EQ(card.status, "Waiting for the other device to share its screen");
            EXPECT_EQ(card.statusDetail, Strings::phoneScreenHint());
        }
        EXPECT_EQ(card.exclusiveNote, Strings::phoneScreenExclusive());
    }

    const auto page = view.hostWorkspaceMain(hostWorkspace(), host());
    EXPECT_EQ(page.title, "Screen sharing");
    EXPECT_EQ(page.icon, "display");
    EXPECT_FALSE(page.fadeOnly);
    auto reduced = host();
    reduced.reduceMotion = true;
    EXPECT_TRUE(view.hostWorkspaceMain(hostWorkspace(), reduced).fadeOnly);
}

TEST(HostWorkspacePage, AttentionAsksOnlyAHostForControlAndPutsTheCameraBeforeFiles) {
    struct Row {
        Role role;
        ControlPhase control;
        FilePhase files;
        CameraPhase camera;
        std::optional<WorkspaceAttention> expected;
    };
    using C = ControlPhase;
    using F = FilePhase;
    const Row rows[] = {
        {Role::client, C::awaitingDecision, F::idle, CameraPhase::idle, std::nullopt},
        {Role::host, C::awaitingDecision, F::offered, CameraPhase::requested, WorkspaceAttention::controlRequest},
        {Role::host, C::available, F::offered, CameraPhase::requested, WorkspaceAttention::cameraRequest},
        {Role::client, C::available, F::offered, CameraPhase::idle, WorkspaceAttention::incomingFiles},
        {Role::host, C::available, F::idle, CameraPhase::idle, std::nullopt},
    };
    for (const auto& row : rows) {
        Inputs in;
        in.featureSnapshot.control.phase = row.control;
        in.featureSnapshot.files.phase = row.files;
        in.cameraSnapshot.phase = row.camera;
        EXPECT_EQ(HomeView::workspaceAttention(hostWorkspace(row.role), in), row.expected)
            << int(row.role) << " " << int(row.control);
    }
}

// ---- Share card ----

TEST(HostShareCard, PhasesAndServiceDecideTheBlocksHintSetupAndButtons) {
    struct Row {
        const char* name;
        Inputs in;
        bool statusBlock;
        HostScreenHint hint;
        bool lockedSummary;
        double setupOpacity;
        bool statusRow;
        std::vector<std::string> buttons;
        std::optional<std::string> progress;
    };
    Inputs noService;
    noService.workspaceSnapshot = hostWorkspace();
    Inputs blocked = host();
    blocked.canStartHostScreen = false;
    blocked.incomingMediaBlocksHostScreen = true;
    auto stoppedWithError = screen(Phase::stopped);
    stoppedWithError.lastError = "socket closed";
    auto startingWithOffer = screen(Phase::starting);
    startingWithOffer.offer = offer("mirror");
    const Row rows[] = {
        {"quiet idle", host(), false, HostScreenHint::none, false, 1.0, false, {"screen.start"}, std::nullopt},
        {"no service", noService, true, HostScreenHint::unavailable, false, 1.0, false, {"screen.start"},
         std::nullopt},
        {"incoming blocks", blocked, true, HostScreenHint::blockedByIncoming, false, 1.0, false, {"screen.start"},
         std::nullopt},
        {"stopped with an error", host(stoppedWithError), true, HostScreenHint::none, false, 1.0, false,
         {"screen.start"}, std::nullopt},
        {"starting before the offer", host(screen(Phase::starting)), true, HostScreenHint::none, false, 0.5, true,
         {}, "Starting"},
        {"starting with the offer", host(startingWithOffer), true, HostScreenHint::none, false, 0.5, true,
         {"screen.start.cancel"}, "Starting"},
        {"active mirror", host(screen(Phase::active)), true, HostScreenHint::none, false, 0.5, false,
         {"screen.stop"}, std::nullopt},
        {"active extend", host(screen(Phase::active, Mode::extend)), true, HostScreenHint::none, true, 1.0, false,
         {"screen.stop", "screen.window-return"}, std::nullopt},
        {"degraded extend", host(screen(Phase::degraded, Mode::extend)), true, HostScreenHint::none, true, 1.0,
         true, {"screen.stop", "screen.window-return"}, std::nullopt},
        {"stopping", host(screen(Phase::stopping)), true, HostScreenHint::none, false, 0.5, true, {},
         "Stopping screen…"},
        {"failed", host(screen(Phase::failed)), true, HostScreenHint::none, false, 1.0, true, {"screen.start"},
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto card = HomeScreenSection::hostShareCard(row.in);
        EXPECT_EQ(card.heading, "Share this computer");
        EXPECT_EQ(card.showsStatusBlock, row.statusBlock);
        EXPECT_EQ(card.hint, row.hint);
        EXPECT_EQ(card.lockedSummary.has_value(), row.lockedSummary);
        EXPECT_EQ(card.modes.empty(), row.lockedSummary);
        EXPECT_EQ(card.setupOpacity, row.setupOpacity);
        EXPECT_EQ(card.setupEnabled, row.setupOpacity == 1.0);
        EXPECT_EQ(card.statusRow.has_value(), row.statusRow);
        EXPECT_EQ(identifiers(card.buttons), row.buttons);
        EXPECT_EQ(card.progressText, row.progress);
    }
}

// A Wayland desktop asks in a dialog of its own which screen to share: the card says
// so before the share starts; X11 asks nothing.
TEST(HostShareCard, TheDetailSaysWhenTheDesktopAsksWhichScreen) {
    Inputs in;
    in.workspaceSnapshot = hostWorkspace();
    testing::ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("XDG_SESSION_TYPE", "x11");
    EXPECT_EQ(HomeScreenSection::hostShareCard(in).detail, "Mirror or extend this computer's screen to the other device.");
    environment.set("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(HomeScreenSection::hostShareCard(in).detail,
              "Mirror or extend this computer's screen to the other device. When you start, your desktop asks which "
              "screen to share, unless it remembers your choice.");
}

// A Wayland desktop lets no program move another's windows: Extend offers no window
// return there, and the card says why once where the button would be.
TEST(HostShareCard, OnWaylandExtendOffersNoWindowReturnAndSaysWhy) {
    testing::ScopedEnvironment environment;
    environment.set("WAYLAND_DISPLAY", nullptr);
    environment.set("XDG_SESSION_TYPE", "x11");
    auto x11 = HomeScreenSection::hostShareCard(host(screen(Phase::active, Mode::extend)));
    EXPECT_EQ(identifiers(x11.buttons), (std::vector<std::string>{"screen.stop", "screen.window-return"}));
    EXPECT_EQ(x11.windowReturnNote, "");
    environment.set("XDG_SESSION_TYPE", "wayland");
    for (const auto phase : {Phase::active, Phase::degraded}) {
        const auto card = HomeScreenSection::hostShareCard(host(screen(phase, Mode::extend)));
        EXPECT_EQ(identifiers(card.buttons), std::vector<std::string>{"screen.stop"});
        EXPECT_EQ(card.windowReturnNote,
                  "Windows can't be moved back from here: this desktop doesn't let one app move another app's "
                  "windows. When you stop sharing, the desktop moves them to the main display.");
    }
    // Mirror has no window return anywhere, so nothing needs saying.
    EXPECT_EQ(HomeScreenSection::hostShareCard(host(screen(Phase::active))).windowReturnNote, "");
}

// A no in the desktop's dialog is headed as the user's choice; a desktop without the
// screen cast portal names that cause and what to install.
TEST(HostShareCard, AFailedStartIsHeadedAndExplainedByItsCause) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"The screen share was refused in the desktop's dialog.", "You chose not to share",
         "Screen sharing didn't start because you chose not to share in the desktop's dialog. Start it again to "
         "choose a screen."},
        {"The desktop offers no screen cast portal on the session bus (xdg-desktop-portal with its desktop's "
         "backend).",
         "Screen share failed",
         "Screen sharing couldn't start: the desktop offers no screen cast portal. Install and start "
         "xdg-desktop-portal and xdg-desktop-portal-gnome, then try again."},
    };
    for (const auto& [error, title, detail] : cases) {
        auto failed = screen(Phase::failed);
        failed.lastError = error;
        const auto card = HomeScreenSection::hostShareCard(host(failed));
        EXPECT_EQ(card.statusTitle, title);
        EXPECT_EQ(card.statusDetail, detail);
    }
}

TEST(HostShareCard, WithoutAServiceOnlyMirrorIsOfferedAndStartIsDisabled) {
    Inputs in;
    in.workspaceSnapshot = hostWorkspace();
    in.availableScreenModes = {Mode::mirror, Mode::extend}; // not read without a service
    const auto card = HomeScreenSection::hostShareCard(in);
    ASSERT_EQ(card.modes.size(), 1u);
    EXPECT_EQ(card.modes[0].title, "Mirror main display");
    EXPECT_EQ(card.modes[0].identifier, "screen.mode.mirror");
    EXPECT_TRUE(card.modes[0].selected);
    EXPECT_EQ(card.hintText, Strings::screenUnavailable());
    ASSERT_EQ(card.buttons.size(), 1u);
    EXPECT_FALSE(card.buttons[0].enabled);

    // The incoming media text replaces the warning, and Start stays disabled.
    auto blocked = host();
    blocked.canStartHostScreen = false;
    blocked.incomingMediaBlocksHostScreen = true;
    const auto blockedCard = HomeScreenSection::hostShareCard(blocked);
    EXPECT_EQ(blockedCard.hintText, Strings::phoneScreenBlocksShare());
    EXPECT_FALSE(blockedCard.buttons[0].enabled);
    // The choice follows the binding, in the service's order.
    auto extend = host();
    extend.screenModeBinding = Mode::extend;
    const auto choices = HomeScreenSection::hostScreenSetupControls(extend);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[1].title, "Extended display");
    EXPECT_EQ(choices[1].identifier, "screen.mode.extend");
    EXPECT_FALSE(choices[0].selected);
    EXPECT_TRUE(choices[1].selected);
}

// Only Mirror offered: the card says why when the desktop cannot add a display, and says
// nothing when Extend is switched off or while the choices are locked by a share.
TEST(HostShareCard, TheNoteUnderTheChoicesNamesADesktopThatCannotAddADisplay) {
    using Support = ExtendSupport;
    const std::string desktop = "This desktop can't add a display, so only Mirror is offered.";
    struct Row {
        const char* name;
        Support support;
        std::optional<ScreenSnapshot> screen;
        bool hasService;
        std::string note;
    };
    const Row rows[] = {
        {"the desktop cannot add one", Support::desktopCannotAddDisplay, std::nullopt, true, desktop},
        {"after a failed share", Support::desktopCannotAddDisplay, screen(Phase::failed), true, desktop},
        {"Extend switched off", Support::switchedOff, std::nullopt, true, ""},
        {"Extend offered", Support::available, std::nullopt, true, ""},
        {"while Mirror runs", Support::desktopCannotAddDisplay, screen(Phase::active), true, ""},
        {"no service", Support::desktopCannotAddDisplay, std::nullopt, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto in = host(row.screen);
        in.hasWorkspaceService = row.hasService;
        in.availableScreenModes = row.support == Support::available ? std::vector{Mode::mirror, Mode::extend}
                                                                    : std::vector{Mode::mirror};
        in.extendSupport = row.support;
        EXPECT_EQ(HomeScreenSection::hostShareCard(in).modesNote, row.note);
    }
}

TEST(HostShareCard, LockedExtendShowsTheModeAndSizeChips) {
    auto snapshot = screen(Phase::starting, Mode::extend);
    snapshot.preferences = preferences(Mode::extend, 1280, 720);
    const auto card = HomeScreenSection::hostShareCard(host(snapshot));
    ASSERT_TRUE(card.lockedSummary);
    EXPECT_EQ(*card.lockedSummary, (std::vector<std::string>{"Extended display", "1280 × 720"}));
}

TEST(HostShareCard, TheLivenessLineShowsUnlessAnActiveShareKeepsMoving) {
    auto active = host(screen(Phase::active, Mode::extend));
    active.shareLiveness = updating(59.94);
    EXPECT_EQ(HomeScreenSection::livenessLabel(active), (Label{"59.9 FPS · 1920×1080", false}));
    EXPECT_FALSE(HomeScreenSection::hostShareCard(active).livenessLine);
    active.shareLiveness = stalled(4);
    EXPECT_EQ(HomeScreenSection::hostShareCard(active).livenessLine,
              (Label{"Screen may have stopped updating (4 seconds ago)", true}));
    auto degraded = host(screen(Phase::degraded, Mode::extend));
    degraded.shareLiveness = updating(30);
    EXPECT_EQ(HomeScreenSection::hostShareCard(degraded).livenessLine, (Label{"30.0 FPS · 1920×1080", false}));
}

// A share that goes on while its viewer's stream is gone says nobody watches, as a stall.
TEST(HostShareCard, AShareWhoseViewerLeftSaysSoInsteadOfItsRate) {
    const Label gone{"The other device stopped viewing this screen. Sharing goes on, so it can reopen the screen.",
                     true};
    for (const Phase phase : {Phase::starting, Phase::active, Phase::degraded}) {
        auto left = host(screen(phase, Mode::extend));
        left.screenSnapshot->viewerDisconnected = true;
        left.shareLiveness = updating(59.94);
        EXPECT_EQ(HomeScreenSection::livenessLabel(left), gone);
        // A stall says nothing else while nobody watches.
        left.shareLiveness = stalled(4);
        EXPECT_EQ(HomeScreenSection::hostShareCard(left).livenessLine, gone);
    }
    auto stopping = screen(Phase::stopping, Mode::extend);
    stopping.viewerDisconnected = true;
    EXPECT_FALSE(Presentation::livenessLabel(ShareLivenessDecision::hidden(), stopping));
}

// The status pill tells one phase: what the picture does, not only the share.
TEST(ScreenPillPhase, FollowsThePictureOnEachSide) {
    using Viewer = ViewerPhase;
    struct Row {
        Role role;
        std::optional<Phase> screenPhase;
        bool viewerGone;
        std::optional<Viewer> viewer;
        Phase expected;
        const char* detail; // the client page's line, for client rows
    };
    const char* showing = "The screen is being shared.";
    const char* waiting = "Waiting for the other device to share its screen.";
    const std::vector<Row> rows{
        {Role::host, std::nullopt, false, std::nullopt, Phase::stopped, nullptr},
        {Role::host, Phase::active, false, std::nullopt, Phase::active, nullptr},
        {Role::host, Phase::active, true, std::nullopt, Phase::degraded, nullptr},
        {Role::host, Phase::stopping, true, std::nullopt, Phase::stopping, nullptr},
        {Role::client, Phase::active, false, Viewer::rendering, Phase::active, showing},
        {Role::client, Phase::active, false, Viewer::failed, Phase::failed, ""},
        {Role::client, Phase::active, false, Viewer::connecting, Phase::starting, ""},
        {Role::client, Phase::active, false, Viewer::waitingForFirstFrame, Phase::starting, ""},
        {Role::client, Phase::active, false, Viewer::available, Phase::starting, ""},
        {Role::client, Phase::starting, false, Viewer::failed, Phase::starting, ""},
        {Role::client, Phase::stopped, false, Viewer::unavailable, Phase::stopped, waiting},
        {Role::client, Phase::active, false, std::nullopt, Phase::active, waiting},
    };
    for (const auto& row : rows) {
        std::optional<ScreenSnapshot> screenSnapshot;
        if (row.screenPhase) {
            screenSnapshot = screen(*row.screenPhase);
            screenSnapshot->viewerDisconnected = row.viewerGone;
        }
        std::optional<ViewerSnapshot> viewer;
        if (row.viewer) {
            viewer = ViewerSnapshot{};
            viewer->phase = *row.viewer;
        }
        SCOPED_TRACE(std::to_string(&row - rows.data()));
        EXPECT_EQ(ScreenPhasePresentation::pillPhase(row.role, screenSnapshot, viewer), row.expected);
        if (row.detail) {
            EXPECT_EQ(ScreenPhasePresentation::clientPageDetail(viewer, row.viewer == Viewer::rendering),
                      row.detail);
        }
    }
}

TEST(HostShareCard, StatusRowFollowsTheLabelAndTheLock) {
    struct Row {
        std::optional<Label> label;
        bool locked;
        const char* badge;
        const char* detail;
        const char* badgeInk;
        const char* badgeFill;
        const char* detailInk;
    };
    const std::string decided = Strings::sharingSettingsDecided();
    const std::string open = Strings::sharingSettingsOpen();
    const Label live{"59.9 FPS · 1920×1080", false};
    const Label stuck{"Screen may have stopped updating (3 seconds ago)", true};
    const Row rows[] = {
        {stuck, true, "Attention", "Screen may have stopped updating (3 seconds ago)", "attention",
         "attentionSoft", "attention"},
        {live, true, "Updating", "59.9 FPS · 1920×1080", "accent", "accentSoft", "secondary"},
        {std::nullopt, true, "Updating", decided.c_str(), "accent", "accentSoft", "secondary"},
        {stuck, false, "Not started", open.c_str(), "attention", "attentionSoft", "attention"},
        {live, false, "Not started", open.c_str(), "secondary", "soft", "secondary"},
        {std::nullopt, false, "Not started", open.c_str(), "secondary", "soft", "secondary"},
    };
    for (const auto& row : rows) {
        const auto r = Presentation::statusRow(row.label, row.locked);
        EXPECT_EQ(r, (Presentation::StatusRow{row.badge, row.detail, row.badgeInk, row.badgeFill, row.detailInk}))
            << (row.label ? row.label->text : "none") << " locked " << row.locked;
    }
    // A failed share after a stall: attention colours while the decision still says so.
    auto failed = host(screen(Phase::failed, Mode::extend));
    failed.shareLiveness = stalled(5);
    EXPECT_EQ(HomeScreenSection::hostScreenStatusRow(failed)->badgeInk, "attention");
    failed.shareLiveness = ShareLivenessDecision::hidden();
    EXPECT_EQ(HomeScreenSection::hostScreenStatusRow(failed)->badgeInk, "secondary");
}

TEST(HostShareCard, ArrangementAndGuidanceOnlyForALockedExtendShareWithItsOffer) {
    auto active = screen(Phase::active, Mode::extend);
    active.offer = offer("extend", Placement::right);
    auto card = HomeScreenSection::hostShareCard(host(active));
    ASSERT_TRUE(card.arrangement);
    ASSERT_TRUE(card.arrangement->picture);
    ASSERT_TRUE(card.guidance);
    EXPECT_EQ(card.guidance->button.identifier, "screen.arrangement.open");

    active.offer->placement.reset();
    EXPECT_FALSE(HomeScreenSection::hostShareCard(host(active)).arrangement);
    // An offer that says mirror wins over the Extend preference.
    active.offer = offer("mirror", Placement::right);
    card = HomeScreenSection::hostShareCard(host(active));
    EXPECT_FALSE(card.arrangement);
    EXPECT_FALSE(card.guidance);
    // Starting: the arrangement already, the guidance not yet.
    auto starting = screen(Phase::starting, Mode::extend);
    starting.offer = offer("extend", Placement::left);
    card = HomeScreenSection::hostShareCard(host(starting));
    EXPECT_TRUE(card.arrangement);
    EXPECT_FALSE(card.guidance);
}

// ---- Actions ----

struct PortLog : AppScreenOperations {
    std::vector<std::string> calls;
    std::optional<ScreenOfferFrame> cancelled;
    WindowReturnPhase previewPhase = WindowReturnPhase::confirming;

    void startScreenShare() override { calls.push_back("start"); }
    void stopScreenShare() override { calls.push_back("stop"); }
    void cancelScreenStart(const ScreenOfferFrame& o) override {
        calls.push_back("cancel");
        cancelled = o;
    }
    void previewWindowReturn() override { calls.push_back("preview"); }
    WindowReturnPhase windowReturnPhase() const override { return previewPhase; }
    void openDisplayArrangementSettings() override { calls.push_back("settings"); }
    void setScreenMode(Mode mode) override { calls.push_back("mode " + std::string(toString(mode))); }
};

// The room holds the log through a handle that owns nothing.
std::shared_ptr<AppScreenOperations> recordingPort(PortLog& log) {
    return std::shared_ptr<AppScreenOperations>(std::shared_ptr<void>(), &log);
}

// The host page as the bridge keeps it, with the share card as built.
HostWorkspacePage pageWith(HostShareCard card) {
    HostWorkspacePage page;
    page.share = std::move(card);
    return page;
}

TEST(HostShareCard, CancelStopsOnlyTheOfferThatWasOnScreen) {
    PortLog log;
    HomeView view;
    view.screen().setOperations(recordingPort(log));
    auto starting = screen(Phase::starting);
    starting.offer = offer("mirror", std::nullopt, "op-shown");
    const auto built = pageWith(HomeScreenSection::hostShareCard(host(starting)));
    EXPECT_TRUE(view.pressHostPage("screen", "cancel", built));
    ASSERT_TRUE(log.cancelled);
    EXPECT_EQ(log.cancelled->screenOperationID, "op-shown");
    // Buttons the card did not show do nothing: no Stop while starting, no disabled Start.
    view.pressHostPage("screen", "stop", built);
    Inputs noService;
    noService.workspaceSnapshot = hostWorkspace();
    view.pressHostPage("screen", "start", pageWith(HomeScreenSection::hostShareCard(noService)));
    view.pressHostPage("screen", "openDisplaySettings", built);
    // A word the card does not know, or another feature's press, is not taken.
    EXPECT_FALSE(view.pressHostPage("screen", "share", built));
    EXPECT_FALSE(view.pressHostPage("camera", "cancel", built));
    EXPECT_EQ(log.calls, std::vector<std::string>{"cancel"});
}

TEST(HostShareCard, WindowReturnOpensTheConfirmationOnlyWhenThePreviewEndsConfirming) {
    PortLog log;
    HomeView view;
    view.screen().setOperations(recordingPort(log));
    const auto built = pageWith(HomeScreenSection::hostShareCard(host(screen(Phase::active, Mode::extend))));
    view.pressHostPage("screen", "windowReturn", built);
    EXPECT_TRUE(view.showsWindowReturnConfirmation());
    log.previewPhase = WindowReturnPhase::failed; // a refused preview
    view.pressHostPage("screen", "windowReturn", built);
    EXPECT_FALSE(view.showsWindowReturnConfirmation());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"preview", "preview"}));
}

TEST(HostShareCard, ModeChoicesWriteTheBindingOnlyWhileTheSetupIsEnabled) {
    PortLog log;
    HomeView view;
    view.screen().setOperations(recordingPort(log));
    view.pressHostPage("screen", "mode:extend", pageWith(HomeScreenSection::hostShareCard(host())));
    view.pressHostPage("screen", "mode:extend",
                       pageWith(HomeScreenSection::hostShareCard(host(screen(Phase::active)))));
    Inputs noService;
    noService.workspaceSnapshot = hostWorkspace();
    // Only mirror listed.
    view.pressHostPage("screen", "mode:extend", pageWith(HomeScreenSection::hostShareCard(noService)));
    EXPECT_FALSE(
        view.pressHostPage("screen", "mode:sideways", pageWith(HomeScreenSection::hostShareCard(host()))));
    EXPECT_EQ(log.calls, std::vector<std::string>{"mode extend"});
}

// ---- Liveness label ----

TEST(HostScreenLiveness, LabelByDecisionSizeAndRate) {
    const auto extend = std::optional(screen(Phase::active, Mode::extend));
    const auto mirror = std::optional(screen(Phase::active, Mode::mirror));
    struct Row {
        ShareLivenessDecision decision;
        std::optional<ScreenSnapshot> screen;
        std::optional<Label> expected;
    };
    ShareLivenessDecision noObservation;
    noObservation.state = ShareLivenessState::updating;
    const Row rows[] = {
        {ShareLivenessDecision::hidden(), extend, std::nullopt},
        {updating(59.94), extend, Label{"59.9 FPS · 1920×1080", false}},
        {updating(60), extend, Label{"60.0 FPS · 1920×1080", false}},
        {updating(0), extend, std::nullopt},
        {noObservation, extend, std::nullopt},
        {updating(60), mirror, std::nullopt},
        {updating(60), std::nullopt, std::nullopt},
        {stalled(2.5), extend, Label{"Screen may have stopped updating (3 seconds ago)", true}},
        {stalled(2.4), mirror, Label{"Screen may have stopped updating (2 seconds ago)", true}},
        // A stall is reported without a size, mirror included, whatever rate it had.
        {stalledAt(7, 30), mirror, Label{"Screen may have stopped updating (7 seconds ago)", true}},
        // An infinite rate is no measurement.
        {updating(std::numeric_limits<double>::infinity()), extend, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Presentation::livenessLabel(row.decision, row.screen, "en_US"), row.expected)
            << int(row.decision.state) << " " << row.decision.effectivePacketFPS();
    }
}

TEST(HostScreenLiveness, TheRateFollowsTheUsersLocaleAndSecondsSaturate) {
    // The translation table is chosen once per process: choose it before the locale moves.
    EXPECT_EQ(Presentation::livenessLabel(updating(59.94), screen(Phase::active, Mode::extend))->text,
              "59.9 FPS · 1920×1080");
    {
        const DefaultLocale german("de_DE");
        EXPECT_EQ(Presentation::livenessLabel(updating(59.94), screen(Phase::active, Mode::extend))->text,
                  "59,9 FPS · 1920×1080");
    }
    // A named locale wins over the default one.
    EXPECT_EQ(Presentation::livenessLabel(updating(59.94), screen(Phase::active, Mode::extend), "de_DE")->text,
              "59,9 FPS · 1920×1080");
    EXPECT_EQ(platform::roundedSaturating(2.5), 3);
    EXPECT_EQ(platform::roundedSaturating(2.4), 2);
    EXPECT_EQ(platform::roundedSaturating(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(platform::roundedSaturating(std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(platform::roundedSaturating(std::nan("")), 0);
}

// ---- Arrangement ----

TEST(HostArrangement, ExtendReadsTheOfferFirstThenThePreferences) {
    EXPECT_FALSE(HomeScreenSection::hostScreenUsesExtend(Inputs{}));
    auto extend = host(screen(Phase::stopped, Mode::extend));
    EXPECT_TRUE(HomeScreenSection::hostScreenUsesExtend(extend));
    extend.screenSnapshot->offer = offer("mirror");
    EXPECT_FALSE(HomeScreenSection::hostScreenUsesExtend(extend));
    auto mirror = host(screen(Phase::active, Mode::mirror));
    mirror.screenSnapshot->offer = offer("extend");
    EXPECT_TRUE(HomeScreenSection::hostScreenUsesExtend(mirror));
}

TEST(HostArrangement, ThePictureDrawsTheExtendedDisplayOnItsSide) {
    const std::string main = "Main display";
    const std::string extended = "Extended display";
    struct Row {
        Placement placement;
        bool vertical;
        double spacing;
        std::string first;
        const char* arrow;
        std::string last;
    };
    const Row rows[] = {
        {Placement::left, false, 10, extended, "arrow.left", main},
        {Placement::right, false, 10, main, "arrow.right", extended},
        {Placement::above, true, 6, extended, "arrow.up", main},
        {Placement::below, true, 6, main, "arrow.down", extended},
        {Placement::overlap, false, 10, main, "questionmark", extended},
        {Placement::unknown, false, 10, main, "questionmark", extended},
    };
    for (const auto& row : rows) {
        const auto picture = Presentation::topologyArrangement(row.placement);
        EXPECT_EQ(picture.vertical, row.vertical);
        EXPECT_EQ(picture.spacing, row.spacing);
        EXPECT_EQ(picture.first.title, row.first);
        EXPECT_EQ(picture.arrowSymbol, row.arrow);
        EXPECT_EQ(picture.last.title, row.last);
        EXPECT_EQ(picture.first.tint, row.first == main ? "accent" : "teal");
        EXPECT_TRUE(SymbolGlyphs::drawing(row.arrow, 16, 400)) << row.arrow; // drawn, so its path parses
    }

    auto in = host(screen(Phase::active, Mode::extend));
    auto card = HomeScreenSection::hostScreenArrangement(in);
    EXPECT_EQ(card.title, "Arrangement when sharing started");
    EXPECT_FALSE(card.picture); // no offer yet
    in.screenSnapshot->offer = offer("extend", Placement::above);
    card = HomeScreenSection::hostScreenArrangement(in);
    ASSERT_TRUE(card.picture);
    EXPECT_TRUE(card.picture->vertical);
}

} // namespace
} // namespace home_view_host_screen_tests
} // namespace quandrel

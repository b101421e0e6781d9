#include "Platform/Dispatch/SerialExecutor.hpp"
#include "App/Text/Strings.hpp"
#include "App/ViewModels/Home/HomeView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

namespace quandrel {
namespace home_view_signature_camera_panels_tests {
namespace {

using Phase = SignaturePadPhase;
using Stage = WorkspaceSignatureJourneyStage;
using Mark = StudioPanelMark;
using ActionKind = SignaturePadAction::Kind;
using Inputs = HomeView::WorkspaceInputs;

ScreenSnapshot screen(ScreenPhase phase) {
    ScreenSnapshot s;
    s.phase = phase;
    return s;
}

// An active host whose peer can sign, screen sharing stopped.
Inputs signingHost(Phase phase, bool offer = false) {
    Inputs in;
    DesktopWorkspaceSnapshot w;
    w.status = DesktopWorkspaceStatus::active;
    w.localRole = DesktopWorkspaceRole::host;
    w.peer = WorkspacePeer("peer-1", "Tablet", WorkspacePlatform::iPadOS);
    in.workspaceSnapshot = w;
    in.screenSnapshot = screen(ScreenPhase::stopped);
    in.featureSnapshot.capabilities.canHostSignaturePad = true;
    in.featureSnapshot.signaturePad.phase = phase;
    if (offer) {
        in.featureSnapshot.signaturePad.offer = SignaturePadOfferFrame{};
    }
    return in;
}

std::vector<std::pair<Mark, bool>> looks(const std::vector<TaskPanelRow>& rows) {
    std::vector<std::pair<Mark, bool>> result;
    for (const auto& row : rows) {
        result.emplace_back(row.mark, row.highlighted);
    }
    return result;
}

constexpr std::pair<Mark, bool> done{Mark::done, false};
constexpr std::pair<Mark, bool> current{Mark::current, true};
constexpr std::pair<Mark, bool> pending{Mark::upcoming, false};

// ---- Signature panels ----

TEST(SignatureTaskPanels, EachPhaseGivesItsStageStepsAndDetail) {
    struct Row {
        Phase phase;
        Stage stage;
        std::vector<std::pair<Mark, bool>> steps;
        const std::string* detail; // none: no detail line
    };
    const std::vector<Row> rows = {
        {Phase::unavailable, Stage::waitingForRegionSelection, {current, pending, pending}, nullptr},
        {Phase::selectingRegion, Stage::waitingForRegionSelection, {current, pending, pending}, nullptr},
        {Phase::waitingClientConfirmation,
         Stage::waitingForMobileConfirmation,
         {done, current, pending},
         &Strings::signatureJourneyConfirmDetail()},
        {Phase::ready, Stage::readyToSign, {done, done, current}, &Strings::signatureJourneyReadyDetail()},
        {Phase::signing, Stage::signing, {done, done, current}, &Strings::signatureJourneySigningDetail()},
        {Phase::stopping,
         Stage::stopping,
         {done, done, current},
         &Strings::signatureJourneyStoppingDetail()},
        {Phase::completed,
         Stage::completed,
         {done, done, done},
         &Strings::signatureJourneyCompletedDetail()},
        {Phase::cancelled,
         Stage::cancelled,
         {done, pending, pending},
         &Strings::signatureJourneyCancelledDetail()},
        {Phase::failed,
         Stage::failed,
         {current, pending, pending},
         &Strings::signatureJourneyFailedDetail()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(toString(row.phase)));
        const auto panels = HomeSignaturePadSection::signaturePanels(signingHost(row.phase), true);
        EXPECT_EQ(panels.stage, row.stage);
        ASSERT_EQ(panels.steps.size(), 3u);
        EXPECT_EQ(panels.steps[0].text, "Select the signing area on this computer");
        EXPECT_EQ(panels.steps[2].text, "Sign on the other device");
        EXPECT_EQ(looks(panels.steps), row.steps);
        EXPECT_EQ(panels.detail.has_value(), row.detail != nullptr);
        if (row.detail) {
            EXPECT_EQ(*panels.detail, *row.detail);
        }
        EXPECT_EQ(panels.detailIsAttention, row.phase == Phase::failed);
        // The preparation panel never highlights.
        for (const auto& before : panels.beforeRows) {
            EXPECT_FALSE(before.highlighted);
        }
    }
}

TEST(SignatureTaskPanels, TheStagesNoPhaseReachesKeepTheirRows) {
    using State = SignatureJourneyStepState;
    EXPECT_EQ(TaskPanelSteps::signatureStepStates(Stage::validatingRegion),
              (std::array{State::current, State::pending, State::pending}));
    EXPECT_EQ(TaskPanelSteps::signatureStepStates(Stage::connectingPreview),
              (std::array{State::done, State::pending, State::pending}));
    EXPECT_FALSE(TaskPanelSteps::showsSignatureDetail(Stage::validatingRegion));
    EXPECT_TRUE(TaskPanelSteps::showsSignatureDetail(Stage::connectingPreview));
}

TEST(SignatureTaskPanels, DetailWithoutTheCapabilityIsAlwaysTheConnectedText) {
    for (const auto stage : WorkspaceSignatureJourneyStages::allCases) {
        auto in = signingHost(Phase::ready);
        in.featureSnapshot.capabilities.canHostSignaturePad = false;
        EXPECT_EQ(HomeSignaturePadSection::signatureJourneyDetail(stage, in),
                  "Connected, but the mobile device does not currently support Signature Pad.")
            << toString(stage);
    }
    const auto in = signingHost(Phase::ready);
    const auto detail = [&](Stage stage) {
        return HomeSignaturePadSection::signatureJourneyDetail(stage, in);
    };
    EXPECT_EQ(detail(Stage::waitingForRegionSelection), detail(Stage::validatingRegion));
    EXPECT_EQ(detail(Stage::connectingPreview), detail(Stage::waitingForMobileConfirmation));
    EXPECT_NE(detail(Stage::validatingRegion), detail(Stage::connectingPreview));
    EXPECT_EQ(detail(Stage::validatingRegion),
              "Open the document's drawing or signing tool, then select only the "
              "area that should receive handwriting.");
}

TEST(SignatureTaskPanels, ActionsFollowTheStageThenTheOffer) {
    struct Row {
        const char* name;
        Phase phase;
        bool offer;
        bool canStart;
        ActionKind kind;
        std::string title;
        std::string identifier;
        bool enabled;
        bool progress;
    };
    const std::string start = "Select signing area", another = "Select another area",
                      stop = "End signing session";
    const std::vector<Row> rows = {
        {"stopping with the offer", Phase::stopping, true, false, ActionKind::retryStop, stop,
         "signature-pad.intent.retry-stop", true, true},
        {"stopping without one", Phase::stopping, false, true, ActionKind::retryStop, stop,
         "signature-pad.intent.retry-stop", true, true},
        {"no journey yet", Phase::unavailable, false, true, ActionKind::start, start,
         "signature-pad.intent.start", true, false},
        {"not startable", Phase::unavailable, false, false, ActionKind::start, start,
         "signature-pad.intent.start", false, false},
        {"completed", Phase::completed, false, true, ActionKind::start, another, "signature-pad.intent.start",
         true, false},
        {"cancelled", Phase::cancelled, false, true, ActionKind::start, another, "signature-pad.intent.start",
         true, false},
        {"failed", Phase::failed, false, true, ActionKind::start, another, "signature-pad.intent.start", true,
         false},
        {"offer out", Phase::waitingClientConfirmation, true, false, ActionKind::stop, stop,
         "signature-pad.intent.stop", true, false},
        {"completed, offer not gone yet", Phase::completed, true, false, ActionKind::stop, stop,
         "signature-pad.intent.stop", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto action =
            HomeSignaturePadSection::signaturePanels(signingHost(row.phase, row.offer), row.canStart).action;
        EXPECT_EQ(action,
                  (SignaturePadAction{row.kind, row.title, row.identifier, row.enabled, row.progress}));
    }
}

TEST(SignatureTaskPanels, TheScreenRowShowsWhetherSharingIsOn) {
    struct Row {
        std::optional<ScreenPhase> phase;
        std::string text;
        Mark mark;
    };
    const std::string off = "Screen sharing is stopped", on = "Screen sharing is on: stop it before signing";
    const std::vector<Row> rows = {{std::nullopt, off, Mark::done},
                                   {ScreenPhase::stopped, off, Mark::done},
                                   {ScreenPhase::active, on, Mark::problem},
                                   {ScreenPhase::failed, on, Mark::problem}};
    for (const auto& row : rows) {
        auto in = signingHost(Phase::unavailable);
        in.screenSnapshot = row.phase ? std::optional(screen(*row.phase)) : std::nullopt;
        // The model refuses a start without a screen snapshot or while sharing.
        const auto panels = HomeSignaturePadSection::signaturePanels(in, false);
        ASSERT_EQ(panels.beforeRows.size(), 3u);
        EXPECT_EQ(panels.beforeRows[0].text, row.text);
        EXPECT_EQ(panels.beforeRows[0].mark, row.mark);
        EXPECT_EQ(panels.beforeRows[1].mark, Mark::note);
        EXPECT_FALSE(panels.action.enabled);
    }
}

// ---- Region selection ----

class SelectorPort final : public SignaturePadRegionSelectorPort {
public:
    std::vector<OwnWindow> visibleApplicationWindows() override { return {}; }
    void hideWindow(WindowID) override {}
    void showWindow(WindowID) override {}
    void activateWindow(WindowID) override {}
    bool makePanel(const SignaturePadSelectorScreen& screen,
                   std::shared_ptr<SignaturePadRegionSelectorView> view) override {
        panels.push_back({screen, std::move(view)});
        return true;
    }
    void showPanels() override {}
    void removePanels() override { panels.clear(); }
    std::optional<std::vector<platform::WindowListEntry>> onScreenWindows() override { return windows; }
    std::int32_t ownProcessIdentifier() override { return 100; }

    struct Panel {
        SignaturePadSelectorScreen screen;
        std::shared_ptr<SignaturePadRegionSelectorView> view;
    };
    std::vector<Panel> panels;
    std::vector<platform::WindowListEntry> windows;
};

// The model's signature-pad port: the starts it was asked for, on which queue, and the stops.
struct RecordingSignaturePadOperations final : AppSignaturePadOperations {
    std::shared_ptr<platform::ManualSerialExecutor> queue =
        std::make_shared<platform::ManualSerialExecutor>();
    std::vector<SignaturePadRegionSelection> starts;
    int stops = 0;
    bool canStart = true;
    std::shared_ptr<platform::SerialExecutor> executor() const override { return queue; }
    bool canStartSignaturePad() const override { return canStart; }
    void startSignaturePad(const platform::Rect& region, std::uint32_t displayID,
                           std::optional<std::int32_t> targetProcessIdentifier) override {
        EXPECT_TRUE(queue->isCurrent());
        starts.push_back({region, displayID, targetProcessIdentifier});
    }
    void stopSignaturePad(const std::string& reason,
                          const std::optional<BackgroundExactOwner>& expectedOwner) override {
        EXPECT_EQ(reason, "user_stop");
        EXPECT_FALSE(expectedOwner);
        ++stops;
    }
};

struct SignatureRegionSelection : ::testing::Test {
    std::shared_ptr<SelectorPort> selectorPort = std::make_shared<SelectorPort>();
    std::shared_ptr<RecordingSignaturePadOperations> model =
        std::make_shared<RecordingSignaturePadOperations>();
    std::shared_ptr<platform::ManualSerialExecutor>& executor = model->queue;
    std::vector<SignaturePadRegionSelection>& starts = model->starts;
    int& stops = model->stops;
    HomeView view;

    void SetUp() override {
        view.signaturePad().setRegionSelector(
            std::make_shared<SignaturePadRegionSelector>(selectorPort), [] {
                return std::vector<SignaturePadSelectorScreen>{{11u, {{0, 0}, {1920, 1080}}},
                                                                  {12u, {{1920, 0}, {1280, 1024}}}};
            });
        view.signaturePad().setOperations(model, executor);
    }
    void pressStart() {
        view.signaturePad().perform(ActionKind::start, HomeSignaturePadSection::signaturePanels(
                                                           signingHost(Phase::unavailable), true));
    }
    // Drags on the second monitor's panel from (100, 50) to (400, 250) in its own coordinates.
    void dragOnSecondMonitor() {
        ASSERT_EQ(selectorPort->panels.size(), 2u);
        const auto v = selectorPort->panels[1].view;
        v->press({100, 50});
        v->drag({400, 250});
        v->release();
    }
};

TEST_F(SignatureRegionSelection, StartOpensThePanelOverEveryMonitorAndCancelLeavesTheModelAlone) {
    pressStart();
    ASSERT_EQ(selectorPort->panels.size(), 2u);
    EXPECT_EQ(selectorPort->panels[0].screen.displayID, 11u);
    EXPECT_EQ(selectorPort->panels[1].screen.displayID, 12u);
    selectorPort->panels[0].view->cancel();
    EXPECT_TRUE(selectorPort->panels.empty());
    EXPECT_EQ(executor->runUntilIdle(), 0u);
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(stops, 0);
}

TEST_F(SignatureRegionSelection, ASelectionReachesTheStartOnTheExecutorWithoutAProcessWhenNoneIsUnder) {
    pressStart();
    dragOnSecondMonitor();
    EXPECT_TRUE(starts.empty()); // not from inside the selector's callback
    EXPECT_EQ(executor->runUntilIdle(), 1u);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].rect, (platform::Rect{{2020, 50}, {300, 200}})); // root coordinates
    EXPECT_EQ(starts[0].displayID, 12u);
    EXPECT_EQ(starts[0].targetProcessIdentifier, std::nullopt);
}

TEST_F(SignatureRegionSelection, ASelectionOverAnotherApplicationNamesItsProcess) {
    platform::WindowListEntry editor;
    editor.ownerProcessID = 4242;
    editor.bounds = {{1920, 0}, {1280, 1024}};
    editor.layer = 0;
    editor.alpha = 1.0;
    selectorPort->windows = {editor};
    pressStart();
    dragOnSecondMonitor();
    executor->runUntilIdle();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].targetProcessIdentifier, 4242);
}

TEST_F(SignatureRegionSelection, OnlyTheButtonThePanelShowedActs) {
    // A disabled start opens nothing; a stop pressed on a start panel stops nothing.
    view.signaturePad().perform(
        ActionKind::start, HomeSignaturePadSection::signaturePanels(signingHost(Phase::unavailable), false));
    view.signaturePad().perform(
        ActionKind::stop, HomeSignaturePadSection::signaturePanels(signingHost(Phase::unavailable), true));
    EXPECT_TRUE(selectorPort->panels.empty());
    EXPECT_EQ(stops, 0);
    view.signaturePad().perform(
        ActionKind::stop, HomeSignaturePadSection::signaturePanels(signingHost(Phase::ready, true), false));
    view.signaturePad().perform(
        ActionKind::retryStop, HomeSignaturePadSection::signaturePanels(signingHost(Phase::stopping), false));
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(selectorPort->panels.empty());
}

// A named field of a drawn slot value; nothing when it has none.
HomeSlotValue field(const HomeSlotValue& value, const std::string& name) {
    if (const auto* fields = std::get_if<HomeSlotValue::Fields>(&value.value)) {
        for (const auto& [key, held] : *fields) {
            if (key == name) {
                return held;
            }
        }
    }
    return {};
}

TEST_F(SignatureRegionSelection, TheRegisteredPlaceDrawsWithItsPortsRuleAndPressesOnlyWhatItDrew) {
    static_cast<HomeSignaturePadPlace&>(view).connect(model);
    const auto in = signingHost(Phase::unavailable);
    const auto draw = [&] {
        // Other registered places draw theirs beside it (the camera's).
        const auto drawn = AppFeatureList::workspacePanels(view, in);
        const auto own =
            std::find_if(drawn.begin(), drawn.end(), [](const auto& d) { return d.first == "signature"; });
        EXPECT_NE(own, drawn.end());
        return own == drawn.end() ? HomeNamedValue{} : *own;
    };

    model->canStart = false;
    const auto off = draw();
    EXPECT_EQ(off.first, "signature");
    EXPECT_EQ(field(field(off.second, "action"), "enabled"), HomeSlotValue(false));
    const auto drawnSteps = field(off.second, "steps");
    const auto* steps = std::get_if<HomeSlotValue::List>(&drawnSteps.value);
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->size(), 3u);
    EXPECT_TRUE(AppFeatureList::press(view, "signature", "start", in)); // drawn disabled: nothing opens
    EXPECT_TRUE(selectorPort->panels.empty());

    model->canStart = true; // read again at the next drawing, not at the press
    EXPECT_TRUE(AppFeatureList::press(view, "signature", "start", in));
    EXPECT_TRUE(selectorPort->panels.empty());
    EXPECT_EQ(field(field(draw().second, "action"), "enabled"), HomeSlotValue(true));
    EXPECT_FALSE(AppFeatureList::press(view, "signature", "unknown", in));
    EXPECT_FALSE(AppFeatureList::press(view, "clipboard", "start", in));
    EXPECT_TRUE(selectorPort->panels.empty());
    EXPECT_TRUE(AppFeatureList::press(view, "signature", "start", in));
    EXPECT_EQ(selectorPort->panels.size(), 2u);
    EXPECT_EQ(stops, 0);
}

// ---- Camera panels ----

Inputs cameraHost(CameraPhase phase, CameraSourceKind source = CameraSourceKind::camera) {
    auto in = signingHost(Phase::unavailable);
    in.cameraSnapshot.phase = phase;
    in.cameraSnapshot.sourceKind = source;
    return in;
}

TEST(CameraTaskPanels, TheCurrentStepFollowsThePhaseAndAScreenStreamStaysAtTheStart) {
    struct Row {
        CameraPhase phase;
        CameraSourceKind source;
        int step;
    };
    const auto camera = CameraSourceKind::camera, screenSource = CameraSourceKind::screen;
    const std::vector<Row> rows = {
        {CameraPhase::idle, camera, 0},         {CameraPhase::requested, camera, 1},
        {CameraPhase::starting, camera, 2},     {CameraPhase::active, camera, 2},
        {CameraPhase::paused, camera, 2},       {CameraPhase::stopped, camera, 0},
        {CameraPhase::denied, camera, 0},       {CameraPhase::failed, camera, 0},
        {CameraPhase::active, screenSource, 0}, {CameraPhase::requested, screenSource, 0},
        {CameraPhase::idle, screenSource, 0},
    };
    const std::vector<std::vector<std::pair<Mark, bool>>> byStep = {
        {current, pending, pending}, {done, current, pending}, {done, done, current}};
    HomeView view;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(static_cast<int>(row.phase)) +
                     (row.source == screenSource ? " screen" : ""));
        const auto panels = view.camera().cameraPanels(cameraHost(row.phase, row.source));
        EXPECT_EQ(panels.currentStep, row.step);
        EXPECT_EQ(looks(panels.steps), byStep[static_cast<std::size_t>(row.step)]);
        EXPECT_FALSE(panels.screenRow.highlighted);
    }
}

TEST(CameraTaskPanels, AScreenStreamShowsTheWaitingTextWithoutActions) {
    HomeView view;
    const auto streaming =
        view.camera().cameraPanels(cameraHost(CameraPhase::active, CameraSourceKind::screen));
    EXPECT_EQ(streaming.title, "Phone camera");
    EXPECT_EQ(streaming.detail, Strings::cameraContinuationWaiting());
    EXPECT_FALSE(streaming.actions);

    // Idle is no stream, whatever the source: the continuation's own texts and buttons.
    for (const auto& in : {cameraHost(CameraPhase::idle, CameraSourceKind::screen),
                           cameraHost(CameraPhase::active, CameraSourceKind::camera)}) {
        const auto panels = view.camera().cameraPanels(in);
        EXPECT_EQ(panels.title, view.camera().cameraIntentContinuationTitle(in));
        EXPECT_EQ(panels.detail, view.camera().cameraIntentContinuationDetail(in));
        EXPECT_EQ(panels.actions, HomeCameraSection::cameraIntentContinuationActions(in));
        EXPECT_TRUE(panels.actions);
    }
}

TEST(CameraTaskPanels, SharingTheScreenMarksTheCheckRowOnly) {
    HomeView view;
    auto in = cameraHost(CameraPhase::requested);
    EXPECT_EQ(view.camera().cameraPanels(in).screenRow,
              (TaskPanelRow{"Screen sharing is off", Mark::done, false}));
    in.screenSnapshot = screen(ScreenPhase::active);
    const auto panels = view.camera().cameraPanels(in);
    EXPECT_EQ(panels.screenRow,
              (TaskPanelRow{"Screen sharing is on: stop it to use the camera", Mark::problem, false}));
    EXPECT_EQ(panels.currentStep, 1);
}

// ---- Journey conflict ----

TEST(JourneyConflictSheet, APeerNameThatReordersTextIsShownDefused) {
    HomeView view;
    view.startMobileWaiting(WorkspaceEntryIntent::mobileCamera);
    DesktopWorkspaceSnapshot w;
    w.status = DesktopWorkspaceStatus::active;
    w.localRole = DesktopWorkspaceRole::host;
    w.requestID = "req-1";
    w.journeyHint = WorkspaceEntryIntent::fileTransfer;
    w.peer = WorkspacePeer("peer-1", "Eve\u202Etablet\nsigning", WorkspacePlatform::iPadOS);
    HomeSheetState state;
    state.workspaceSnapshot = w;
    const auto detail = view.journeyConflictSheet(state).detail;
    EXPECT_EQ(detail.find("\u202E"), std::string::npos);
    EXPECT_EQ(detail.find('\n'), std::string::npos);
    EXPECT_NE(detail.find("but \u2068Evetablet signing\u2069 requested file transfer"),
              std::string::npos)
        << detail;
}

} // namespace
} // namespace home_view_signature_camera_panels_tests
} // namespace quandrel

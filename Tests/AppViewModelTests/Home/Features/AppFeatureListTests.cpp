#include "App/ViewModels/Home/HomeView.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quandrel {
namespace app_feature_list_tests {
namespace {

using Inputs = HomeView::WorkspaceInputs;

// A client viewing the peer's live screen, with control offered.
Inputs renderingClient(ControlPhase phase) {
    Inputs in;
    DesktopWorkspaceSnapshot workspace;
    workspace.status = DesktopWorkspaceStatus::active;
    workspace.localRole = DesktopWorkspaceRole::client;
    workspace.peer = WorkspacePeer("peer-1", "iPad", WorkspacePlatform::iPadOS);
    in.workspaceSnapshot = workspace;
    ViewerSnapshot viewer;
    viewer.phase = ViewerPhase::rendering;
    auto buffer = platform::PixelBuffer::make(platform::PixelFormat::bgra, 16, 9);
    viewer.renderImage = std::make_shared<const DisplayStreamDecodedRenderImage>(
        platform::VideoImage::fromPixelBuffer(buffer), 16, 9, "BGRA", 1);
    in.viewerSnapshot = viewer;
    ScreenSnapshot screen;
    screen.phase = ScreenPhase::active;
    in.screenSnapshot = screen;
    in.hasWorkspaceService = true;
    in.featureSnapshot.capabilities.canRequestControl = true;
    in.featureSnapshot.control.phase = phase;
    return in;
}

struct RecordedControl : AppControlOperations {
    std::vector<std::string> calls;
    void requestControl() override { calls.push_back("request"); }
    void stopControl() override { calls.push_back("stop"); }
    bool sendControlPointer(std::string_view phase, double, double) override {
        calls.push_back(std::string(phase));
        return true;
    }
};

// Control is found through the list: its port reaches its room, its button is on
// the client's page and full-screen viewer, its fact on the strip, and a press of
// it or the pointer on the picture reach it by the feature's name alone.
TEST(AppFeatureList, AHeldFeatureFillsTheHomesSlotsAndTakesItsPressesByName) {
    HomeView view;
    const auto control = std::make_shared<RecordedControl>();
    // The bridge's connect builds the registered port; here the place is handed a recorder.
    AppFeatureList::eachPlace(view, [&](auto& place) {
        if constexpr (requires { place.control(); }) {
            place.connect(control);
        }
    });

    auto in = renderingClient(ControlPhase::available);
    const auto page = view.clientWorkspaceMain(*in.workspaceSnapshot, in);
    ASSERT_TRUE(page.controlButton);
    EXPECT_EQ(page.controlButton->identifier, "workspace.control.request");
    const auto full = HomeView::clientFullscreenViewer(in);
    ASSERT_TRUE(full.controlChip && full.controlButton);
    const auto strip = view.workspaceInfoStrip(*in.workspaceSnapshot, in);
    ASSERT_EQ(strip.facts.size(), 2u);
    EXPECT_EQ(strip.facts[1].title, "Control");

    // Only the place of that name, and only an action it has.
    EXPECT_FALSE(AppFeatureList::press(view, "clipboard", "press", in));
    EXPECT_FALSE(AppFeatureList::press(view, "control", "stop", in));
    EXPECT_TRUE(AppFeatureList::press(view, "control", "press", in));
    EXPECT_EQ(control->calls, (std::vector<std::string>{"request"}));

    // No button while the host decides: the press is read as the page reads now.
    in.featureSnapshot.control.phase = ControlPhase::awaitingDecision;
    EXPECT_FALSE(AppFeatureList::press(view, "control", "press", in));

    in.featureSnapshot.control.phase = ControlPhase::active;
    using P = HomePicturePointer::Phase;
    for (const auto phase : {P::press, P::release}) {
        AppFeatureList::picturePointer(view, {phase, 500, 300, 1000, 600, 1600, 900}, in);
    }
    EXPECT_EQ(control->calls, (std::vector<std::string>{"request", "began", "ended"}));
}

struct RecordedViewer : AppViewerOperations {
    std::vector<std::string> calls;
    void openViewer() override { calls.push_back("open"); }
    void closeViewerOnDisappearance() override { calls.push_back("close"); }
    void stopViewedScreen() override { calls.push_back("stop"); }
};

// The viewer is found through the list: the client page and the full-screen viewer
// carry its canvas, buttons and chips beside control's, its buttons are pressed by
// name and read as the page reads now, and its reactions open the viewer on a new
// offer (the first read only records) and close it while the home is away.
TEST(AppFeatureList, TheViewerFillsTheClientPagesAndReactsThroughItsPlace) {
    HomeView view;
    const auto viewer = std::make_shared<RecordedViewer>();
    AppFeatureList::eachPlace(view, [&](auto& place) {
        if constexpr (requires { place.viewer(); }) {
            place.connect(viewer);
        }
    });

    auto in = renderingClient(ControlPhase::available);
    const auto page = view.clientWorkspaceMain(*in.workspaceSnapshot, in);
    EXPECT_EQ(page.title, "Viewing \u2068iPad\u2069");
    ASSERT_TRUE(page.viewerButton && page.controlButton && page.stopTitle);
    EXPECT_EQ(page.viewerButton->kind, ClientViewerButton::Kind::fullScreen);
    EXPECT_TRUE(page.canvas.showsPicture);
    const auto full = HomeView::clientFullscreenViewer(in);
    EXPECT_TRUE(full.showsPicture && full.controlChip && full.stopTitle);
    EXPECT_EQ(full.peerChip.symbol, "display");

    // While the picture is drawn the button is the full screen's: no reopen.
    EXPECT_FALSE(AppFeatureList::press(view, "viewer", "reopen", in));
    EXPECT_FALSE(AppFeatureList::press(view, "viewer", "press", in));
    EXPECT_TRUE(AppFeatureList::press(view, "viewer", "stop", in));
    auto failed = in;
    failed.viewerSnapshot->phase = ViewerPhase::failed;
    failed.viewerSnapshot->renderImage.reset();
    failed.screenSnapshot->offer = ScreenOfferFrame{};
    EXPECT_TRUE(AppFeatureList::press(view, "viewer", "reopen", failed));
    failed.screenSnapshot->phase = ScreenPhase::stopping;
    EXPECT_FALSE(AppFeatureList::press(view, "viewer", "reopen", failed));
    EXPECT_FALSE(AppFeatureList::press(view, "viewer", "stop", failed));
    EXPECT_EQ(viewer->calls, (std::vector<std::string>{"stop", "open"}));
    viewer->calls.clear();

    using Moment = HomeReaction::Moment;
    auto offered = [&](const char* id) {
        auto next = in;
        next.screenSnapshot->offer = ScreenOfferFrame{};
        next.screenSnapshot->offer->screenOperationID = id;
        return next;
    };
    EXPECT_FALSE(AppFeatureList::react(view, {Moment::read, true, false}, offered("a")));
    EXPECT_FALSE(AppFeatureList::react(view, {Moment::read, false, false}, offered("a")));
    EXPECT_TRUE(viewer->calls.empty());
    AppFeatureList::react(view, {Moment::read, false, false}, offered("b"));
    AppFeatureList::react(view, {Moment::read, false, true}, offered("b"));
    EXPECT_EQ(viewer->calls, (std::vector<std::string>{"open"}));
    // As host, a new offer is its own share: nothing to open.
    auto host = offered("c");
    host.workspaceSnapshot->localRole = DesktopWorkspaceRole::host;
    AppFeatureList::react(view, {Moment::read, false, false}, host);
    AppFeatureList::react(view, {Moment::disappeared}, host);
    EXPECT_EQ(viewer->calls, (std::vector<std::string>{"open"}));
    AppFeatureList::react(view, {Moment::disappeared}, in);
    EXPECT_EQ(viewer->calls, (std::vector<std::string>{"open", "close"}));
}

struct RecordedClipboard : AppClipboardOperations {
    std::vector<std::string> calls;
    void sendClipboardContent() override { calls.push_back("send"); }
    void cancelClipboardSend(const OperationOwner&) override { calls.push_back("cancel"); }
    bool requestClipboardPull() override { return false; }
    void copyOfferedClipboard() override { calls.push_back("copy"); }
    void copyOfferedClipboardImage() override { calls.push_back("copyImage"); }
    void declineOfferedClipboard(bool) override { calls.push_back("decline"); }
};

// The clipboard is found through the list: its panels reach the task page under
// their name beside the files' and are kept as drawn, a control or sheet button of
// another feature is not its, and its sheet part is drawn only on its own sheet.
TEST(AppFeatureList, ATaskPlaceDrawsItsPanelsAndTakesOnlyItsControls) {
    HomeView view;
    const auto clipboard = std::make_shared<RecordedClipboard>();
    AppFeatureList::eachPlace(view, [&](auto& place) {
        if constexpr (requires { place.clipboard(); }) {
            place.connect(clipboard);
        }
    });
    HomeTaskInputs in;
    in.workspaceSnapshot = renderingClient(ControlPhase::available).workspaceSnapshot;
    in.canObserveLocalClipboard = true;
    in.canSendClipboardContent = true;
    in.hasWorkspaceService = true;
    const auto panels = AppFeatureList::taskPanels(view, in);
    std::vector<std::string> names;
    for (const auto& [name, value] : panels) {
        names.push_back(name);
    }
    ASSERT_EQ(names, (std::vector<std::string>{"clipboard", "filesShowPanels", "files"}));
    const auto* fields = std::get_if<HomeSlotValue::Fields>(&panels[0].second.value);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at(0).first, "sendHeading");

    // Drawn enabled: pressed later with nothing to send, the drawn button still sends.
    EXPECT_TRUE(AppFeatureList::taskAction(view, TaskPanelAction::filesChoose, HomeTaskInputs{}));
    EXPECT_TRUE(clipboard->calls.empty()); // the files' place took it
    EXPECT_TRUE(AppFeatureList::taskAction(view, TaskPanelAction::clipboardSend, HomeTaskInputs{}));
    EXPECT_EQ(clipboard->calls, (std::vector<std::string>{"send"}));

    HomeSheetState state;
    state.featureSnapshot.clipboard.phase = ClipboardPhase::offered;
    state.featureSnapshot.clipboard.acceptedText = "from the peer";
    FocusedSheet sheet;
    sheet.kind = FocusedSheetKind::controlDecision;
    AppFeatureList::sheet(sheet, state);
    EXPECT_FALSE(sheet.clipboard);
    sheet.kind = FocusedSheetKind::clipboardDecision;
    AppFeatureList::sheet(sheet, state);
    EXPECT_TRUE(sheet.clipboard);
    EXPECT_FALSE(AppFeatureList::sheetAction(view, SheetAction::controlAllow, state));
    EXPECT_TRUE(AppFeatureList::sheetAction(view, SheetAction::clipboardAccept, state));
    EXPECT_EQ(clipboard->calls, (std::vector<std::string>{"send", "copy"}));
}

// ---- A feature whose slots read its own port: one entry, a panel, a fact and a button ----

// The port counts what it was asked and holds what the fact shows.
struct CountingPort {
    explicit CountingPort(const AppFeatureContext&) {}
    int presses = 0;
    std::string reading = "none yet";
};

struct CountingPanel final : HomeFeaturePanel {
    explicit CountingPanel(std::shared_ptr<CountingPort> port) : port(std::move(port)) {}
    std::optional<HomeFeaturePanelValue> panel() const override {
        return HomeFeaturePanelValue{"counting", "Counting/CountingPanel.qml", port->reading, {}, {}};
    }
    void perform(std::string_view) override {}
    std::shared_ptr<CountingPort> port;
};

class CountingPlace {
public:
    static constexpr std::string_view feature = "counting";
    void connect(std::shared_ptr<CountingPort> port) { port_ = std::move(port); }
    void stripFacts(std::vector<HomeStripFact>& facts, const Inputs&) const {
        if (port_) {
            facts.push_back({"Counted", port_->reading, false});
        }
    }
    void clientPage(ClientWorkspacePage& page, const Inputs&) const {
        if (port_) {
            page.featureButtons.push_back(
                {std::string(feature), "count", "Count", "workspace.counting", "secondary"});
        }
    }
    bool press(std::string_view action, const Inputs&) {
        if (action != "count" || !port_) {
            return false;
        }
        port_->reading = std::to_string(++port_->presses);
        return true;
    }

private:
    std::shared_ptr<CountingPort> port_;
};

// A place whose slots read only the inputs (static, as control's once were), and one
// that needs no port.
struct StaticPlace {
    static constexpr std::string_view feature = "static";
    static void stripFacts(std::vector<HomeStripFact>& facts, const Inputs& inputs) {
        facts.push_back({"Static", inputs.workspaceSnapshot ? "with a workspace" : "none", false});
    }
    void connect(std::shared_ptr<CountingPort>) { ADD_FAILURE() << "a void port connects nothing"; }
};

using CountingList = AppFeatureTypes<AppHomeFeature<CountingPort, CountingPlace, CountingPanel>,
                                        AppHomeFeature<void, StaticPlace>>;
struct CountingHome : CountingList::HomePlaces {};

TEST(AppFeatureList, OneEntryCarriesAPanelAFactAndAButtonThatReadItsOwnPort) {
    CountingHome home;
    const Inputs in = renderingClient(ControlPhase::available);
    std::vector<HomeStripFact> facts;
    CountingList::stripFacts(std::as_const(home), facts, in);
    EXPECT_EQ(facts,
              (std::vector<HomeStripFact>{{"Static", "with a workspace", false}})); // not connected yet

    std::vector<std::unique_ptr<HomeFeaturePanel>> panels;
    CountingList::connect(home, AppFeatureContext{}, [&](std::unique_ptr<HomeFeaturePanel> panel) {
        panels.push_back(std::move(panel));
    });
    ASSERT_EQ(panels.size(), 1u);

    ClientWorkspacePage page;
    CountingList::clientPage(std::as_const(home), page, in);
    ASSERT_EQ(page.featureButtons.size(), 1u);
    EXPECT_EQ(page.featureButtons[0].feature, "counting");
    EXPECT_EQ(page.featureButtons[0].action, "count");

    EXPECT_FALSE(CountingList::press(home, "static", "count", in));
    EXPECT_FALSE(CountingList::press(home, "counting", "other", in));
    EXPECT_TRUE(CountingList::press(home, "counting", "count", in));
    EXPECT_TRUE(CountingList::press(home, "counting", "count", in));
    // The fact and the panel read the one port the press changed.
    facts.clear();
    CountingList::stripFacts(std::as_const(home), facts, in);
    EXPECT_EQ(facts, (std::vector<HomeStripFact>{{"Counted", "2", false},
                                                    {"Static", "with a workspace", false}}));
    EXPECT_EQ(panels[0]->panel()->title, "2");
}

} // namespace
} // namespace app_feature_list_tests
} // namespace quandrel

#include "App/Shell/BackgroundPresenceController.hpp"

#include "ShellDoubles.hpp"

#include <gtest/gtest.h>

namespace quandrel {
namespace background_presence_controller_tests {
namespace {

using testing::FakeWindow;

class FakeStatusItem final : public StatusItemPort {
public:
    bool hasButton() const override { return button; }
    void setImage(const std::string& symbol, const std::string& description) override {
        image = symbol;
        imageDescription = description;
        ++draws;
    }
    void setAccessibilityLabel(const std::string& label) override { accessibilityLabel = label; }
    void setToolTip(const std::string& tip) override { toolTip = tip; }
    void setAction(std::function<void()> toggle) override { click = std::move(toggle); }

    bool button = true;
    std::string image, imageDescription, accessibilityLabel, toolTip;
    int draws = 0;
    std::function<void()> click;
};

class FakePopover final : public PopoverPort {
public:
    bool isShown() const override { return shown; }
    void setContent(const BackgroundPresentationSnapshot& presentation, double value,
                    TrayPopoverActions newActions) override {
        content = presentation;
        height = value;
        actions = std::move(newActions);
        ++contentUpdates;
    }
    void clearContent() override { content.reset(); }
    void show() override { shown = true; }
    void performClose() override {
        closes.push_back(animated);
        if (shown) {
            shown = false;
            if (didClose) {
                didClose();
            }
        }
    }
    bool animates() const override { return animated; }
    void setAnimates(bool value) override { animated = value; }
    void setDidClose(std::function<void()> value) override { didClose = std::move(value); }

    bool shown = false;
    bool animated = true;
    std::optional<BackgroundPresentationSnapshot> content;
    double height = 0;
    int contentUpdates = 0;
    TrayPopoverActions actions;
    std::vector<bool> closes; // animated or not
    std::function<void()> didClose;
};

class FakePanel final : public BackgroundPanelPort {
public:
    bool isVisible() const override { return visible; }
    void setFrame(const ShellRect& frame) override {
        rect = frame;
        ++frameChanges;
    }
    ShellRect frame() const override { return rect; }
    void setAlphaValue(double value) override { alpha = value; }
    double alphaValue() const override { return alpha; }
    void orderFrontRegardless() override {
        visible = true;
        ++fronts;
    }
    void orderOut() override { visible = false; }
    void animate(double seconds, bool, std::optional<double> toAlpha, std::optional<ShellRect> toFrame,
                 std::function<void()> completion) override {
        durations.push_back(seconds);
        if (toAlpha) {
            alpha = *toAlpha;
        }
        if (toFrame) {
            rect = *toFrame;
        }
        if (completion) {
            pending.push_back(std::move(completion));
        }
    }
    void setContent(const BackgroundPresentationSnapshot& presentation) override {
        content = presentation;
    }
    std::optional<double> fittingHeight() const override { return fitting; }
    void setCancelHandler(std::function<void()> handler) override { cancel = std::move(handler); }

    void finishAnimations() {
        auto due = std::move(pending);
        pending.clear();
        for (auto& completion : due) {
            completion();
        }
    }

    bool visible = false;
    ShellRect rect;
    double alpha = 1;
    int frameChanges = 0;
    int fronts = 0;
    std::vector<double> durations;
    std::vector<std::function<void()>> pending;
    std::optional<BackgroundPresentationSnapshot> content;
    std::optional<double> fitting = 180;
    std::function<void()> cancel;
};

class FakeEnvironment final : public PresenceEnvironmentPort {
public:
    std::vector<ShellScreen> screens() const override { return list; }
    std::optional<std::size_t> primaryScreen() const override { return primary; }
    std::optional<std::pair<double, double>> pointerLocation() const override { return pointer; }
    bool reduceMotion() const override { return reduce; }
    void beep() override { ++beeps; }
    void activateWithoutForcing() override { ++activations; }

    std::vector<ShellScreen> list{{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}}};
    std::optional<std::size_t> primary = 0;
    std::optional<std::pair<double, double>> pointer;
    bool reduce = false;
    int beeps = 0;
    int activations = 0;
};

class FakePresenceModel final : public BackgroundPresenceModel {
public:
    BackgroundPresentationSnapshot backgroundPresentation() const override {
        ++reads;
        return snapshot;
    }
    std::uint64_t subscribeWillChange(std::function<void()> willChange) override {
        subscribers[++lastToken] = std::move(willChange);
        return lastToken;
    }
    void unsubscribeWillChange(std::uint64_t token) override { subscribers.erase(token); }
    void startScreen(const std::optional<BackgroundExactOwner>& owner) override {
        started.push_back(owner);
    }
    void dismissBackgroundInformationalStatus(const std::string& id) override { dismissed.push_back(id); }
    void recordBackgroundPanelTransition(const std::string& transition, bool isApproval) override {
        transitions.push_back((isApproval ? "approval " : "informational ") + transition);
    }
    void recordBackgroundCardVisibility(const std::string& card, bool visible,
                                        const std::string& source) override {
        visibility.push_back(card + (visible ? " visible " : " hidden ") + source);
    }

    void change(BackgroundPresentationSnapshot next) {
        for (const auto& [token, subscriber] : std::map(subscribers)) {
            subscriber();
        }
        snapshot = std::move(next);
    }

    BackgroundPresentationSnapshot snapshot;
    mutable int reads = 0;
    std::map<std::uint64_t, std::function<void()>> subscribers;
    std::uint64_t lastToken = 0;
    std::vector<std::optional<BackgroundExactOwner>> started;
    std::vector<std::string> dismissed;
    std::vector<std::string> transitions;
    std::vector<std::string> visibility;
};

BackgroundExactOwner owner(std::string request = "req-1") {
    return {std::move(request), "host", "client", "s", "c", std::nullopt, std::nullopt};
}

BackgroundApprovalPresentation approval(BackgroundApprovalKind kind,
                                           std::optional<std::string> challenge = std::nullopt) {
    BackgroundApprovalPresentation value;
    value.kind = kind;
    value.owner = owner();
    value.peerDisplayName = "Tablet";
    value.challenge = std::move(challenge);
    return value;
}

BackgroundInformationalStatus
notice(std::string request = "req-1",
       BackgroundInformationalKind kind = BackgroundInformationalKind::remoteEnd) {
    return {kind, owner(std::move(request)), "Tablet", std::nullopt};
}

BackgroundPresentationSnapshot withApproval(BackgroundApprovalPresentation value) {
    BackgroundPresentationSnapshot snapshot;
    snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
    snapshot.approval = std::move(value);
    return snapshot;
}

BackgroundPresentationSnapshot withNotice(BackgroundInformationalStatus value) {
    BackgroundPresentationSnapshot snapshot;
    snapshot.informationalStatus = std::move(value);
    return snapshot;
}

class PresenceTest : public ::testing::Test {
protected:
    void SetUp() override { controller = makeController(); }

    std::shared_ptr<BackgroundPresenceController> makeController() {
        BackgroundPresenceController::Ports ports{statusItem,         popover,     approvalPanel,
                                                     informationalPanel, environment, &queue};
        return BackgroundPresenceController::make(
            ports, [this](bool settings) { opened.push_back(settings); }, [this] { ++quits; });
    }

    void bind(BackgroundPresentationSnapshot snapshot = {}) {
        model->snapshot = std::move(snapshot);
        controller->setPresenceModel(model);
    }

    // A model change as the application sees it: the refresh comes on the next turn.
    void change(BackgroundPresentationSnapshot snapshot) {
        model->change(std::move(snapshot));
        queue.runUntilIdle();
    }

    platform::ManualSerialExecutor queue;
    std::shared_ptr<FakeStatusItem> statusItem = std::make_shared<FakeStatusItem>();
    std::shared_ptr<FakePopover> popover = std::make_shared<FakePopover>();
    std::shared_ptr<FakePanel> approvalPanel = std::make_shared<FakePanel>();
    std::shared_ptr<FakePanel> informationalPanel = std::make_shared<FakePanel>();
    std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
    std::shared_ptr<FakePresenceModel> model = std::make_shared<FakePresenceModel>();
    std::shared_ptr<BackgroundPresenceController> controller;
    std::vector<bool> opened;
    int quits = 0;
};

TEST_F(PresenceTest, BindingDrawsTheStateAndEveryChangeRefreshesOnTheNextTurn) {
    EXPECT_EQ(statusItem->draws, 0);
    bind();
    EXPECT_EQ(statusItem->image, "point.3.connected.trianglepath.dotted");
    EXPECT_EQ(statusItem->imageDescription, "Ready");
    EXPECT_EQ(statusItem->toolTip, "Zorvalis \u2014 Ready");
    EXPECT_EQ(statusItem->accessibilityLabel, "Zorvalis, Ready");
    EXPECT_EQ(popover->height, 168);
    ASSERT_EQ(model->subscribers.size(), 1u);

    BackgroundPresentationSnapshot connected;
    connected.statusItemState = BackgroundStatusItemState::connected;
    model->change(connected);
    EXPECT_EQ(statusItem->image, "point.3.connected.trianglepath.dotted"); // not before the hop
    queue.runUntilIdle();
    EXPECT_EQ(statusItem->image, "link.circle.fill");
    EXPECT_EQ(statusItem->toolTip, "Zorvalis \u2014 Connected");

    // Rebinding drops the old subscription and draws everything again.
    const auto draws = statusItem->draws;
    controller->setPresenceModel(model);
    EXPECT_EQ(model->subscribers.size(), 1u);
    EXPECT_EQ(statusItem->draws, draws + 1);
    controller->setPresenceModel(nullptr);
    EXPECT_TRUE(model->subscribers.empty());
}

TEST_F(PresenceTest, AnEqualSnapshotDrawsAndMovesNothingUnlessForced) {
    bind(withApproval(approval(BackgroundApprovalKind::control)));
    ASSERT_TRUE(approvalPanel->visible);
    const auto frames = approvalPanel->frameChanges;
    const auto updates = popover->contentUpdates;
    const auto draws = statusItem->draws;
    change(model->snapshot);
    EXPECT_EQ(approvalPanel->frameChanges, frames);
    EXPECT_EQ(popover->contentUpdates, updates);
    EXPECT_EQ(statusItem->draws, draws);

    controller->refresh(true);
    EXPECT_GT(approvalPanel->frameChanges, frames);
    EXPECT_EQ(popover->contentUpdates, updates);
    EXPECT_EQ(statusItem->draws, draws);
}

TEST_F(PresenceTest, WhileThePopoverShowsANewApprovalWaitsForItsClose) {
    bind();
    statusItem->click();
    ASSERT_TRUE(popover->shown);
    EXPECT_EQ(environment->activations, 1);
    change(withApproval(approval(BackgroundApprovalKind::workspace, "123456")));
    EXPECT_EQ(statusItem->image, "exclamationmark.bubble.fill");
    EXPECT_EQ(popover->height, 496);
    ASSERT_TRUE(popover->content && popover->content->approval);
    EXPECT_FALSE(approvalPanel->visible);

    statusItem->click(); // the second click closes it
    EXPECT_FALSE(popover->shown);
    EXPECT_TRUE(approvalPanel->visible);
    // Opening it again hides the panel.
    statusItem->click();
    EXPECT_TRUE(popover->shown);
    approvalPanel->finishAnimations();
    EXPECT_FALSE(approvalPanel->visible);
}

TEST_F(PresenceTest, PanelsAreSizedWithinTheirLimitsAndPlacedByKind) {
    struct Row {
        BackgroundPresentationSnapshot snapshot;
        std::optional<double> fitting;
        bool approvalPanel;
        ShellRect frame;
    };
    using Kind = BackgroundApprovalKind;
    // Visible frame {0, 30, 1920, 1050}: right edge x = 1920 - 12 - 360.
    const Row rows[] = {
        {withApproval(approval(Kind::camera)), 2000, true, {1548, 1080 - 12 - 620, 360, 620}},
        {withApproval(approval(Kind::camera)), std::nullopt, true, {1548, 1080 - 12 - 140, 360, 140}},
        {withApproval(approval(Kind::workspace, "123456")), 2000, true, {1548, 42, 360, 460}},
        {withApproval(approval(Kind::workspace, "123456")), 10, true, {1548, 42, 360, 200}},
        {withApproval(approval(Kind::workspace, "123456")), std::nullopt, true, {1548, 42, 360, 200}},
        {withApproval(approval(Kind::files)), 2000, true, {1548, 42, 360, 440}},
        {withApproval(approval(Kind::control)), 10, true, {1548, 42, 360, 140}},
        {withApproval(approval(Kind::control)), 300.2, true, {1548, 42, 360, 301}},
        {withNotice(notice()), 2000, false, {1548, 42, 360, 340}},
        {withNotice(notice()), 10, false, {1548, 42, 360, 120}},
        {withNotice(notice()), std::nullopt, false, {1548, 42, 360, 220}},
    };
    for (const auto& row : rows) {
        SetUp();
        environment->reduce = true;
        approvalPanel->fitting = row.fitting;
        informationalPanel->fitting = row.fitting;
        bind(row.snapshot);
        const auto& panel = row.approvalPanel ? *approvalPanel : *informationalPanel;
        EXPECT_TRUE(panel.visible);
        EXPECT_EQ(panel.rect, row.frame)
            << panel.rect.x << "," << panel.rect.y << " " << panel.rect.width << "x" << panel.rect.height;
        approvalPanel = std::make_shared<FakePanel>();
        informationalPanel = std::make_shared<FakePanel>();
    }
}

TEST_F(PresenceTest, FramesFollowTheActiveScreenAndShrinkToIt) {
    environment->list = {{{0, 0, 1920, 1080}, {0, 30, 1920, 1050}},
                         {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}};
    // The pointer's screen, then the main window's when it is visible.
    environment->pointer = {{2000, 500}};
    EXPECT_EQ(controller->topRightFrame(360, 200), (ShellRect{1920 + 1280 - 372, 12, 360, 200}));
    auto window = std::make_shared<FakeWindow>("Zorvalis");
    window->rect = {100, 100, 900, 620};
    window->visible = true;
    controller->setMainWindow(window);
    EXPECT_EQ(controller->topRightFrame(360, 200), (ShellRect{1548, 42, 360, 200}));
    window->visible = false;
    EXPECT_EQ(controller->activeArea(), (ShellRect{1920, 0, 1280, 1024}));
    // No pointer: the primary, then the first.
    environment->pointer.reset();
    environment->primary = 1;
    EXPECT_EQ(controller->activeArea(), (ShellRect{1920, 0, 1280, 1024}));
    environment->primary.reset();
    EXPECT_EQ(controller->activeArea(), (ShellRect{0, 30, 1920, 1050}));

    // A visible frame 100 wide: the full frame inset 12.
    environment->list = {{{0, 0, 800, 600}, {0, 0, 100, 600}}};
    EXPECT_EQ(controller->activeArea(), (ShellRect{12, 12, 776, 576}));
    // Oversized: shrunk to the area minus 24, 12 from the left and the bottom.
    environment->list = {{{0, 0, 300, 400}, {0, 0, 300, 400}}};
    EXPECT_EQ(controller->topRightFrame(360, 500), (ShellRect{12, 12, 276, 376}));
    EXPECT_EQ(controller->bottomRightFrame(360, 500), (ShellRect{12, 12, 276, 376}));
    EXPECT_EQ(controller->bottomRightFrame(100, 100), (ShellRect{188, 288, 100, 100}));
    // No screen at all.
    environment->list.clear();
    EXPECT_EQ(controller->activeArea(), (ShellRect{20, 20, 800, 600}));
}

TEST_F(PresenceTest, ANoticePanelHidesAfterItsFirstTwelveSecondsAndTheNoticeStays) {
    environment->reduce = true;
    bind(withNotice(notice("a")));
    queue.advance(6);
    controller->refresh(true); // shown again: its time is not restarted
    EXPECT_TRUE(informationalPanel->visible);
    queue.advance(6.01);
    EXPECT_FALSE(informationalPanel->visible);
    EXPECT_TRUE(model->dismissed.empty()); // the popover and the home still tell it
    controller->refresh(true);
    EXPECT_FALSE(informationalPanel->visible); // its time is over

    change(withNotice(notice("b")));
    EXPECT_TRUE(informationalPanel->visible);
    queue.advance(11);
    change(withNotice(notice("c")));
    queue.advance(11);
    EXPECT_TRUE(informationalPanel->visible);
    queue.advance(1.01);
    EXPECT_FALSE(informationalPanel->visible);

    // Hidden before its time, then back: shown, and hidden when its time is over.
    change(withNotice(notice("d")));
    change({});
    change(withNotice(notice("d")));
    EXPECT_TRUE(informationalPanel->visible);
    queue.advance(12.01);
    EXPECT_FALSE(informationalPanel->visible);
    EXPECT_TRUE(model->dismissed.empty());
}

TEST_F(PresenceTest, AShowDuringAFadeOutRestoresThePanelAndTheStaleHideIsIgnored) {
    bind(withApproval(approval(BackgroundApprovalKind::control)));
    approvalPanel->finishAnimations();
    change({});
    EXPECT_EQ(approvalPanel->alpha, 0);
    change(withApproval(approval(BackgroundApprovalKind::files)));
    EXPECT_EQ(approvalPanel->alpha, 1);
    EXPECT_EQ(approvalPanel->durations.back(), 0.14);
    approvalPanel->finishAnimations();
    EXPECT_TRUE(approvalPanel->visible);
    EXPECT_EQ(model->transitions,
              (std::vector<std::string>{"approval shown", "approval hide_started",
                                        "approval hide_interrupted", "approval stale_hide_ignored"}));
    EXPECT_EQ(model->visibility, std::vector<std::string>{"approval visible control"});
}

TEST_F(PresenceTest, HidingTwiceRecordsOnceAndTheFinishedFadeTakesThePanelAway) {
    bind(withNotice(notice()));
    EXPECT_EQ(informationalPanel->alpha, 1);
    EXPECT_EQ(informationalPanel->durations, std::vector<double>{0.2});
    change({});
    controller->refresh(true);
    EXPECT_EQ(model->transitions,
              (std::vector<std::string>{"informational shown", "informational hide_started"}));
    informationalPanel->finishAnimations();
    EXPECT_FALSE(informationalPanel->visible);
    EXPECT_EQ(informationalPanel->alpha, 1);
    EXPECT_EQ(model->visibility, (std::vector<std::string>{"informational visible remote_end",
                                                           "informational hidden remote_end"}));
}

TEST_F(PresenceTest, ReduceMotionShowsAndHidesWithoutAnimation) {
    environment->reduce = true;
    bind(withApproval(approval(BackgroundApprovalKind::control)));
    EXPECT_TRUE(approvalPanel->visible);
    EXPECT_EQ(approvalPanel->alpha, 1);
    EXPECT_TRUE(approvalPanel->durations.empty());
    change({});
    EXPECT_FALSE(approvalPanel->visible);
    EXPECT_TRUE(approvalPanel->pending.empty());
}

TEST_F(PresenceTest, EscapeBeepsOnTheApprovalPanelAndDismissesTheCurrentNotice) {
    bind(withNotice(notice("a")));
    approvalPanel->cancel();
    EXPECT_EQ(environment->beeps, 1);
    EXPECT_TRUE(model->dismissed.empty());
    model->snapshot = withNotice(notice("b")); // the notice current at that moment
    informationalPanel->cancel();
    EXPECT_EQ(model->dismissed, std::vector<std::string>{notice("b").id()});
    model->snapshot = {};
    informationalPanel->cancel();
    EXPECT_EQ(model->dismissed.size(), 1u);
}

TEST_F(PresenceTest, VisibilityNamesNoSourceBeforeAnyCard) {
    bind();
    informationalPanel->visible = true; // shown by someone else
    controller->refresh(true);
    informationalPanel->finishAnimations();
    EXPECT_EQ(model->visibility, std::vector<std::string>{"informational hidden none"});
}

TEST_F(PresenceTest, PopoverActionsCloseItFirstAndStartScreenCallsTheModelOnTheNextTurn) {
    bind();
    statusItem->click();
    popover->actions.openSettings();
    EXPECT_FALSE(popover->shown);
    EXPECT_EQ(opened, std::vector<bool>{true});
    statusItem->click();
    popover->actions.openMainWindow();
    EXPECT_EQ(opened, (std::vector<bool>{true, false}));
    statusItem->click();
    popover->actions.quit();
    EXPECT_EQ(quits, 1);

    statusItem->click();
    popover->closes.clear();
    popover->actions.startScreen(owner("w"));
    EXPECT_FALSE(popover->shown);
    EXPECT_EQ(popover->closes, std::vector<bool>{false});
    EXPECT_TRUE(popover->animated);
    EXPECT_TRUE(model->started.empty());
    queue.runUntilIdle();
    ASSERT_EQ(model->started.size(), 1u);
    EXPECT_EQ(model->started[0], owner("w"));
}

TEST_F(PresenceTest, ScreenChangesAreDebouncedAndOnlyTheMainWindowsMoveCounts) {
    bind(withApproval(approval(BackgroundApprovalKind::control)));
    const auto frames = approvalPanel->frameChanges;
    auto window = std::make_shared<FakeWindow>("Zorvalis");
    controller->setMainWindow(window);
    controller->screenEnvironmentChanged(std::make_shared<FakeWindow>("Other"));
    queue.advance(1);
    EXPECT_EQ(approvalPanel->frameChanges, frames);
    controller->screenEnvironmentChanged(window);
    queue.advance(0.1);
    controller->screenEnvironmentChanged();
    queue.advance(0.1);
    EXPECT_EQ(approvalPanel->frameChanges, frames);
    queue.advance(0.06);
    EXPECT_EQ(approvalPanel->frameChanges, frames + 1);
    controller->activeSpaceChanged();
    EXPECT_EQ(approvalPanel->frameChanges, frames + 2);
}

TEST_F(PresenceTest, WithoutATrayIconNothingIsDrawnAndClicksDoNothing) {
    statusItem->button = false;
    bind(withApproval(approval(BackgroundApprovalKind::control)));
    EXPECT_EQ(statusItem->draws, 0);
    EXPECT_TRUE(approvalPanel->visible); // the panel still asks
    controller->toggleStatusPopover();
    EXPECT_FALSE(popover->shown);
}

TEST_F(PresenceTest, PendingWorkOfAGoneControllerDoesNothing) {
    environment->reduce = true;
    bind(withNotice(notice()));
    controller->screenEnvironmentChanged();
    auto subscriber = model->subscribers.begin()->second;
    controller.reset();
    EXPECT_TRUE(model->subscribers.empty());
    subscriber();
    queue.advance(20);
    EXPECT_TRUE(model->dismissed.empty());
}

TEST(PresenceLeastForm, WithoutPortsItKeepsTheModelAndDrawsNothing) {
    auto controller = std::make_shared<BackgroundPresenceController>([](bool) {}, [] {});
    controller->setModel(std::make_shared<testing::FakeModel>());
    controller->refresh(true);
    controller->toggleStatusPopover();
    controller->screenEnvironmentChanged();
}

} // namespace
} // namespace background_presence_controller_tests
} // namespace quandrel

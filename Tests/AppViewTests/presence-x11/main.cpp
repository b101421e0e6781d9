// The tray presence's panels on a real X server with openbox (run through
// scripts/run-with-xvfb and scripts/run-with-openbox): where they map, that they
// stay on top on every desktop without taking the focus, and that a click on
// Allow and Escape in a notice reach the model. Clicks and keys go through the
// X server (xdotool).

#include "App/Bridge/MainQueue.hpp"
#include "App/Presentation/Background/BackgroundPopoverViews.hpp"
#include "App/Views/Kit/TessalyFonts.hpp"
#include "App/Views/BackgroundPresence.hpp"
#include "App/Views/QtShellApplication.hpp"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QThread>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace quandrel {
namespace {

class RecordingModel final : public BackgroundPresenceModel {
public:
    BackgroundPresentationSnapshot backgroundPresentation() const override { return snapshot; }
    std::uint64_t subscribeWillChange(std::function<void()> willChange) override {
        subscribers[++last] = std::move(willChange);
        return last;
    }
    void unsubscribeWillChange(std::uint64_t token) override { subscribers.erase(token); }
    void startScreen(const std::optional<BackgroundExactOwner>&) override {}
    void dismissBackgroundInformationalStatus(const std::string& id) override {
        dismissed.push_back(id);
        if (snapshot.informationalStatus && snapshot.informationalStatus->id() == id) {
            change([](BackgroundPresentationSnapshot& s) { s.informationalStatus.reset(); });
        }
    }
    void recordBackgroundPanelTransition(const std::string&, bool) override {}
    void recordBackgroundCardVisibility(const std::string&, bool, const std::string&) override {}

    void change(const std::function<void(BackgroundPresentationSnapshot&)>& edit) {
        for (const auto& [token, subscriber] : std::map(subscribers)) {
            subscriber();
        }
        edit(snapshot);
    }

    BackgroundPresentationSnapshot snapshot;
    std::map<std::uint64_t, std::function<void()>> subscribers;
    std::uint64_t last = 0;
    std::vector<std::string> dismissed;
};

BackgroundExactOwner owner() {
    return {"req-1", "host-1", "client-1", "s-1", "c-1", std::nullopt, std::nullopt};
}

bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Where a panel's card stands on the screen: with a compositor its window reaches past it by
// the shadow's room.
QRect cardOf(const QQuickWindow& panel) {
    return panel.property("cardRect").toRectF().toRect().translated(panel.position());
}

QString property(WId window, const char* name) {
    return run(QStringLiteral("xprop"),
               {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)});
}

QString activeWindow() {
    return run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
}

// By objectName through the visual tree (a repeater's items are no QObject children).
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// A click at the centre of an item, through the X server.
void clickItem(QQuickItem& item) {
    const QPointF centre = item.mapToGlobal(QPointF(item.width() / 2, item.height() / 2));
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(qRound(centre.x())),
         QString::number(qRound(centre.y())), QStringLiteral("click"), QStringLiteral("1")});
}

// A click at a point of the screen, through the X server.
void clickAt(QPoint at) {
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Counts the presses that reach a window.
class PressCounter final : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            ++presses;
        }
        return QObject::eventFilter(watched, event);
    }
};

class PresenceOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/"));
        application = std::make_shared<QtShellApplication>(engine, mainQueue, std::vector<std::string>{});
        BackgroundViewBridge::Actions actions;
        actions.decide = [this](const BackgroundApprovalPresentation& approval, bool allowed) {
            decisions.push_back(allowed);
            if (model->snapshot.approval == approval) {
                model->change([](BackgroundPresentationSnapshot& s) { s.approval.reset(); });
            }
        };
        actions.dismiss = [this](const std::string& id) { model->dismissBackgroundInformationalStatus(id); };
        actions.postOpenMainWindow = [this] { ++opens; };
        actions.chooseCameraPurpose = [this](bool direct) { purposes.push_back(direct); };
        presence = BackgroundPresence::make(*application, actions);
        presence->environment->reduceMotionOverride = true;
        controller = BackgroundPresenceController::make(
            presence->ports(*mainQueue), [this](bool) { ++windowOpens; }, [] {});
        presence->watch(controller, nullptr, nullptr);
    }

    void TearDown() override {
        controller.reset();
        presence.reset();
        application.reset();
    }

    QQmlEngine engine;
    std::shared_ptr<MainQueue> mainQueue = std::make_shared<MainQueue>();
    std::shared_ptr<QtShellApplication> application;
    std::shared_ptr<BackgroundPresence> presence;
    std::shared_ptr<BackgroundPresenceController> controller;
    std::shared_ptr<RecordingModel> model = std::make_shared<RecordingModel>();
    std::vector<bool> decisions;
    std::vector<bool> purposes;
    int opens = 0;
    int windowOpens = 0; // the main window opened from the popover
};

TEST_F(PresenceOnX11, TheApprovalPanelMapsTopRightWithoutTheFocusAndAllowReachesTheModel) {
    const auto activeBefore = activeWindow();
    BackgroundApprovalPresentation approval;
    approval.kind = BackgroundApprovalKind::workspace;
    approval.owner = owner();
    approval.peerDisplayName = "Anna's tablet";
    approval.challenge = "482913";
    model->snapshot.approval = approval;
    model->snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
    controller->setPresenceModel(model);

    QQuickWindow* panel = presence->approvalPanel->window();
    ASSERT_TRUE(waitFor([&] { return panel->isExposed(); }));
    // Top right of the 1920 x 1080 screen, 12 from its edges.
    ASSERT_TRUE(waitFor([&] {
        return cardOf(*panel).x() == 1920 - 12 - 360 && cardOf(*panel).y() == 12;
    })) << cardOf(*panel).x()
        << "," << cardOf(*panel).y();
    EXPECT_GE(cardOf(*panel).height(), 200);
    EXPECT_TRUE(property(panel->winId(), "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(property(panel->winId(), "_NET_WM_DESKTOP").contains(QStringLiteral("4294967295")));
    EXPECT_EQ(activeWindow(), activeBefore);

    auto* allow = findItem(panel->contentItem(), QStringLiteral("background.request.allow"));
    ASSERT_NE(allow, nullptr);
    ASSERT_TRUE(waitFor([&] { return allow->width() > 0 && allow->isVisible(); }));
    clickItem(*allow);
    ASSERT_TRUE(waitFor([&] { return !decisions.empty(); }));
    EXPECT_EQ(decisions, std::vector<bool>{true});
    // The decided approval leaves the snapshot and the panel goes.
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
}

TEST_F(PresenceOnX11, ANoticeIsOnTopOnEveryDesktopAndEscapeAfterAClickDismissesIt) {
    model->snapshot.informationalStatus = BackgroundInformationalStatus{
        BackgroundInformationalKind::remoteEnd, owner(), "Anna's tablet", {}};
    controller->setPresenceModel(model);

    QQuickWindow* panel = presence->informationalPanel->window();
    ASSERT_TRUE(waitFor([&] { return panel->isExposed(); }));
    EXPECT_TRUE(property(panel->winId(), "_NET_WM_STATE").contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_TRUE(property(panel->winId(), "_NET_WM_DESKTOP").contains(QStringLiteral("4294967295")));

    auto* body = findItem(panel->contentItem(), QStringLiteral("background.notice.body"));
    ASSERT_NE(body, nullptr);
    ASSERT_TRUE(
        waitFor([&] { return body->width() > 0 && cardOf(*panel).x() == 1920 - 12 - 360 && cardOf(*panel).y() == 12; }));
    clickItem(*body);
    ASSERT_TRUE(waitFor([&] { return panel->isActive(); }));
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(waitFor([&] { return !model->dismissed.empty(); }));
    EXPECT_EQ(
        model->dismissed.front(),
        (BackgroundInformationalStatus{BackgroundInformationalKind::remoteEnd, owner(), "", {}}.id()));
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
}

TEST_F(PresenceOnX11, OpenOnANoticePostsOpenMainWindow) {
    model->snapshot.informationalStatus = BackgroundInformationalStatus{
        BackgroundInformationalKind::connectionInterrupted, owner(), "Anna's tablet", {}};
    controller->setPresenceModel(model);
    QQuickWindow* panel = presence->informationalPanel->window();
    ASSERT_TRUE(waitFor([&] { return panel->isExposed(); }));
    auto* open = findItem(panel->contentItem(), QStringLiteral("background.status.open"));
    ASSERT_NE(open, nullptr);
    // At its place, as tall as its card.
    ASSERT_TRUE(waitFor([&] {
        return open->width() > 0 && cardOf(*panel).x() == 1920 - 12 - 360 && cardOf(*panel).y() == 12 &&
               cardOf(*panel).height() == static_cast<int>(std::ceil(panel->property("fittingHeight").toDouble()));
    })) << cardOf(*panel).x()
        << "," << cardOf(*panel).y() << " " << cardOf(*panel).height();
    clickItem(*open);
    ASSERT_TRUE(waitFor([&] { return opens == 1; }));
}

TEST_F(PresenceOnX11, ThePopoverFadesInAndOutAndNotUnderReduceMotion) {
    presence->environment->reduceMotionOverride = false;
    controller->setPresenceModel(model);
    auto& popover = *presence->popover;
    QQuickWindow* window = popover.window();

    controller->toggleStatusPopover();
    ASSERT_TRUE(popover.isShown());
    ASSERT_NE(popover.fade(), nullptr);
    EXPECT_EQ(popover.fade()->duration(), 200);
    EXPECT_EQ(popover.fade()->easingCurve().type(), QEasingCurve::OutCubic);
    EXPECT_EQ(popover.fade()->endValue().toDouble(), 1.0);
    EXPECT_LT(window->opacity(), 1.0);
    ASSERT_TRUE(waitFor([&] { return popover.fade() == nullptr && window->isExposed(); }));
    EXPECT_EQ(window->opacity(), 1.0);

    // Closing: no longer shown at once, the window goes when the fade ends.
    controller->toggleStatusPopover();
    EXPECT_FALSE(popover.isShown());
    ASSERT_NE(popover.fade(), nullptr);
    EXPECT_EQ(popover.fade()->duration(), 140);
    EXPECT_EQ(popover.fade()->endValue().toDouble(), 0.0);
    ASSERT_TRUE(waitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(window->opacity(), 1.0);

    // A show during the fade-out takes the window back.
    controller->toggleStatusPopover();
    ASSERT_TRUE(waitFor([&] { return popover.fade() == nullptr && window->isExposed(); }));
    controller->toggleStatusPopover();
    controller->toggleStatusPopover();
    ASSERT_TRUE(waitFor([&] { return popover.fade() == nullptr; }));
    EXPECT_TRUE(popover.isShown());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->opacity(), 1.0);

    // The start-screen close turns the animation off: gone at once.
    popover.setAnimates(false);
    popover.performClose();
    EXPECT_FALSE(window->isVisible());
    popover.setAnimates(true);

    presence->environment->reduceMotionOverride = true;
    controller->toggleStatusPopover();
    EXPECT_EQ(popover.fade(), nullptr);
    EXPECT_EQ(window->opacity(), 1.0);
    EXPECT_TRUE(window->isVisible());
    controller->toggleStatusPopover();
    EXPECT_EQ(popover.fade(), nullptr);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PresenceOnX11, TheCameraCardsPurposePickerReachesTheModelAndFollowsItsChoice) {
    BackgroundApprovalPresentation approval;
    approval.kind = BackgroundApprovalKind::camera;
    approval.owner = owner();
    approval.peerDisplayName = "Anna's tablet";
    model->snapshot.approval = approval;
    model->snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
    model->snapshot.cameraPurpose = BackgroundCameraPurpose{true, true, false};
    controller->setPresenceModel(model);

    QQuickWindow* panel = presence->approvalPanel->window();
    ASSERT_TRUE(waitFor([&] { return panel->isExposed(); }));
    auto* watch = findItem(panel->contentItem(), QStringLiteral("camera.purpose.watch"));
    auto* mark = findItem(panel->contentItem(), QStringLiteral("camera.purpose.watch.mark"));
    ASSERT_NE(watch, nullptr);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->property("name").toString(), QStringLiteral("circle"));
    // Placed again once the card has its height; the row is then where it stays.
    ASSERT_TRUE(waitFor([&] {
        return watch->height() > 0 &&
               cardOf(*panel).height() == static_cast<int>(std::ceil(panel->property("fittingHeight").toDouble()));
    }));
    clickItem(*watch);
    ASSERT_TRUE(waitFor([&] { return !purposes.empty(); }));
    EXPECT_EQ(purposes, std::vector<bool>{true});

    // The model's new choice is a new snapshot: the card's mark follows it (the rows are drawn anew).
    model->change([](BackgroundPresentationSnapshot& s) { s.cameraPurpose->useDirectView = true; });
    ASSERT_TRUE(waitFor([&] {
        const auto* now = findItem(panel->contentItem(), QStringLiteral("camera.purpose.watch.mark"));
        return now && now->property("name").toString() == QStringLiteral("checkmark.circle.fill");
    }));
}

// The window's rectangle as the X server has it (after the window manager placed it).
QRect serverGeometry(WId window) {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const auto field = [&](const char* name) {
        const auto at = info.indexOf(QString::fromLatin1(name));
        return at < 0 ? -1
                      : info.mid(at + static_cast<int>(qstrlen(name)))
                            .section(QLatin1Char('\n'), 0, 0)
                            .trimmed()
                            .toInt();
    };
    return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
            field("Height:")};
}

// Every button the card shows, in the visual tree.
void collectButtons(QQuickItem* root, std::vector<QQuickItem*>& buttons) {
    if (root == nullptr || !root->isVisible()) {
        return;
    }
    if (root->inherits("QQuickAbstractButton")) {
        buttons.push_back(root);
    }
    for (QQuickItem* child : root->childItems()) {
        collectButtons(child, buttons);
    }
}

// The gallery's live pictures (scripts/screenshots): the window as the X server shows it,
// once it has drawn a frame at its present size (a frame asked for now, so none older).
void captureLive(QQuickWindow& window, const QString& name) {
    const QString folder = qEnvironmentVariable("QUANDREL_LIVE_CAPTURE_DIR");
    if (folder.isEmpty()) {
        return;
    }
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    EXPECT_TRUE(waitFor([&] { return swapped; })) << name.toStdString() << " drew no frame";
    QObject::disconnect(connection);
    const QString base = folder + QLatin1Char('/') + name;
    run(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), QString::number(window.winId()),
                                QStringLiteral("-out"), base + QStringLiteral(".xwd")});
    run(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                                   QStringLiteral("-i"), base + QStringLiteral(".xwd"), base + QStringLiteral(".png")});
    QFile::remove(base + QStringLiteral(".xwd"));
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".png"))) << base.toStdString();
}

struct PanelCase {
    const char* name;
    std::function<void(BackgroundPresentationSnapshot&)> fill;
    bool approval;
    std::vector<QString> buttons; // object names that must be among the shown ones
};

std::ostream& operator<<(std::ostream& stream, const PanelCase& value) {
    return stream << value.name;
}

BackgroundApprovalPresentation approvalOf(BackgroundApprovalKind kind) {
    BackgroundApprovalPresentation approval;
    approval.kind = kind;
    approval.owner = owner();
    approval.peerDisplayName = "Anna's tablet";
    return approval;
}

// A file offer of `count` files named by `summary`.
std::function<void(BackgroundPresentationSnapshot&)> filesOffer(std::int64_t count, std::string summary) {
    return [count, summary = std::move(summary)](BackgroundPresentationSnapshot& s) {
        auto approval = approvalOf(BackgroundApprovalKind::files);
        approval.fileCount = count;
        approval.fileSummary = summary;
        s.approval = approval;
    };
}

class PanelsOnX11 : public PresenceOnX11, public ::testing::WithParamInterface<PanelCase> {};

// With motion (the default a person has) and no main window, the panel's window is as
// tall as its card and every button of the card lies inside it and inside the screen.
TEST_P(PanelsOnX11, EveryButtonOfTheCardIsInsideThePanelsWindowOnTheScreen) {
    presence->environment->reduceMotionOverride = false;
    const auto& param = GetParam();
    model->snapshot.statusItemState = param.approval ? BackgroundStatusItemState::needsAttention
                                                     : BackgroundStatusItemState::connected;
    param.fill(model->snapshot);
    controller->setPresenceModel(model);

    QQuickWindow* panel = (param.approval ? presence->approvalPanel : presence->informationalPanel)->window();
    ASSERT_TRUE(waitFor([&] { return panel->isExposed() && panel->opacity() == 1.0; }));
    const auto fitted = [&] {
        const double fitting = panel->property("fittingHeight").toDouble();
        return fitting > 0 && cardOf(*panel).height() >= std::min(460, static_cast<int>(std::ceil(fitting)));
    };
    ASSERT_TRUE(waitFor(fitted)) << panel->height() << " for " << panel->property("fittingHeight").toDouble();
    // The server's rectangle follows the window's once the window manager has placed it.
    QRect onServer;
    ASSERT_TRUE(waitFor([&] {
        onServer = serverGeometry(panel->winId());
        return onServer == panel->geometry();
    })) << onServer.x()
        << "," << onServer.y() << " " << onServer.width() << "x" << onServer.height() << " against "
        << panel->geometry().height();
    const QRect screen = panel->screen()->geometry();
    EXPECT_TRUE(screen.contains(onServer));

    // This server has no compositing manager, so nothing could blend a shadow over what lies
    // beneath: the window is the card alone from its first map, its corners cut away, and
    // it casts no shadow.
    const QRect card = cardOf(*panel);
    EXPECT_EQ(onServer, card);
    EXPECT_FALSE(panel->property("composited").toBool());
    const QString shape =
        run(QStringLiteral("xwininfo"),
            {QStringLiteral("-id"), QString::number(panel->winId()), QStringLiteral("-shape")});
    EXPECT_TRUE(shape.contains(
        QStringLiteral("Window shape extents:  %1x%2+0+0").arg(card.width()).arg(card.height())))
        << shape.toStdString();
    const QQuickItem* shadow =
        findItem(panel->contentItem(), QStringLiteral("backgroundPresenceCard.shadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_FALSE(shadow->isVisible());
    // No window manager's frame around it, which would take the clicks in the room beside the
    // card (AClickInTheShadowsRoomReachesTheWindowBeneathAndTheCardStaysOnTop clicks there).
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(panel->winId()),
                                                         QStringLiteral("-tree")});
    EXPECT_TRUE(tree.section(QStringLiteral("Parent window id: "), 1)
                    .section(QLatin1Char('\n'), 0, 0)
                    .contains(QStringLiteral("(the root window)")))
        << tree.toStdString();

    std::vector<QQuickItem*> buttons;
    collectButtons(panel->contentItem(), buttons);
    QStringList names;
    for (QQuickItem* button : buttons) {
        names << button->objectName();
        const QPointF topLeft = button->mapToGlobal(QPointF(0, 0));
        const QRectF rect(topLeft, QSizeF(button->width(), button->height()));
        EXPECT_TRUE(QRectF(onServer).contains(rect))
            << button->objectName().toStdString() << " at " << rect.x() << "," << rect.y() << " "
            << rect.width() << "x" << rect.height() << " outside " << onServer.x() << "," << onServer.y()
            << " " << onServer.width() << "x" << onServer.height();
        EXPECT_GT(rect.width(), 0);
    }
    EXPECT_FALSE(buttons.empty());
    for (const QString& name : param.buttons) {
        EXPECT_TRUE(names.contains(name))
            << name.toStdString() << " not among " << names.join(u' ').toStdString();
    }
    captureLive(*panel, QStringLiteral("live-tray-panel-") + QString::fromLatin1(param.name));
}

// The tray popover with the same content: its window is at least as tall as what it
// shows, and every button, the answers and the footer's, lies inside it on the screen.
TEST_P(PanelsOnX11, EveryButtonOfThePopoverIsInsideItsWindowOnTheScreen) {
    const auto& param = GetParam();
    model->snapshot.statusItemState = param.approval ? BackgroundStatusItemState::needsAttention
                                                     : BackgroundStatusItemState::connected;
    param.fill(model->snapshot);
    controller->setPresenceModel(model);
    controller->toggleStatusPopover();
    auto& popover = *presence->popover;
    ASSERT_TRUE(popover.isShown());
    QQuickWindow* window = popover.window();
    ASSERT_TRUE(waitFor([&] { return window->isExposed(); }));
    // The content settles over a few layouts; the window follows each change.
    QRect onServer;
    std::vector<QQuickItem*> buttons;
    std::vector<QString> outside;
    const double stateHeight = TrayPopover::preferredHeight(model->snapshot);
    const bool settled = waitFor([&] {
        // As tall as the state asks, or as its content needs where that is more.
        const double fitting = window->property("fittingHeight").toDouble();
        onServer = serverGeometry(window->winId());
        if (fitting <= 0 || window->height() != static_cast<int>(std::ceil(std::max(stateHeight, fitting))) ||
            onServer != window->geometry()) {
            return false;
        }
        buttons.clear();
        outside.clear();
        collectButtons(window->contentItem(), buttons);
        for (QQuickItem* button : buttons) {
            const QRectF rect(button->mapToGlobal(QPointF(0, 0)), QSizeF(button->width(), button->height()));
            if (!QRectF(onServer).contains(rect) || rect.width() <= 0) {
                outside.push_back(button->objectName() + QStringLiteral(" at ") +
                                  QString::number(rect.y()) + QStringLiteral("+") + QString::number(rect.height()));
            }
        }
        return outside.empty();
    });
    ASSERT_TRUE(settled) << "window " << onServer.y() << "+" << onServer.height() << " for "
                         << window->property("fittingHeight").toDouble() << "; outside: "
                         << QStringList(outside.begin(), outside.end()).join(u' ').toStdString();
    EXPECT_TRUE(window->screen()->availableGeometry().contains(onServer));
    QStringList names;
    for (QQuickItem* button : buttons) {
        names << button->objectName();
    }
    std::vector<QString> expected = {QStringLiteral("background.popover.open"),
                                     QStringLiteral("background.popover.settings"),
                                     QStringLiteral("background.popover.quit")};
    if (param.approval) {
        expected.insert(expected.end(), param.buttons.begin(), param.buttons.end());
    }
    for (const QString& name : expected) {
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " not among " << names.join(u' ').toStdString();
    }
    captureLive(*window, QStringLiteral("live-tray-popover-") + QString::fromLatin1(param.name));
}

// What holds the window's keyboard focus: its object name, or for a button without one
// (the popover's notice buttons) "action:" and what it does; empty for nothing.
QString focusedName(QQuickWindow* window) {
    QQuickItem* item = window->activeFocusItem();
    if (item == nullptr || !item->isVisible()) {
        return {};
    }
    if (!item->objectName().isEmpty()) {
        return item->objectName();
    }
    const QString action = item->property("spec").toMap().value(QStringLiteral("action")).toString();
    return action.isEmpty() ? QString() : QStringLiteral("action:") + action;
}

void pressKey(const char* key) {
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

// Keys through the X server on the panel and on the popover, each showing this card. The
// panel maps without taking the focus but accepts it; activated (as the popover is when
// it opens), its first answer holds the focus: Allow on a decision, a button of a notice.
// Tab moves to Deny, and Return there denies although Allow is the default; on a notice
// Tab reaches its other button, and Return presses that one, never the default for it
// (the popover's notice has one answer: Tab goes on to Open, Backtab comes back).
TEST_P(PanelsOnX11, TheKeyboardAnswersWhatHasTheFocusOnThePanelAndInThePopover) {
    const auto& param = GetParam();
    model->snapshot.statusItemState = param.approval ? BackgroundStatusItemState::needsAttention
                                                     : BackgroundStatusItemState::connected;
    param.fill(model->snapshot);
    const auto activeBefore = activeWindow();
    controller->setPresenceModel(model);

    QQuickWindow* panel = (param.approval ? presence->approvalPanel : presence->informationalPanel)->window();
    ASSERT_TRUE(waitFor([&] { return panel->isExposed() && panel->opacity() == 1.0; }));
    EXPECT_TRUE(property(panel->winId(), "WM_HINTS").contains(QStringLiteral("input focus: True")))
        << property(panel->winId(), "WM_HINTS").toStdString();
    EXPECT_EQ(activeWindow(), activeBefore) << "the panel took the focus as it mapped";

    const auto isAnswer = [&](const QString& name) {
        return std::find(param.buttons.begin(), param.buttons.end(), name) != param.buttons.end() ||
               name.startsWith(QStringLiteral("action:"));
    };
    std::vector<bool> wanted;
    int wantedOpens = 0;
    int wantedWindowOpens = 0;
    std::size_t wantedDismissals = 0;
    // Tabs from the first answer to another one and presses Return there.
    const auto answer = [&](QQuickWindow* window, const char* where) {
        ASSERT_TRUE(waitFor([&] {
            const QString name = focusedName(window);
            return param.approval ? name == QStringLiteral("background.request.allow") : isAnswer(name);
        })) << where
            << ": the focus is on '" << focusedName(window).toStdString() << "', not the first answer";
        const QString first = focusedName(window);
        QString target = first;
        if (param.buttons.size() > 1) {
            const QString before = focusedName(window);
            pressKey("Tab");
            ASSERT_TRUE(waitFor([&] { return focusedName(window) != before; })) << where << ": Tab stays";
            target = focusedName(window);
            if (!isAnswer(target)) {
                // The popover's notice has one answer, and Tab goes on to the footer's
                // Open: Backtab comes back to the answer, which Return then presses.
                ASSERT_EQ(target, QStringLiteral("background.popover.open")) << where;
                pressKey("shift+Tab");
                ASSERT_TRUE(waitFor([&] { return focusedName(window) == first; })) << where << ": Backtab";
                target = first;
            }
            ASSERT_FALSE(target.isEmpty()) << where;
        }
        pressKey("Return");
        if (target == QStringLiteral("background.request.allow")) {
            wanted.push_back(true);
        } else if (target == QStringLiteral("background.request.deny")) {
            wanted.push_back(false);
        } else if (target == QStringLiteral("background.status.open")) {
            ++wantedOpens;
        } else if (target == QStringLiteral("action:openMainWindow")) {
            ++wantedWindowOpens;
        } else {
            ++wantedDismissals;
        }
        ASSERT_TRUE(waitFor([&] {
            return decisions.size() == wanted.size() && opens == wantedOpens &&
                   windowOpens == wantedWindowOpens && model->dismissed.size() == wantedDismissals;
        })) << where
            << ": Return on " << target.toStdString() << " gave " << decisions.size() << " decisions, "
            << opens + windowOpens << " opens, " << model->dismissed.size() << " dismissals";
        EXPECT_EQ(decisions, wanted) << where << ": Return on " << target.toStdString();
    };

    // The person goes to the panel: a click on the card beside its controls (the window
    // manager does not hand it the keyboard, as it does not manage it).
    ASSERT_TRUE(waitFor([&] { return serverGeometry(panel->winId()) == panel->geometry(); }));
    clickAt(QPoint(cardOf(*panel).center().x(), cardOf(*panel).top() + 8));
    ASSERT_TRUE(waitFor([&] { return panel->isActive(); })) << "the panel did not take the keyboard";
    answer(panel, "panel");
    if (::testing::Test::HasFatalFailure()) {
        return;
    }

    // The same card again, answered in the popover.
    model->change([&](BackgroundPresentationSnapshot& s) {
        s.approval.reset();
        s.informationalStatus.reset();
        param.fill(s);
    });
    controller->toggleStatusPopover();
    QQuickWindow* popover = presence->popover->window();
    ASSERT_TRUE(waitFor([&] { return popover->isExposed() && popover->isActive(); }))
        << "the popover did not take the keyboard";
    answer(popover, "popover");
}

// A window filled with one colour, which it changes on request.
class ColourWindow final : public QRasterWindow {
public:
    void fill(const QColor& colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), colour_); }

private:
    QColor colour_ = Qt::green;
};

// The colour of one pixel of the screen as the X server shows it, read by ffmpeg.
std::optional<QColor> screenPixel(QPoint at) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("x11grab"), QStringLiteral("-video_size"), QStringLiteral("1x1"),
                  QStringLiteral("-i"),
                  qEnvironmentVariable("DISPLAY") + QStringLiteral("+%1,%2").arg(at.x()).arg(at.y()),
                  QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                  QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("rgb24"),
                  QStringLiteral("-")});
    ffmpeg.waitForFinished(20000);
    const QByteArray rgb = ffmpeg.readAllStandardOutput();
    if (rgb.size() != 3) {
        return std::nullopt;
    }
    return QColor(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                  static_cast<std::uint8_t>(rgb[2]));
}

bool near(const std::optional<QColor>& seen, const QColor& wanted) {
    return seen && std::abs(seen->red() - wanted.red()) <= 8 &&
           std::abs(seen->green() - wanted.green()) <= 8 && std::abs(seen->blue() - wanted.blue()) <= 8;
}

// Without a compositing manager nothing of the panel lies beside its card: what lies beneath
// there (the tray icon, a window whose sheet dims it just after the panel showed) stays live
// and takes the clicks, also in the card's cut corners, and afterwards the card still stands
// above that window and takes its own.
TEST_F(PresenceOnX11, BesideTheCardTheWindowBeneathStaysLiveAndTakesTheClicks) {
    ColourWindow beneath;
    beneath.setGeometry(QRect(1920 - 700, 40, 700, 660));
    PressCounter counter;
    beneath.installEventFilter(&counter);
    beneath.show();
    ASSERT_TRUE(waitFor([&] { return beneath.isExposed(); }));

    model->snapshot.approval = approvalOf(BackgroundApprovalKind::control);
    model->snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
    controller->setPresenceModel(model);
    QQuickWindow* panel = presence->approvalPanel->window();
    // Shown once, gone and shown again, as when a request follows another.
    ASSERT_TRUE(waitFor([&] { return panel->isExposed(); }));
    model->change([](BackgroundPresentationSnapshot& s) { s.approval.reset(); });
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
    model->change([](BackgroundPresentationSnapshot& s) {
        s.approval = approvalOf(BackgroundApprovalKind::control);
    });
    ASSERT_TRUE(waitFor([&] {
        const double fitting = panel->property("fittingHeight").toDouble();
        return panel->isExposed() && cardOf(*panel).x() == 1920 - 12 - 360 && cardOf(*panel).y() == 12 &&
               fitting > 0 && cardOf(*panel).height() == static_cast<int>(std::ceil(fitting)) &&
               serverGeometry(panel->winId()) == panel->geometry();
    }));
    const QRect card = cardOf(*panel);
    EXPECT_EQ(panel->geometry(), card);

    // Beside the card at its left and below it, and inside its cut top-left corner: the
    // window beneath, as the screen shows it after it changed while the panel stood there.
    const QPoint beside[] = {{card.x() - 20, card.center().y()},
                             {card.center().x(), card.bottom() + 30},
                             {card.x() + 1, card.bottom() - 1}};
    const QRect client(beneath.position(), beneath.size());
    for (const QPoint at : beside) {
        ASSERT_TRUE(client.contains(at)) << at.x() << "," << at.y() << " is not over the window beneath";
    }
    beneath.fill(Qt::magenta);
    for (const QPoint at : beside) {
        std::optional<QColor> seen;
        EXPECT_TRUE(waitFor([&] { return near(seen = screenPixel(at), Qt::magenta); }))
            << at.x() << "," << at.y() << " shows " << (seen ? seen->name().toStdString() : "nothing")
            << ", not the window beneath";
    }

    int wanted = 0;
    for (const QPoint at : beside) {
        clickAt(at);
        ++wanted;
        ASSERT_TRUE(waitFor([&] { return counter.presses == wanted; }))
            << "the click at " << at.x() << "," << at.y() << " did not reach the window beneath";
    }
    EXPECT_FALSE(panel->isActive());

    // The card, above the window that took those clicks, takes its own and the keyboard with it.
    clickAt(QPoint(card.center().x(), card.top() + 8));
    ASSERT_TRUE(waitFor([&] { return panel->isActive(); }))
        << "the click on the card did not reach the panel";
    EXPECT_EQ(counter.presses, wanted);
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(waitFor([&] {
        return panel->activeFocusItem() != nullptr &&
               panel->activeFocusItem()->objectName() == QStringLiteral("background.request.deny");
    })) << "Tab did not reach Deny";
    // Answered, the panel goes and the keyboard goes back to the window beneath.
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    ASSERT_TRUE(waitFor([&] { return decisions == std::vector<bool>{false}; }));
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(waitFor([&] { return beneath.isActive(); }, 5000)) << "the keyboard did not go back";
}

// A compositing manager running for the life of the object (xcompmgr, scripts/install-deps).
class Compositor {
public:
    Compositor() {
        process_.start(QStringLiteral("xcompmgr"), {});
        // It owns the screen's _NET_WM_CM_S selection through a window of its name.
        ready_ =
            process_.waitForStarted(20000) && waitFor([] {
                return run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")})
                    .contains(QStringLiteral("\"xcompmgr\""));
            });
    }
    ~Compositor() {
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(10000);
        }
    }
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;
    bool ready() const { return ready_; }

private:
    QProcess process_;
    bool ready_ = false;
};

// Where a compositing manager blends the window over what lies beneath, the window reaches
// past the card by the shadow's room and the card casts its shadow there.
TEST_F(PresenceOnX11, WithACompositingManagerTheCardCastsItsShadowInTheWindowsRoom) {
    Compositor compositor;
    ASSERT_TRUE(compositor.ready()) << "xcompmgr did not start (scripts/install-deps installs it)";
    model->snapshot.approval = approvalOf(BackgroundApprovalKind::control);
    model->snapshot.statusItemState = BackgroundStatusItemState::needsAttention;
    controller->setPresenceModel(model);
    QQuickWindow* panel = presence->approvalPanel->window();
    ASSERT_TRUE(waitFor([&] {
        return panel->isExposed() && cardOf(*panel).x() == 1920 - 12 - 360 && cardOf(*panel).y() == 12 &&
               serverGeometry(panel->winId()) == panel->geometry();
    }));
    EXPECT_TRUE(panel->property("composited").toBool());
    const QRect card = cardOf(*panel);
    EXPECT_EQ(card.x() - panel->x(), 52);
    EXPECT_EQ(panel->geometry().bottom() - card.bottom(), 60);
    const QQuickItem* shadow =
        findItem(panel->contentItem(), QStringLiteral("backgroundPresenceCard.shadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->isVisible());
    const QString shape =
        run(QStringLiteral("xwininfo"),
            {QStringLiteral("-id"), QString::number(panel->winId()), QStringLiteral("-shape")});
    EXPECT_TRUE(shape.contains(QStringLiteral("No window shape defined"))) << shape.toStdString();
    model->change([](BackgroundPresentationSnapshot& s) { s.approval.reset(); });
    ASSERT_TRUE(waitFor([&] { return !panel->isVisible(); }));
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, PanelsOnX11,
    ::testing::Values(
        PanelCase{"Pairing",
                  [](auto& s) {
                      auto approval = approvalOf(BackgroundApprovalKind::workspace);
                      approval.challenge = "482913";
                      approval.journeyHint = WorkspaceEntryIntent::signaturePad;
                      s.approval = approval;
                  },
                  true,
                  {QStringLiteral("background.request.allow"), QStringLiteral("background.request.deny")}},
        PanelCase{"Control",
                  [](auto& s) { s.approval = approvalOf(BackgroundApprovalKind::control); },
                  true,
                  {QStringLiteral("background.request.allow"), QStringLiteral("background.request.deny")}},
        PanelCase{"Camera",
                  [](auto& s) {
                      s.approval = approvalOf(BackgroundApprovalKind::camera);
                      s.cameraPurpose = BackgroundCameraPurpose{true, true, true};
                  },
                  true,
                  {QStringLiteral("background.request.allow"), QStringLiteral("background.request.deny")}},
        PanelCase{"FilesWithALongName",
                  filesOffer(3, "Contract draft v7 with the comments of everyone who read it in "
                                "the spring and the summer of this year, final, signed.docx and 2 "
                                "more"),
                  true,
                  {QStringLiteral("background.request.allow"), QStringLiteral("background.request.deny")}},
        PanelCase{"FilesManyNames",
                  filesOffer(14, "Quarterly report final.pdf, Site photos (1).jpg, Site photos (2).jpg, "
                                 "Contract draft v7 with comments.docx, Floor plan ground level.dwg, Floor "
                                 "plan upper level.dwg, Invoice 2026-118.pdf, Invoice 2026-119.pdf, Meeting "
                                 "notes.txt, Budget.xlsx, Logo.svg, Timeline.png, Handover checklist.pdf and "
                                 "Site survey.pdf"),
                  true,
                  {QStringLiteral("background.request.allow"), QStringLiteral("background.request.deny")}},
        PanelCase{"RemoteEnd",
                  [](auto& s) {
                      s.informationalStatus = BackgroundInformationalStatus{
                          BackgroundInformationalKind::remoteEnd, owner(), "Anna's tablet", {}};
                  },
                  false,
                  {QStringLiteral("background.status.dismiss"), QStringLiteral("background.status.open")}},
        PanelCase{
            "Interrupted",
            [](auto& s) {
                s.informationalStatus = BackgroundInformationalStatus{
                    BackgroundInformationalKind::connectionInterrupted, owner(), "Anna's tablet", {}};
            },
            false,
            {QStringLiteral("background.status.dismiss"), QStringLiteral("background.status.open")}},
        PanelCase{"Conflict",
                  [](auto& s) {
                      s.informationalStatus = BackgroundInformationalStatus{
                          BackgroundInformationalKind::journeyConflict, owner(), "Anna's tablet",
                          WorkspaceJourneyConflict{WorkspaceEntryIntent::signaturePad,
                                                   WorkspaceEntryIntent::fileTransfer,
                                                   WorkspaceEntryIntent::fileTransfer}};
                  },
                  false,
                  {QStringLiteral("background.journey-conflict.acknowledge")}}),
    [](const ::testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quandrel

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    QApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    if (qEnvironmentVariableIsSet("QUANDREL_LIVE_CAPTURE_DIR")) {
        // The pictures show the panels over a desktop of the gallery's grey, as a desktop
        // would show them, rather than the bare server's black.
        quandrel::run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#d9dedc")});
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

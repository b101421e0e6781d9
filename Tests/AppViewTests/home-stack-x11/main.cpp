// The home at the main window's minimum size (900 x 540) on a real X server with
// openbox: the support banner sits between the title band and the page without
// covering either, and a task page taller than its room scrolls under the mouse
// wheel while the strip and the dock stay where they are, in view; after each sheet
// and notice a click on a tab acts at once.

#include "App/Views/Kit/TessalyFonts.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>

namespace quandrel {
namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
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

void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(20000);
}

// The home in a 900 x 540 window over a stand-in of its bridge with `values`.
const char* const homeWindow = R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    x: 200; y: 150; width: 900; height: 540; visible: true; title: "Zorvalis"
    TessalyTokens.appearance: TessalyTokens.Light
    HomeView {
        anchors.fill: parent
        view: QtObject {
            property string idleSurface: "home"
            property var idleHome: ({ title: "Bring your devices together.", summary: "Share a screen, sign, send files.",
                                      share: {}, tools: [] })
            property var waiting: ({ steps: [] })
            property var browse: ({ rows: [] })
            property var focusedSheet: ({ kind: "none" })
            property var taskPanels: values.taskPanels || ({})
            property var root: values.root
            property var supportBanner: values.supportBanner || null
            property var workspace: values.workspace || ({})
            property var pressed: []
            signal viewerFrameChanged()
            function activate(identifier) {}
            function returnToIdleHome() {}
            function playHomeEntrance() {}
            function pressSupport(action) {}
            property var sheetPresses: []
            // As the bridge: an answer takes the sheet and its layer away.
            function pressSheet(action) {
                sheetPresses = sheetPresses.concat([action]);
                focusedSheet = { kind: "none" };
                root = values.root;
            }
            function pressFeature(feature, action) {}
            function selectDockTab(surface) { pressed = pressed.concat([surface]) }
            function pressEndConnection() {}
            function viewerFrame() { return null }
        }
    }
    readonly property var values: (%1)
})QML";

struct Home {
    std::unique_ptr<QQmlEngine> engine = std::make_unique<QQmlEngine>();
    std::unique_ptr<QObject> object;
    QQuickWindow* window = nullptr;

    explicit Home(const QString& values) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(engine.get());
        component.setData(QString::fromUtf8(homeWindow).arg(values).toUtf8(), QUrl(QStringLiteral("qrc:/home.qml")));
        object.reset(component.create());
        if (!object) {
            ADD_FAILURE() << qPrintable(component.errorString());
            return;
        }
        window = qobject_cast<QQuickWindow*>(object.get());
    }
    // Through the drawn tree: a repeater's items are no QObject children of anything.
    static QQuickItem* find(QQuickItem* at, const QString& name) {
        if (at->objectName() == name) {
            return at;
        }
        for (QQuickItem* child : at->childItems()) {
            if (QQuickItem* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }
    QQuickItem* item(const char* name) const { return find(window->contentItem(), QString::fromUtf8(name)); }
    // In the window's content, as drawn.
    QRectF rect(const char* name) const {
        const QQuickItem* found = item(name);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
};

TEST(HomeOnX11, TheBannerSitsBetweenTheTitleBandAndThePage) {
    Home home(QStringLiteral(R"({
        root: { contentEnabled: true, layers: [], pill: { title: "Not connected" }, surface: "idleHome" },
        supportBanner: { headline: "App did not exit normally last time",
                         detail: "You can keep working; a report lets you preview what will be sent first.",
                         later: { action: "supportLater", title: "Later", style: "smallPlain", identifier: "support.dismiss" },
                         report: { action: "supportReport", title: "Report issue", style: "smallPrimary", identifier: "" } }
    })"));
    ASSERT_NE(home.window, nullptr);
    ASSERT_TRUE(waitFor([&] { return home.window->isExposed(); }));
    ASSERT_TRUE(waitFor([&] { return home.item("home.start.column") != nullptr && !home.rect("support.suggestion").isEmpty(); }));
    const QRectF band = home.rect("titlebar.mover");
    const QRectF banner = home.rect("support.suggestion");
    ASSERT_FALSE(band.isEmpty());
    EXPECT_GE(banner.top(), band.bottom());
    EXPECT_EQ(banner.width(), 900);
    // The page's first line (the accent bar) starts below the banner once it has risen in.
    ASSERT_TRUE(waitFor([&] { return home.item("home.surface")->opacity() == 1; }));
    EXPECT_GE(home.rect("home.start.column").top(), banner.bottom());
    EXPECT_FALSE(banner.intersects(home.rect("home.start.column")));
}

TEST(HomeOnX11, ALongTaskPageScrollsUnderTheWheelWithTheDockInView) {
    Home home(QStringLiteral(R"({
        root: { contentEnabled: true, layers: [], pill: { title: "Connected" }, surface: "workspaceFlow" },
        workspace: {
            flow: { kind: "active" },
            active: { page: "signature", pageIdentifier: "workspace.task.layout", animationDuration: 0.22 },
            strip: { peerName: "Studio tablet", peerPlatform: "iPadOS", trustedTitle: "Trusted",
                     capabilitySummary: "Screen \u00b7 Files", exposure: "notShared",
                     facts: [{ title: "Screen", value: "Not sharing yet", emphasised: false }],
                     endTitle: "End connection", accessibilityIdentifier: "workspace.connection.card" },
            dock: { accessibilityIdentifier: "workspace.tools.card",
                    tabs: [{ icon: "display", title: "Screen", identifier: "workspace.overview.open", surface: "overview",
                             attention: false, selected: false, pulses: false },
                           { icon: "signature", title: "Signature", identifier: "workspace.signature.open",
                             surface: "signature", attention: false, selected: true, pulses: false }] } },
        taskPanels: { card: { title: "Signature Pad", icon: "signature", panels: "signature",
                              accessibilityIdentifier: "signature-pad.surface" },
        signature: { stage: "ready", beforeHeading: "Before you start", howHeading: "How it works",
            beforeRows: [{ text: "Screen sharing is stopped", mark: "done", highlighted: false },
                         { text: "The tablet is awake", mark: "done", highlighted: false },
                         { text: "The document is open", mark: "upcoming", highlighted: false }],
            steps: [{ text: "Select the signing area", mark: "current", highlighted: true },
                    { text: "Confirm it on the tablet", mark: "upcoming", highlighted: false },
                    { text: "Sign with the pen", mark: "upcoming", highlighted: false },
                    { text: "Check the result", mark: "upcoming", highlighted: false }],
            detail: "The area is marked over every monitor; Escape cancels.", detailIsAttention: false,
            action: { kind: "start", title: "Select signing area", identifier: "signature-pad.intent.start",
                      enabled: true, showsProgress: false } } }
    })"));
    ASSERT_NE(home.window, nullptr);
    ASSERT_TRUE(waitFor([&] { return home.window->isExposed(); }));
    ASSERT_TRUE(waitFor([&] { return home.item("signature-pad.surface") != nullptr; }));
    auto* scroll = home.item("workspace.active.scroll");
    ASSERT_NE(scroll, nullptr);
    ASSERT_TRUE(waitFor([&] { return scroll->property("contentHeight").toDouble() > scroll->height(); }))
        << "the page fits its room: nothing to scroll";
    const QRectF strip = home.rect("workspace.connection.card");
    const QRectF dock = home.rect("workspace.tools.card");
    const QRectF content(0, 0, home.window->width(), home.window->height());
    EXPECT_TRUE(content.contains(dock)) << "the dock is out of the window";
    EXPECT_NEAR(dock.bottom(), 540 - 20, 0.5);
    EXPECT_TRUE(home.item("workspace.active.scrollBar")->isVisible());

    // The wheel over the page's middle scrolls it.
    const QRectF room = home.rect("workspace.active.scroll");
    const QPoint middle = home.window->mapToGlobal(room.center().toPoint());
    xdotool({"mousemove", QString::number(middle.x()), QString::number(middle.y())});
    for (int i = 0; i < 10 && scroll->property("contentY").toDouble() <= 0; ++i) {
        xdotool({"click", "5"});
        waitFor([&] { return scroll->property("contentY").toDouble() > 0; }, 1000);
    }
    ASSERT_GT(scroll->property("contentY").toDouble(), 0);
    EXPECT_EQ(home.rect("workspace.connection.card"), strip);
    EXPECT_EQ(home.rect("workspace.tools.card"), dock);

    // The dock still answers a click through the X server.
    auto* tab = home.item("workspace.overview.open");
    ASSERT_NE(tab, nullptr);
    const QPoint centre = tab->mapToGlobal(QPointF(tab->width() / 2, tab->height() / 2)).toPoint();
    xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
    QObject* view = home.item("home")->property("view").value<QObject*>();
    ASSERT_TRUE(waitFor([&] { return view->property("pressed").toStringList() == QStringList{"overview"}; }));
}

QPoint centreOf(QQuickItem* item) {
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void clickAt(const QPoint& point) {
    xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
}

// Each sheet and notice of the home, answered with a click on its button: the next
// click, on a tab, acts at once. The fade is slow here, as in a window drawn seldom
// (a busy viewer): a sheet that fades takes no click, whatever its opacity.
TEST(HomeOnX11, AfterEverySheetAClickOnATabActsAtOnce) {
    Home home(QStringLiteral(R"({
        root: { contentEnabled: true, layers: [], pill: { title: "Connected" }, surface: "workspaceFlow",
                animationDuration: 2, fadeDuration: 2 },
        workspace: {
            flow: { kind: "active" },
            active: { page: "connectionStatus", pageIdentifier: "workspace.overview.layout", animationDuration: 0.22 },
            strip: { peerName: "Studio tablet", peerPlatform: "iPadOS", trustedTitle: "Trusted",
                     capabilitySummary: "Screen \u00b7 Clipboard", exposure: "notShared",
                     facts: [{ title: "Screen", value: "Live", emphasised: false }],
                     endTitle: "", accessibilityIdentifier: "workspace.connection.card" },
            dock: { accessibilityIdentifier: "workspace.tools.card",
                    tabs: [{ icon: "display", title: "Screen", identifier: "workspace.overview.open", surface: "overview",
                             attention: false, selected: true, pulses: false },
                           { icon: "clipboard", title: "Clipboard", identifier: "workspace.clipboard.open",
                             surface: "clipboard", attention: false, selected: false, pulses: false }] } }
    })"));
    ASSERT_NE(home.window, nullptr);
    ASSERT_TRUE(waitFor([&] { return home.window->isExposed(); }));
    ASSERT_TRUE(waitFor([&] { return home.item("workspace.clipboard.open") != nullptr; }));
    QObject* view = home.item("home")->property("view").value<QObject*>();
    QQuickItem* layer = home.item("home.focusedSheet");
    ASSERT_NE(layer, nullptr);

    struct Sheet {
        const char* kind;
        const char* title;
        const char* action;
    };
    const Sheet sheets[] = {
        {"notice", "Attention", "noticeOK"},
        {"clipboardDecision", "Copy this text to your clipboard?", "clipboardCopy"},
        {"controlDecision", "Allow the other device to control this computer?", "controlAllow"},
        {"cameraDecision", "Allow the other device to send its camera?", "cameraDeny"},
        {"requestOutcome", "Could not reach the other device", "requestBack"},
        {"endWorkspace", "End the connection?", "endCancel"},
        {"workspaceDisconnected", "The connection was lost", "disconnectedDismiss"},
        {"remoteHostEnded", "The other device ended the connection", "remoteEndedDismiss"},
        {"journeyConflict", "Finish the current task first", "journeyConflictAcknowledge"},
        {"windowReturn", "Move windows back to this computer?", "windowReturnCancel"},
    };
    int round = 0;
    for (const Sheet& sheet : sheets) {
        SCOPED_TRACE(sheet.kind);
        const QString button = QStringLiteral("test.sheet.answer.%1").arg(round);
        QVariantMap answer{{"action", QString::fromUtf8(sheet.action)}, {"title", QStringLiteral("OK")},
                           {"style", QStringLiteral("primary")}, {"shortcut", QStringLiteral("return")},
                           {"identifier", button}};
        QVariantMap message{{"kind", QString::fromUtf8(sheet.kind)}, {"width", 580},
                            {"eyebrow", QStringLiteral("Workspace")}, {"title", QString::fromUtf8(sheet.title)},
                            {"detail", QStringLiteral("The other device took a copy of this computer's clipboard.")},
                            {"buttons", QVariantList{answer}}};
        if (std::string_view(sheet.kind) == "clipboardDecision") {
            message.insert(QStringLiteral("clipboard"),
                           QVariantMap{{"isImage", false}, {"text", QStringLiteral("a text")}});
        }
        QVariantMap root = view->property("root").toMap();
        root.insert(QStringLiteral("layers"),
                    QVariantList{QVariantMap{{"kind", QString::fromUtf8(sheet.kind)}, {"zIndex", 10}, {"order", 0},
                                             {"message", QString()}}});
        root.insert(QStringLiteral("scrimOpacity"), 0.2);
        view->setProperty("root", root);
        view->setProperty("focusedSheet", message);
        ASSERT_TRUE(waitFor([&] { return layer->opacity() == 1 && home.item(qPrintable(button)) != nullptr; }));

        // Answered through the X server, as a person does; the sheet starts its fade.
        const auto answersBefore = view->property("sheetPresses").toStringList().size();
        clickAt(centreOf(home.item(qPrintable(button))));
        ASSERT_TRUE(waitFor([&] { return view->property("sheetPresses").toStringList().size() > answersBefore; }));

        const char* tab = round % 2 == 0 ? "workspace.clipboard.open" : "workspace.overview.open";
        const auto pressesBefore = view->property("pressed").toStringList().size();
        clickAt(centreOf(home.item(tab)));
        // From the click's delivery by the X server, while the sheet still fades.
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(waitFor([&] { return view->property("pressed").toStringList().size() > pressesBefore; }, 1000))
            << "the click on the tab did nothing for " << clock.elapsed() << " ms";
        ASSERT_TRUE(waitFor([&] { return !layer->isVisible(); }));
        ++round;
    }
}

} // namespace
} // namespace quandrel

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    QApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

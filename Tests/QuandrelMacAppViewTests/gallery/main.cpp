// Renders every state of the gallery into <output>/<window>-<state>.png on the
// current display and writes an index.html that shows them all.
//   QuandrelMacAppGallery <output folder>

#include "BackgroundStates.hpp"
#include "QuandrelMacApp/Views/Kit/TessalyFonts.hpp"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

struct State {
    const char* name;
    const char* qml;
    // Ready to draw: the state's animations have settled.
    std::function<bool(QQuickWindow&)> settled;
};

const char* const mainWindowHeader = R"(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    id: galleryWindow
    width: 900; height: 620; visible: true; title: "Zorvalis"
    color: TessalyTokens.canvas
    property var texts: ({ appName: "Zorvalis", homeTitle: "Bring your devices together.",
        homeSummary: "Share a screen, write a signature, or send a file.",
        firstRunConsentTitle: "Help improve Zorvalis with usage analytics?",
        firstRunConsentLede: "Optional. Everything works the same whether you choose Share or Don\u2019t share.",
        firstRunConsentShare: "Share", firstRunConsentNoShare: "Don\u2019t share", firstRunStart: "Start using" })
    property var home: ({ statusTitle: "Ready to connect", localName: "Studio workstation",
        availability: "Connectable", nextScreenConfiguration: "Next share: mirror \u00b7 30 FPS",
        nearby: [ { displayName: "Anna\u2019s tablet", detail: "Tablet \u00b7 Connectable" } ] })
)";

QString mainWindow(const char* body) {
    return QString::fromUtf8(mainWindowHeader) + QString::fromUtf8(body) + "}";
}

bool stackSettled(QQuickWindow& window, double opacity) {
    auto* stack = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("splash.stack"));
    return stack != nullptr && stack->opacity() == opacity;
}


// A kit page drawn twice, light on the left and dark on the right, in one window.
QString kitPage(const char* body, int height) {
    return QString::fromUtf8(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    width: 1240; height: %1; visible: true; title: "Kit"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                id: side
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 620; height: %1
                color: TessalyTokens.canvas
                Item {
                    x: 20; y: 20; width: side.width - 40; height: side.height - 40
                    %2
                }
            }
        }
    }
})QML").arg(height).arg(QString::fromUtf8(body));
}

const char* const tokensPage = R"QML(
    Grid {
        columns: 3; columnSpacing: 10; rowSpacing: 4
        Repeater {
            model: TessalyTokens.colorTable
            delegate: Row {
                required property var modelData
                spacing: 6
                Rectangle { width: 22; height: 22; radius: 5; color: modelData.color; border.color: TessalyTokens.line }
                Text { width: 150; anchors.verticalCenter: parent.verticalCenter; text: modelData.name
                       color: TessalyTokens.ink; font.pixelSize: 11; font.family: TessalyKit.fontFamily }
            }
        }
    }
    Row {
        y: 400; spacing: 8
        Repeater {
            model: ["accent", "attention", "danger", "infoAccent", "soft", "card", "cardBorder"]
            delegate: Column {
                required property string modelData
                spacing: 2
                Rectangle { width: 70; height: 34; radius: 8; color: MacCommercialStyle[modelData]
                            border.color: TessalyTokens.line }
                Text { text: modelData; color: TessalyTokens.muted; font.pixelSize: 10 }
            }
        }
    }
    Row {
        y: 470; spacing: 4
        Repeater {
            model: ["hero", "heroHover", "heroPressed", "heroText", "heroMuted", "mint", "canvas", "surface",
                    "inset", "border", "toolInk", "hover", "hoverLine", "drawingLine", "drawingSoft",
                    "tileLine", "tilePressed"]
            delegate: Rectangle { required property string modelData; width: 30; height: 30; radius: 6
                                  color: MacStudioStyle[modelData]; border.color: "#80808080" }
        }
    }
    Text { y: 510; text: "Studio palette, fixed"; color: TessalyTokens.muted; font.pixelSize: 11 }
)QML";

const char* const iconsPage = R"QML(
    Column {
        spacing: 14
        Flow {
            width: 580; spacing: 14
            Repeater {
                model: TessalyKit.iconNames
                delegate: Column {
                    required property string modelData
                    width: 64; spacing: 4
                    Row {
                        spacing: 6
                        TessalyWorkspaceIcon { name: modelData; size: 24; color: TessalyTokens.ink }
                        TessalyWorkspaceIcon { name: modelData; size: 48; color: TessalyTokens.accent }
                    }
                    Text { width: 64; text: modelData; color: TessalyTokens.muted; font.pixelSize: 9
                           elide: Text.ElideRight }
                }
            }
        }
        Row {
            spacing: 18
            Repeater {
                model: TessalyKit.symbolNames
                delegate: Row {
                    required property string modelData
                    spacing: 6
                    MacSymbol { name: modelData; size: 16; weight: Font.Normal; color: TessalyTokens.ink }
                    MacSymbol { name: modelData; size: 32; weight: Font.Bold; color: TessalyTokens.accent }
                    Text { text: modelData; color: TessalyTokens.muted; font.pixelSize: 11 }
                }
            }
        }
    }
)QML";

const char* const buttonsPage = R"QML(
    Column {
        spacing: 10
        Repeater {
            model: TessalyKit.buttonRoles
            delegate: Row {
                required property string modelData
                spacing: 8
                Text { width: 78; anchors.verticalCenter: parent.verticalCenter; text: modelData
                       color: TessalyTokens.muted; font.pixelSize: 11 }
                TessalyButton { role: modelData; text: "At rest"; minimumHeight: 32 }
                TessalyButton { role: modelData; text: "Pressed"; minimumHeight: 40; down: true }
                TessalyButton { role: modelData; text: "Disabled"; minimumHeight: 40; enabled: false }
                TessalyButton { role: modelData; text: "Tall 42"; minimumHeight: 42 }
            }
        }
        TessalyButton { role: "primary"; text: "Filling the width at 40"; minimumHeight: 40; fillsWidth: true
                        width: 580 }
        TessalyButton { role: "secondary"; text: "Hugging its label"; minimumHeight: 40 }
        TessalyButton { role: "primary"; width: 200; minimumHeight: 42
                        text: "A long label wraps onto a second line instead of being cut" }
    }
)QML";

const char* const requestCardPage = R"QML(
    Rectangle {
        width: 440; height: childrenRect.height + 48
        color: MacCommercialStyle.card; radius: 16
        border.color: MacCommercialStyle.cardBorder
        Column {
            x: 24; y: 24; width: 392; spacing: 14
            MacCardHeader {
                width: parent.width
                symbol: "checkmark.circle.fill"; eyebrow: "Workspace request"
                title: "Anna's tablet wants to join this computer"
                showsWordmark: true
            }
            MacCardRail { width: parent.width }
            MacCardFacts {
                width: parent.width
                facts: [{ label: "Device", value: "Anna's tablet" }, { label: "Network", value: "Studio Wi-Fi" },
                        { label: "Task", value: "Share a screen and write a signature on a long contract" }]
            }
            MacCardPairingCode { width: parent.width; challenge: "12 34 56"; boxHeight: 48 }
            MacCardBody {
                width: parent.width
                text: "Compare the code with the one on the tablet before you allow it. ".repeat(8)
            }
            MacCardDecisionRow {
                width: parent.width
                primary: TessalyButton { role: "primary"; text: "Allow"; minimumHeight: 40 }
                secondary: TessalyButton { role: "secondary"; text: "Deny"; minimumHeight: 40 }
            }
        }
    }
    Column {
        x: 0; y: 600; spacing: 10
        Repeater {
            model: [560, 300, 200]
            delegate: Rectangle {
                required property int modelData
                width: modelData; height: bar.height; color: "transparent"
                border.color: TessalyTokens.line
                MacCardActions {
                    id: bar
                    width: parent.width
                    primary: TessalyButton { role: "primary"; text: "Allow once"; minimumHeight: 32 }
                    secondary: TessalyButton { role: "secondary"; text: "Not now"; minimumHeight: 32 }
                    details: TessalyButton { role: "secondary"; text: "Details"; minimumHeight: 28 }
                }
            }
        }
    }
)QML";

const char* const choicePage = R"QML(
    Column {
        spacing: 16; width: 580
        Row {
            spacing: 10
            TessalyChoiceCard { width: 180; title: "Mirror"; detail: "Show the same picture."; selected: true
                                accessibilityIdentifier: "gallery.mirror" }
            TessalyChoiceCard { width: 180; title: "Extend"; detail: "Use the device as a second display beside this one." }
            TessalyChoiceCard { width: 180; title: "No detail" }
        }
        TessalyFieldGroup {
            width: 580; title: "Screen"; card: true
            Text { width: parent.width; height: 36; verticalAlignment: Text.AlignVCenter; text: "Resolution"
                   color: TessalyTokens.ink; font.pixelSize: 13 }
            Rectangle { width: parent.width; height: 1; color: MacStudioStyle.border }
            Text { width: parent.width; height: 36; verticalAlignment: Text.AlignVCenter; text: "Frame rate"
                   color: TessalyTokens.ink; font.pixelSize: 13 }
        }
        TessalyFieldGroup {
            width: 580; title: "Without a card"; card: false
            Text { text: "Fields placed directly"; color: TessalyTokens.ink; font.pixelSize: 13 }
        }
        TessalyFieldGroup {
            width: 580; title: ""; card: true
            Text { height: 32; verticalAlignment: Text.AlignVCenter; text: "No title, in a card"
                   color: TessalyTokens.ink; font.pixelSize: 13 }
        }
    }
)QML";

const char* const revealPage = R"QML(
    Row {
        spacing: 20
        Repeater {
            model: [false, true]
            delegate: Column {
                required property bool modelData
                spacing: 6
                Rectangle {
                    width: 270; height: 170; color: "white"
                    FirstFrameReveal {
                        anchors.fill: parent; active: modelData; reduceMotion: false
                        Rectangle { anchors.fill: parent; color: TessalyTokens.viewerCanvas
                            Text { anchors.centerIn: parent; text: "Peer's screen"; color: TessalyTokens.viewerInk } }
                    }
                }
                Text { text: modelData ? "After the first frame (1.0)" : "Before the first frame (0.96)"
                       color: TessalyTokens.muted; font.pixelSize: 11 }
            }
        }
    }
)QML";

} // namespace

int main(int argc, char** argv) {
    // The application's style (its main sets the same).
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    QGuiApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.path());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));

    const auto always = [](QQuickWindow&) { return true; };
    GalleryStates states = {
        {"splash-before-play",
         {R"(import Quandrel.Views
             MacStartupSplashWindow { visible: true; presentation: null })",
          [](QQuickWindow& w) { return stackSettled(w, 0); }}},
        {"splash-after-play",
         {R"(import QtQuick
             import Quandrel.Views
             MacStartupSplashWindow { visible: true
                 presentation: QtObject { property bool visible: true; property int durationMilliseconds: 550
                                          property var bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] } })",
          [](QQuickWindow& w) { return stackSettled(w, 1); }}},
        {"main-first-run",
         {mainWindow(R"(MacMainContentView { anchors.fill: parent; page: "firstRun"; texts: galleryWindow.texts
                            firstRun: ({ phase: "consent" }) })"),
          always}},
        {"main-home",
         {mainWindow(R"(MacMainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home })"),
          always}},
        {"main-identity-alert",
         {mainWindow(R"(MacMainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home }
                        MacIdentityErrorAlert { anchors.fill: parent; shown: true
                            title: "Zorvalis could not prepare this Mac"; message: "Please reopen the app."
                            quitTitle: "Quit" })"),
          always}},
        {"main-cleanup-alert-sheet",
         {mainWindow(R"(
                        MacMainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; terminationPending: true }
                        MacAlertWindow { visible: true; transientParent: galleryWindow; modality: Qt.WindowModal
                            x: galleryWindow.x + (galleryWindow.width - width) / 2; y: galleryWindow.y + 60; asSheet: true
                            messageText: "Sharing resources are still cleaning up"
                            informativeText: "Sharing resources could not be released safely. Stay in the app and try quitting again. If this repeats, report the problem with new logs."
                            buttonTitle: "Stay in App" })"),
          always}},
        {"kit-tokens", {kitPage(tokensPage, 560), always}},
        {"kit-icons", {kitPage(iconsPage, 480), always}},
        {"kit-buttons", {kitPage(buttonsPage, 640), always}},
        {"kit-request-card", {kitPage(requestCardPage, 900), always}},
        {"kit-choice-cards", {kitPage(choicePage, 420), always}},
        {"kit-first-frame-reveal", {kitPage(revealPage, 240), always}},
        {"settings-window",
         {R"(import QtQuick
             import Quandrel.Views
             MacSettingsWindow { visible: true
                 content: QtObject { property string title: "Settings"; function close() {} } })",
          always}},
    };

    appendBackgroundPresenceStates(states);

    QStringList written;
    int failures = 0;
    for (const auto& [name, state] : states) {
        QQmlComponent component(&engine);
        component.setData(state.first.toUtf8(), QUrl(QStringLiteral("qrc:/gallery/") + name + ".qml"));
        std::unique_ptr<QObject> object(component.create());
        auto* window = qobject_cast<QQuickWindow*>(object.get());
        if (window == nullptr) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(component.errorString()));
            ++failures;
            continue;
        }
        window->show();
        QElapsedTimer timer;
        timer.start();
        int frames = 0;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; });
        while ((!window->isExposed() || frames < 2 || !state.second(*window)) && timer.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        // Every window of the state, the main one first (an alert is a window of its own).
        QImage image = window->grabWindow();
        for (QWindow* other : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(other);
            if (quick == nullptr || quick == window || !quick->isVisible()) {
                continue;
            }
            const QImage overlay = quick->grabWindow();
            QImage combined = image.convertToFormat(QImage::Format_ARGB32);
            QPainter painter(&combined);
            painter.drawImage(QPoint((image.width() - overlay.width()) / 2, 60), overlay);
            painter.end();
            image = combined;
        }
        const QString file = name + ".png";
        if (image.isNull() || !image.save(output.filePath(file))) {
            std::fprintf(stderr, "%s: could not be drawn\n", qPrintable(name));
            ++failures;
            continue;
        }
        written << file;
        std::printf("%s\n", qPrintable(output.filePath(file)));
    }

    QFile index(output.filePath(QStringLiteral("index.html")));
    if (index.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream html(&index);
        html << "<!doctype html><html><head><meta charset=\"utf-8\"><title>Zorvalis gallery</title>"
                "<style>body{font-family:sans-serif;background:#eef1f0;margin:24px}"
                "figure{display:inline-block;margin:12px;vertical-align:top}"
                "img{border:1px solid #ccd;background:#fff;max-width:920px}</style></head><body>"
                "<h1>Zorvalis gallery</h1>\n";
        for (const auto& file : written) {
            html << "<figure><img src=\"" << file << "\" alt=\"" << file << "\"><figcaption>" << file
                 << "</figcaption></figure>\n";
        }
        html << "</body></html>\n";
    }
    return failures == 0 ? 0 : 1;
}

// Renders every state of the gallery into <output>/<window>-<state>.png on the
// current display and writes an index.html that shows them all.
//   QuandrelMacAppGallery <output folder>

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
    const std::vector<std::pair<QString, std::pair<QString, std::function<bool(QQuickWindow&)>>>> states = {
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
        {"settings-window",
         {R"(import QtQuick
             import Quandrel.Views
             MacSettingsWindow { visible: true
                 content: QtObject { property string title: "Settings"; function close() {} } })",
          always}},
    };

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

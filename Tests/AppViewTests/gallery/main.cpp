// Renders every state of the gallery into <output>/<window>-<state>.png on the
// current display and writes an index.html that shows them all.
//   QuandrelAppGallery <output folder>

#include "BackgroundStates.hpp"
#include "HomeSheetStates.hpp"
#include "SettingsStates.hpp"
#include "FirstRunStates.hpp"
#include "CastingStates.hpp"
#include "HomeStates.hpp"
#include "SupportReportStates.hpp"
#include "WorkspaceStates.hpp"
#include "SignatureCameraPanelStates.hpp"
#include "TaskPanelStates.hpp"
#include "HostWorkspaceStates.hpp"
#include "WorkspaceChromeStates.hpp"
#include "Core/Discovery/WorkspaceQRCodeGenerator.hpp"
#include "App/Bridge/SupportScreenshotImageProvider.hpp"
#include "Core/Discovery/WorkspaceQRInvitation.hpp"
#include "App/Views/Kit/StudioItems.hpp"
#include "App/Views/Kit/TessalyAccessibility.hpp"
#include "App/Views/Kit/TessalyFonts.hpp"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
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
    // The home's view state as its bridge hands it over.
    QtObject {
        id: homeStub
        property bool searching: false
        property bool anotherComputer: true
        property string idleSurface: "home"
        readonly property var idleHome: ({ title: "Bring your devices together.",
            summary: "Share a screen, write a signature, or send a file.", entranceHidden: false,
            share: { symbol: "rectangle.connected.to.line.below",
              title: "Share this computer",
                     detail: "Mirror or extend this screen on your phone or tablet.", actionTitle: "Connect device",
                     actionIdentifier: "home.intent.view-computer", rowForm: false, enabled: true, entranceIndex: 3 },
            tools: [ { symbol: "signature",
              title: "Signature Pad",
                       detail: "Write on your phone or tablet, right where you need it on this computer.",
                       actionTitle: "Connect device", actionIdentifier: "home.intent.signature", enabled: true, entranceIndex: 4 },
                     { symbol: "folder",
                       title: "File transfer",
                       detail: "Send files between devices and keep track of every transfer.",
                       actionTitle: "Connect device", actionIdentifier: "home.intent.files", enabled: true, entranceIndex: 5 },
                     { symbol: "video",
                       title: "Camera", detail: "Use your phone or tablet as a camera.",
                       actionTitle: "Connect device", actionIdentifier: "home.intent.mobile-camera", enabled: true, entranceIndex: 6 } ],
            anotherComputer: anotherComputer ? { symbol: "arrow.up.right",
              tint: "accent", tintSoft: "accentSoft",
                title: "Connect to another computer",
                detail: "Find another computer nearby. A Workspace starts only after the other device allows it.",
                actionTitle: searching ? "Finding\u2026" : "Choose computer", actionIdentifier: "workspace.chooseComputer",
                rowForm: true, enabled: !searching, entranceIndex: -1 } : undefined })
        readonly property var waiting: ({ symbol: "signature",
          title: "Signature Pad",
            detail: "Write on your phone or tablet, right where you need it on this computer.", backTitle: "Back",
            hasInvitation: false })
        // The nearby computers, with the texts the home's view gives them.
        readonly property var browse: ({ heading: { title: "Choose a computer",
                                                    summary: "Computers nearby that can start a Workspace." },
            rows: [ { id: "studio", displayName: "Studio workstation", detail: "Linux \u00b7 Connectable",
                      enabled: true, showsDivider: false, connectTitle: "Connect",
                      accessibilityLabel: "Connect to Studio workstation",
                      icon: { symbol: "desktopcomputer", tile: 32, symbolSize: 16, cornerRadius: 8 } } ],
            backTitle: "Back", searchTitle: "Search again", searchEnabled: true })
        function activate(identifier) {}
        function returnToIdleHome() {}
        function playHomeEntrance() {}
    }
)";

QString mainWindow(const char* body) {
    return QString::fromUtf8(mainWindowHeader) + QString::fromUtf8(body) + "}";
}

// The home's surface has finished rising in.
bool homeSettled(QQuickWindow& window) {
    auto* surface = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("home.surface"));
    if (surface == nullptr) {
        return false;
    }
    // The leaving surface, if any, has faded out.
    auto* leaving = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("home.surface.leaving"));
    return !surface->childItems().isEmpty() && surface->opacity() == 1 && surface->property("riseY").toDouble() == 0 &&
           (leaving == nullptr || !leaving->isVisible() || leaving->opacity() == 0);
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
})QML")
        .arg(height)
        .arg(QString::fromUtf8(body));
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
                Rectangle { width: 70; height: 34; radius: 8; color: CommercialStyle[modelData]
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
                                  color: StudioStyle[modelData]; border.color: "#80808080" }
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
                    Symbol { name: modelData; size: 16; weight: Font.Normal; color: TessalyTokens.ink }
                    Symbol { name: modelData; size: 32; weight: Font.Bold; color: TessalyTokens.accent }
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
        color: CommercialStyle.card; radius: 16
        border.color: CommercialStyle.cardBorder
        Column {
            x: 24; y: 24; width: 392; spacing: 14
            CardHeader {
                width: parent.width
                symbol: "checkmark.circle.fill"; eyebrow: "Workspace request"
                title: "Anna's tablet wants to join this computer"
                showsWordmark: true
            }
            CardRail { width: parent.width }
            CardFacts {
                width: parent.width
                facts: [{ label: "Device", value: "Anna's tablet" }, { label: "Network", value: "Studio Wi-Fi" },
                        { label: "Task", value: "Share a screen and write a signature on a long contract" }]
            }
            CardPairingCode { width: parent.width; challenge: "12 34 56"; boxHeight: 48 }
            CardBody {
                width: parent.width
                text: "Compare the code with the one on the tablet before you allow it. ".repeat(8)
            }
            CardDecisionRow {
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
                CardActions {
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
            Rectangle { width: parent.width; height: 1; color: StudioStyle.border }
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

// The studio home: backdrop, title band with the status pill, hero and three tools.
QString studioHome(int width, int height, const char* extra) {
    return QString::fromUtf8(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    id: galleryWindow
    width: %1; height: %2; visible: true; title: "Zorvalis"
    TessalyTokens.appearance: TessalyTokens.Light
    StudioBackdrop { anchors.fill: parent; animate: false }
    TitlebarChrome {
        width: parent.width
        Rectangle {
            width: pill.implicitWidth + 24; height: 28; radius: 14
            color: TessalyTokens.surface; border.color: TessalyTokens.line
            Row {
                id: pill
                x: 12; anchors.verticalCenter: parent.verticalCenter; spacing: 8
                StatusPillDot { anchors.verticalCenter: parent.verticalCenter; color: TessalyTokens.accent }
                Text { text: "Ready to connect"; font.family: TessalyKit.fontFamily; font.pixelSize: 12
                       font.weight: Font.DemiBold; color: TessalyTokens.ink }
            }
        }
    }
    Flickable {
        y: 52; width: parent.width; height: parent.height - 52
        contentHeight: home.height + 48
        Column {
            id: home
            x: 24; y: 24; width: parent.width - 48; spacing: 12
            StudioEntrance {
                width: parent.width; index: 0
                StudioTaskCard {
                    objectName: "hero"
                    title: "View a computer"
                    detail: "See and control another computer nearby, or share this screen with it. Both sides confirm with a six-digit code."
                    actionTitle: "Find a computer"; actionIdentifier: "home.intent.view-computer"
                }
            }
            StudioTaskLayout {
                width: parent.width; gap: 12
                StudioTaskCard { symbol: "signature"; objectName: "toolSignature"; title: "Signature"
                                    detail: "Sign a document on the phone's screen." }
                StudioTaskCard { symbol: "folder"; objectName: "toolFiles"; title: "Files"
                                    detail: "Send files to the phone and receive them back." }
                StudioTaskCard { symbol: "video"; objectName: "toolCamera"; title: "Camera"
                                    detail: "Use the phone as this computer's camera." }
            }
        }
    }
    %3
})QML")
        .arg(width)
        .arg(height)
        .arg(QString::fromUtf8(extra));
}

const char* const studioPiecesPage = R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    width: 1240; height: 650; visible: true; title: "Studio pieces"
    color: "#e9ecea"
    TessalyTokens.appearance: TessalyTokens.Light
    Text { x: 20; y: 12; text: "Backdrop: left end, right end, increased contrast"; color: "#445"; font.pixelSize: 12 }
    Row {
        x: 20; y: 32; spacing: 16
        StudioBackdrop { width: 380; height: 220; animate: false; reduceMotion: false; increasedContrast: false }
        StudioBackdrop { width: 380; height: 220; animate: false; reduceMotion: false; increasedContrast: false
                            bandOffset: 70 }
        StudioBackdrop { width: 380; height: 220; animate: true; reduceMotion: false; increasedContrast: true }
    }
    Text { x: 20; y: 270; text: "Pulse with Reduce Motion; studio panel"; color: "#445"; font.pixelSize: 12 }
    TessalyButton {
        x: 20; y: 300; role: "primary"; text: "Show the code"; minimumHeight: 40
        StudioPulse { active: true; reduceMotion: true }
    }
    TessalyButton {
        x: 200; y: 300; role: "secondary"; text: "Not pulsing"; minimumHeight: 40
        StudioPulse { active: false }
    }
    StudioActionPanel {
        x: 420; y: 290; width: 400; height: 340
        StudioPanelHeader {
            width: 376; heading: "Share this screen"; detail: "Pick what the phone sees."
            Symbol { anchors.centerIn: parent; name: "doc.text"; size: 18; color: StudioStyle.mint
                        weight: Font.DemiBold }
        }
        Item { width: 1; height: 10 }
        StudioPanelRow { width: 376; text: "Phone connected"; mark: "done" }
        StudioPanelRow { width: 376; text: "Choose a display to share"; mark: "current"; highlighted: true }
        StudioPanelRow { width: 376; text: "Start sharing"; mark: "upcoming" }
        StudioPanelRow { width: 376; text: "Screen recording permission was refused"; mark: "problem" }
        StudioPanelRow { width: 376; text: "Sharing stops when the phone locks or leaves the network, so keep it close by."
                            mark: "note" }
        actions: [
            TessalyButton { role: "secondary"; text: "Cancel"; minimumHeight: 32 },
            TessalyButton { role: "primary"; text: "Start"; minimumHeight: 32 }
        ]
    }
    StudioActionPanel {
        x: 840; y: 290; width: 380; height: 340
        StudioPanelHeader {
            width: 356; heading: "A short panel"
            Symbol { anchors.centerIn: parent; name: "checkmark"; size: 18; color: StudioStyle.mint
                        weight: Font.DemiBold }
        }
        actions: [ TessalyButton { role: "primary"; text: "Done"; minimumHeight: 32 } ]
    }
})QML";

const char* const homeTaskRowsPage = R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    width: 720; height: 400; visible: true; title: "Home task rows"
    TessalyTokens.appearance: TessalyTokens.Light
    color: TessalyTokens.canvas
    Column {
        x: 30; y: 30; spacing: 24
        HomeTaskRow { width: 660; symbol: "circle"; title: "Another computer"
                      detail: "Connect to a computer on this network to see its screen or share yours."
                      actionTitle: "Browse" }
        HomeTaskRow { objectName: "hoveredRow"; width: 660; symbol: "checkmark"; title: "Another computer (hovered)"
                      detail: "Connect to a computer on this network to see its screen or share yours."
                      actionTitle: "Browse" }
        HomeTaskRow { width: 420; symbol: "doc.text"; title: "Narrow"
                      detail: "A long detail wraps onto further lines and the row grows taller, its action staying centred."
                      actionTitle: "Open" }
    }
})QML";

QString qrPiecesPage(const QString& codeFile) {
    return QString::fromUtf8(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    width: 1000; height: 560; visible: true; title: "QR pieces"
    TessalyTokens.appearance: TessalyTokens.Light
    color: TessalyTokens.canvas
    QRHeroBackground {
        width: 440; height: parent.height
        QRCodeCard {
            anchors.centerIn: parent
            source: "%1"
            accessibilityLabel: "Invitation code"; accessibilityIdentifier: "home.qr.code"
        }
    }
    Column {
        x: 480; y: 40; width: 480; spacing: 0
        QRStepRow { width: 480; symbol: "checkmark";
                    style: "current"; pulses: false
                       title: "Scan the code with the phone"
                       detail: "Open the camera and point it at the code."
            QRStepChip { text: "Waiting for the phone"; showsDot: true }
        }
        QRStepRow { width: 480; symbol: "doc.text";
                    style: "upcoming"
                       title: "Compare the code"; detail: "Both screens show the same six digits." }
        QRStepRow { width: 480; symbol: "circle";
                    style: "upcoming"; isLast: true
                       title: "Start working together"; detail: "Share a screen, files or a signature." }
        Item { width: 1; height: 30 }
        Row {
            spacing: 8
            StatusPillDot { anchors.verticalCenter: parent.verticalCenter; color: TessalyTokens.accent }
            Text { text: "Status dot"; color: TessalyTokens.ink; font.pixelSize: 12 }
            StatusPillDot { anchors.verticalCenter: parent.verticalCenter; color: TessalyTokens.attention }
            Text { text: "attention"; color: TessalyTokens.ink; font.pixelSize: 12 }
        }
    }
})QML")
        .arg(codeFile);
}

QString titleBand() {
    return QString::fromUtf8(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Kit
Window {
    id: galleryWindow
    width: 900; height: 200; visible: true; title: "Zorvalis"
    TessalyTokens.appearance: TessalyTokens.Dark
    color: TessalyTokens.canvas
    Text { x: 24; y: 90; text: "Content in a dark desktop"; color: TessalyTokens.ink; font.pixelSize: 14 }
    TitlebarChrome {
        width: parent.width
        TessalyButton { role: "secondary"; text: "Settings"; minimumHeight: 28 }
    }
})QML");
}

// Moves the pointer over the item named `name`; settled once it has been hovered
// for longer than its hover animations run.
std::function<bool(QQuickWindow&)> hovering(const char* name) {
    auto since = std::make_shared<QElapsedTimer>();
    return [name, since](QQuickWindow& window) {
        auto* item = window.findChild<QQuickItem*>(QString::fromUtf8(name));
        if (item == nullptr) {
            return false;
        }
        if (!item->property("hovered").toBool()) {
            const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QMouseEvent move(QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &move);
            since->invalidate();
            return false;
        }
        if (!since->isValid()) {
            since->start();
        }
        return since->elapsed() > 500;
    };
}

// A real invitation's code as the QR page draws it; its URL beside it for readers.
QString writeInvitationCode(const QDir& output) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::system_clock::now();
    const auto invitation = quandrel::WorkspaceQRInvitation::make(
        quandrel::WorkspaceQRInvitation::randomToken(), std::string("AbCdEfGhIjKlMnOpQrStUv"),
        "mac-00000000-0000-4000-8000-000000000001", "Studio workstation", "macos", "192.168.1.20", 48225,
        {"workspace.host"}, std::nullopt, now + 300s, now, "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM");
    const auto url = invitation.encodedURL();
    const auto code = quandrel::WorkspaceQRCodeGenerator::cgImage(url, "M");
    if (!code) {
        return {};
    }
    QImage image(int(code->width), int(code->height), QImage::Format_Grayscale8);
    for (std::size_t y = 0; y < code->height; ++y) {
        std::memcpy(image.scanLine(int(y)), code->pixels.data() + y * code->width, code->width);
    }
    const QString file = output.filePath(QStringLiteral("qr-invitation-source.png"));
    image.save(file);
    QFile text(output.filePath(QStringLiteral("qr-invitation-url.txt")));
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        text.write(QByteArray::fromStdString(url) + "\n");
    }
    return QUrl::fromLocalFile(file).toString();
}

// The texts a state draws that still hold a placeholder ("[[...]]"): none may reach a person.
int placeholderTexts(const QString& state) {
    int found = 0;
    const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
        if (!item->isVisible()) {
            return;
        }
        if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput")) {
            const QString text = item->property("text").toString();
            if (text.contains(QLatin1String("[["))) {
                std::fprintf(stderr, "%s: a drawn text holds a placeholder: %s\n", qPrintable(state), qPrintable(text));
                ++found;
            }
        }
        for (QQuickItem* child : item->childItems()) {
            walk(child);
        }
    };
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick != nullptr && quick->isVisible()) {
            walk(quick->contentItem());
        }
    }
    return found;
}

// The plain texts a window draws, one a line (a text's own line breaks as spaces): what a
// screen reader must find in the window's accessibility tree.
QString drawnTextsFile(const QString& state, const QQuickWindow& window) {
    const QStringList texts = quandrel::drawnPlainTexts(window.contentItem());
    const QString path = QDir::temp().filePath(QStringLiteral("gallery-texts-%1-%2.txt")
                                                   .arg(QCoreApplication::applicationPid())
                                                   .arg(state));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return {};
    }
    file.write(texts.join(QLatin1Char('\n')).toUtf8() + "\n");
    return path;
}

// QUANDREL_GALLERY_EACH_STATE="<command>": run with the state's name, its window's title
// and a file of the texts the window draws while the state is shown, the gallery answering
// meanwhile (an accessibility walk reads the window through it); a command that fails
// counts as the state's failure.
bool stateCheckPasses(const QString& state, const QQuickWindow& window) {
    const QString command = qEnvironmentVariable("QUANDREL_GALLERY_EACH_STATE");
    if (command.isEmpty()) {
        return true;
    }
    const QString texts = drawnTextsFile(state, window);
    QProcess check;
    check.setProcessChannelMode(QProcess::ForwardedChannels);
    check.start(command, {state, window.title(), texts});
    if (!check.waitForStarted(30000)) {
        std::fprintf(stderr, "%s: the state's check did not start\n", qPrintable(state));
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (check.state() != QProcess::NotRunning && timer.elapsed() < 300000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        check.waitForFinished(20);
    }
    if (check.state() != QProcess::NotRunning) {
        check.kill();
        check.waitForFinished(5000);
        std::fprintf(stderr, "%s: the state's check did not end within 300 s\n", qPrintable(state));
        return false;
    }
    if (!texts.isEmpty()) {
        QFile::remove(texts);
    }
    return check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    // The application's style (its main sets the same).
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) {
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    }
    // Widgets for the casting window's menu.
    QApplication app(argc, argv);
    quandrel::TessalyFonts::initializeKit();
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.path());

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The support sheet's screenshots, read as the application reads them.
    engine.addImageProvider(QString::fromLatin1(quandrel::SupportScreenshotImageProvider::providerName),
                            new quandrel::SupportScreenshotImageProvider());

    const auto always = [](QQuickWindow&) { return true; };
    GalleryStates states = {
        {"splash-before-play",
         {R"(import Quandrel.Views
             StartupSplashWindow { visible: true; presentation: null })",
          [](QQuickWindow& w) { return stackSettled(w, 0); }}},
        {"splash-after-play",
         {R"(import QtQuick
             import Quandrel.Views
             StartupSplashWindow { visible: true
                 presentation: QtObject { property bool visible: true; property int durationMilliseconds: 550
                                          property var bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] } })",
          [](QQuickWindow& w) { return stackSettled(w, 1); }}},
        {"main-home",
         {mainWindow(R"(MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; homeView: homeStub })"),
          homeSettled}},
        {"main-home-wide-searching",
         {mainWindow(R"(Component.onCompleted: { galleryWindow.width = 1240; galleryWindow.height = 780
                                                 homeStub.searching = true }
                        MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; homeView: homeStub })"),
          homeSettled}},
        {"main-home-without-computer-card",
         {mainWindow(R"(Component.onCompleted: homeStub.anotherComputer = false
                        MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; homeView: homeStub })"),
          homeSettled}},
        {"main-home-waiting",
         {mainWindow(R"(Component.onCompleted: homeStub.idleSurface = "waitingForMobile"
                        MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; homeView: homeStub })"),
          homeSettled}},
        {"main-home-browse",
         {mainWindow(R"(Component.onCompleted: homeStub.idleSurface = "browse"
                        MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; homeView: homeStub })"),
          homeSettled}},
        {"main-identity-alert",
         {mainWindow(R"(MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home }
                        IdentityErrorAlert { anchors.fill: parent; shown: true
                            title: "Zorvalis could not prepare this computer"; message: "Please reopen the app."
                            quitTitle: "Quit" })"),
          always}},
        {"main-cleanup-alert-sheet",
         {mainWindow(R"(
                        MainContentView { anchors.fill: parent; page: "home"; texts: galleryWindow.texts
                            home: galleryWindow.home; terminationPending: true }
                        AlertWindow { visible: true; transientParent: galleryWindow; modality: Qt.WindowModal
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
        {"studio-home-800", {studioHome(848, 640, ""), always}},
        {"studio-home-500", {studioHome(548, 900, ""), always}},
        {"studio-home-tool-hovered", {studioHome(848, 640, ""), hovering("toolFiles")}},
        {"studio-pieces", {QString::fromUtf8(studioPiecesPage), always}},
        {"studio-home-task-rows", {QString::fromUtf8(homeTaskRowsPage), hovering("hoveredRow")}},
        {"studio-qr-pieces", {qrPiecesPage(writeInvitationCode(output)), always}},
        {"studio-title-band", {titleBand(), always}},
        // Without a window manager nothing full-screens the window: the state is set directly.
        {"studio-title-band-immersive",
         {titleBand(),
          [](QQuickWindow& window) {
              quandrel::StudioKit::setImmersiveTitlebar(true, &window);
              return true;
          }}},
    };

    appendBackgroundPresenceStates(states);
    appendHomeSheetStates(states);
    appendSettingsStates(states);
    appendFirstRunStates(states);
    appendCastingStates(states);
    appendHomeStates(states, output);
    appendSupportReportStates(states, output);
    appendWorkspaceStates(states);
    appendSignatureCameraPanelStates(states);
    appendTaskPanelStates(states);
    appendHostWorkspaceStates(states);
    appendWorkspaceChromeStates(states);

    QStringList written;
    int failures = 0;
    // QUANDREL_GALLERY_ONLY="support- sheet-" renders only the states with those prefixes
    // ("main-home$": that state alone).
    const QStringList only = qEnvironmentVariable("QUANDREL_GALLERY_ONLY").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto wanted = [&only](const QString& name) {
        return only.isEmpty() || std::any_of(only.begin(), only.end(), [&name](const QString& prefix) {
                   return prefix.endsWith(QLatin1Char('$')) ? name == prefix.chopped(1)
                                                            : name.startsWith(prefix);
               });
    };
    for (const auto& [name, state] : states) {
        if (!wanted(name)) {
            continue;
        }
        // The pointer rests outside every window unless a state hovers something.
        QCursor::setPos(QGuiApplication::primaryScreen(), QPoint(1279, 799));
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
        std::fflush(stdout);
        failures += placeholderTexts(name);
        if (!stateCheckPasses(name, *window)) {
            std::fprintf(stderr, "%s: the state's check failed\n", qPrintable(name));
            ++failures;
        }
    }

    if (wanted(QStringLiteral("casting-"))) {
        renderCastingWindows(engine, output, written, failures);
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

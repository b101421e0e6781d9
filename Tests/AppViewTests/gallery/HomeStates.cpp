#include "HomeStates.hpp"

#include "App/Bridge/HomeSheetMaps.hpp"
#include "App/Bridge/HomeViewBridge.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>

namespace {

using namespace quandrel;
using namespace std::chrono_literals;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

WorkspaceQRInvitation invitation(const std::string& name, std::optional<WorkspaceEntryIntent> intent) {
    const auto now = std::chrono::system_clock::now();
    return WorkspaceQRInvitation::make(WorkspaceQRInvitation::randomToken(), std::string("AbCdEfGhIjKlMnOpQrStUv"),
                                       "mac-00000000-0000-4000-8000-000000000001", name, "macos", "192.168.1.20",
                                       48225, {"workspace.host"}, intent ? wireJourneyHint(*intent) : std::nullopt,
                                       now + 300s, now, "LHDhK3oGRvkiefQnx7OOczTY5Tic_xZ6HcMOc_gmtoM");
}

// A view over a port that issues invitations in `name`, or none.
struct GalleryHome {
    std::optional<std::string> name;
    bool anotherComputer = false;
    HomeView view;

    explicit GalleryHome(std::optional<std::string> deviceName = std::nullopt, bool computerCard = false)
        : name(std::move(deviceName)), anotherComputer(computerCard), view(port()) {
        view.playHomeEntrance();
    }

    HomeView::ModelPort port() {
        HomeView::ModelPort port;
        port.resetJourneyConflictAcknowledgement = [] {};
        port.findNearbyComputers = [] {};
        port.revokeWorkspaceQRInvitation = [] {};
        port.makeWorkspaceQRInvitation =
            [this](std::optional<WorkspaceEntryIntent> intent) -> std::optional<WorkspaceQRInvitation> {
            if (!name) {
                return std::nullopt;
            }
            return invitation(*name, intent);
        };
        return port;
    }
};

HomeView::Inputs baseInputs() {
    HomeView::Inputs inputs;
    inputs.serviceAvailability = ServiceAvailability::discoverable;
    inputs.home.searchActionTitle = "Search again";
    return inputs;
}

// The home in a window of its own, over a stand-in holding the view's values.
QString homePage(int width, int height, const GalleryHome& home, const HomeView::Inputs& inputs,
                 const QString& codeSource = {}, const QString& rootOverride = {}, const QString& extra = {},
                 const QString& banner = QStringLiteral("null")) {
    auto waiting = HomeViewBridge::waitingMap(home.view.waitingForMobileSurface(inputs));
    if (!codeSource.isEmpty()) {
        waiting["codeSource"] = codeSource;
    }
    const auto root = rootOverride.isEmpty() ? json(HomeViewBridge::rootMap(home.view.root(inputs)))
                                             : rootOverride;
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    id: galleryWindow
    width: %1; height: %2; visible: true; title: "Zorvalis"
    TessalyTokens.appearance: TessalyTokens.Light
    color: TessalyTokens.canvas
    QtObject {
        id: homeStub
        property string idleSurface: "%3"
        property var idleHome: %4
        property var waiting: %5
        property var browse: %6
        property var root: %7
        property var supportBanner: %9
        function activate(identifier) {}
        function returnToIdleHome() {}
        function playHomeEntrance() {}
    }
    HomeView { anchors.fill: parent; view: homeStub; reduceMotion: true }
    %8
})QML")
        .arg(width)
        .arg(height)
        .arg(QString::fromStdString(std::string(toString(home.view.idleSurface()))))
        .arg(json(HomeViewBridge::idleHomeMap(home.view.idleHome(inputs))))
        .arg(json(waiting))
        .arg(json(HomeViewBridge::browseMap(home.view.browseDevicesSurface(inputs))))
        .arg(root)
        .arg(extra)
        .arg(banner);
}

// The code of the view's invitation as a file the page can show, for zbarimg, and
// its URL beside it.
QString writeCode(const QDir& output, const GalleryHome& home, const QString& stem) {
    const auto& bitmap = home.view.mobileWaitingQRCodeImage();
    const auto& shown = home.view.mobileWaitingQRInvitation();
    if (!bitmap || !shown) {
        return {};
    }
    const QString file = output.filePath(stem + "-code.png");
    HomeQRImageStore::toImage(*bitmap).save(file);
    QFile text(output.filePath(stem + "-url.txt"));
    if (text.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        text.write(QByteArray::fromStdString(shown->encodedURL()) + "\n");
    }
    return QUrl::fromLocalFile(file).toString();
}

NearbyComputerPresentation computer(std::string id, std::string name, std::string platform,
                                              std::string detail, bool canConnect,
                                              std::vector<std::string> capabilities = {}) {
    return {std::move(id),
            std::move(name),
            std::move(platform),
            std::move(detail),
            canConnect,
            std::move(capabilities),
            ""};
}

bool always(QQuickWindow&) {
    return true;
}

} // namespace

void appendHomeStates(GalleryStates& states, const QDir& output) {
    auto add = [&states](const QString& name, const QString& qml) { states.push_back({name, {qml, always}}); };

    // The start page: plain at the minimum size, with the fifth card wider, and searching.
    {
        GalleryHome home;
        add("home-idle-900x540", homePage(900, 540, home, baseInputs()));
        // The support banner heads the page, which starts below it.
        SupportReportLaunchContext context;
        context.trigger = "unexpected_exit";
        add("home-idle-support-banner-900x540",
            homePage(900, 540, home, baseInputs(), {}, {}, {},
                     json(HomeSheetMaps::supportBanner(HomeView::supportSuggestionBanner(context)))));
        auto inputs = baseInputs();
        inputs.connectAnotherComputerHomeCardEnabled = true;
        add("home-idle-computer-card-1280x800", homePage(1280, 800, home, inputs));
        inputs.isSearching = true;
        inputs.home.isSearching = true;
        add("home-idle-searching-900x540", homePage(900, 540, home, inputs));
    }

    // The QR page: preparing; showing with a long name (its code written for zbarimg).
    {
        GalleryHome home;
        home.view.startMobileWaiting(WorkspaceEntryIntent::screenShare);
        add("home-qr-preparing-900x540", homePage(900, 540, home, baseInputs()));
    }
    {
        GalleryHome home("Studio workstation in the second-floor design room, by the window");
        home.view.startMobileWaiting(WorkspaceEntryIntent::signaturePad);
        const auto code = writeCode(output, home, QStringLiteral("home-qr-showing"));
        add("home-qr-showing-long-name-1280x800", homePage(1280, 800, home, baseInputs(), code));
        add("home-qr-showing-900x540", homePage(900, 540, home, baseInputs(), code));
    }
    const std::vector<std::pair<WorkspaceEntryIntent, QString>> intents{
        {WorkspaceEntryIntent::signaturePad, "signature"},
        {WorkspaceEntryIntent::mobileCamera, "camera"},
        {WorkspaceEntryIntent::fileTransfer, "files"},
        {WorkspaceEntryIntent::screenShare, "screen"}};
    for (const auto& [intent, tag] : intents) {
        GalleryHome home("Studio workstation");
        home.view.startMobileWaiting(intent);
        const auto code = writeCode(output, home, QStringLiteral("home-qr-") + tag);
        add(QStringLiteral("home-qr-step3-%1-1100x760").arg(tag), homePage(1100, 760, home, baseInputs(), code));
    }

    // The nearby computers: empty; three rows with one disabled and one that cannot do
    // the task, under the task's card; and a name carrying a direction override.
    {
        GalleryHome home;
        home.view.browseNearbyComputers();
        add("home-browse-empty-900x540", homePage(900, 540, home, baseInputs()));
    }
    {
        GalleryHome home;
        // A task chosen before the computer list: its card leads the page.
        home.view.startMobileWaiting(WorkspaceEntryIntent::signaturePad);
        home.view.setIdleSurface(HomeView::IdleSurface::browse);
        auto inputs = baseInputs();
        inputs.home.nearbyComputers = {
            computer("desk", "Design desk", "Windows", "Windows \u00b7 Connectable", true),
            computer("bonjour:studio", "Studio iMac", "Mac", "Confirm the device name and pairing code",
                     false),
            computer("bonjour:old", "Old laptop", "Mac", "Mac \u00b7 Connectable", true, {"workspace.host"}),
        };
        add("home-browse-three-rows-1280x800", homePage(1280, 800, home, inputs));
        add("home-browse-three-rows-900x540", homePage(900, 540, home, inputs));
    }
    {
        GalleryHome home;
        home.view.browseNearbyComputers();
        auto inputs = baseInputs();
        inputs.home.nearbyComputers = {
            computer("bonjour:evil", "evil\u202Egnp.exe", "Mac", "Mac \u00b7 Connectable", true),
            computer("bonjour:split", "Reception\nAdmin PC", "Windows", "Windows \u00b7 Connectable", true),
        };
        add("home-browse-override-900x540", homePage(900, 540, home, inputs));
    }

    // The pill's four tones, in the main window's light appearance.
    {
        QVariantList pills;
        StatusPillPresentation::Input neutral;
        StatusPillPresentation::Input accent;
        accent.workspaceStatus = DesktopWorkspaceStatus::active;
        accent.localRole = DesktopWorkspaceRole::host;
        accent.canStartHostScreen = true;
        StatusPillPresentation::Input attention;
        attention.hasIdleIssue = true;
        StatusPillPresentation::Input waiting;
        waiting.isDiscoverable = true;
        waiting.qrPresenter = StatusPillQRPresenter::waiting;
        const std::vector<std::pair<StatusPillPresentation::Input, std::string>> cases{
            {neutral, "Not connected"}, {accent, "Connected"}, {attention, "Needs attention"},
            {waiting, "Waiting for connection"}};
        for (const auto& [input, title] : cases) {
            for (const bool reduceMotion : {false, true}) {
                const auto pill = HomeView::titlebarStatusPill(input, title, reduceMotion);
                pills.push_back(QVariantMap{{"title", QString::fromStdString(pill.title + " (" +
                                                                             std::string(toString(pill.tone)) +
                                                                             (reduceMotion ? ", still" : "") + ")")},
                                            {"toneColor", QString::fromStdString(pill.toneColor)},
                                            {"background", QString::fromStdString(pill.background)},
                                            {"backgroundOpacity", pill.backgroundOpacity},
                                            {"textColor", QString::fromStdString(pill.textColor)},
                                            {"dotBreathes", pill.dotBreathes}});
            }
        }
        add("home-pill-tones", QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 640; height: 300; visible: true; title: "Pill tones"
    TessalyTokens.appearance: TessalyTokens.Light
    color: TessalyTokens.surface
    Grid {
        x: 24; y: 24; columns: 2; columnSpacing: 24; rowSpacing: 18
        Repeater {
            model: %1
            HomeStatusPill { required property var modelData; value: modelData }
        }
    }
})QML")
                                   .arg(QString::fromUtf8(QJsonDocument::fromVariant(pills).toJson(
                                       QJsonDocument::Compact))));
    }

    // A focused layer over the home (its sheet not landed: the frame alone), and
    // the frame in both appearances with a message in it.
    {
        GalleryHome home;
        auto inputs = baseInputs();
        inputs.notice = "Diagnostic events are currently unavailable.";
        add("home-focused-layer-900x540", homePage(900, 540, home, inputs));
        add("home-focused-frame-light-dark", QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1800; height: 540; visible: true; title: "Focused frame"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            Rectangle {
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 900; height: 540
                color: TessalyTokens.canvas
                Rectangle { anchors.fill: parent; color: "black"; opacity: 0.24 }
                HomeFocusedMessageFrame {
                    anchors.fill: parent
                    cardWidth: 620
                    Column {
                        width: parent.width
                        spacing: 8
                        Text { width: parent.width; text: "The other computer ended the workspace"
                               font.pixelSize: 20; font.weight: Font.DemiBold; color: TessalyTokens.ink
                               wrapMode: Text.Wrap }
                        Text { width: parent.width; wrapMode: Text.Wrap; font.pixelSize: 14
                               color: TessalyTokens.muted
                               text: "Everything shared during the workspace has stopped. You can start a new one from the home page at any time." }
                    }
                }
            }
        }
    }
})QML"));
    }

    // The settings window presented: the home takes no input under it.
    {
        GalleryHome home;
        auto rootValues = HomeViewBridge::rootMap(home.view.root(baseInputs()));
        rootValues["contentEnabled"] = false;
        rootValues["backdropAnimates"] = false;
        add("home-settings-presented-900x540",
            homePage(900, 540, home, baseInputs(), {}, json(rootValues),
                     QStringLiteral(R"(SettingsWindow { visible: true; transientParent: galleryWindow
                         content: QtObject { property string title: "Settings"; function close() {} } })")));
    }
}

#include "WorkspaceChromeStates.hpp"

#include "App/Bridge/HomeViewBridge.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

using namespace quandrel;
using Inputs = HomeView::WorkspaceInputs;

QString json(const QVariant& value) {
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

bool always(QQuickWindow&) {
    return true;
}

DesktopWorkspaceSnapshot workspace(DesktopWorkspaceRole role, const std::string& peer,
                                      WorkspacePlatform platform = WorkspacePlatform::windows) {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = role;
    snapshot.peer = WorkspacePeer("peer-1", peer, platform);
    return snapshot;
}

// A strip over a fixed width, in both appearances one above the other.
QString strips(const QVariantList& values, int width) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: %2; height: 560; visible: true; title: "Information strip"
    Column {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            Rectangle {
                required property var modelData
                width: %2; height: 280
                TessalyTokens.appearance: modelData
                color: TessalyTokens.canvas
                Column {
                    x: 24; y: 20; width: parent.width - 48; spacing: 16
                    Repeater {
                        model: %1
                        WorkspaceInfoStrip { required property var modelData; width: parent.width; value: modelData }
                    }
                }
            }
        }
    }
})QML")
        .arg(json(values))
        .arg(width);
}

QString docks(const QVariantList& values) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1000; height: 560; visible: true; title: "Dock"
    Column {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            Rectangle {
                required property var modelData
                width: 1000; height: 280
                TessalyTokens.appearance: modelData
                color: TessalyTokens.canvas
                Column {
                    x: 24; y: 20; width: parent.width - 48; spacing: 16
                    Repeater {
                        model: %1
                        WorkspaceDock { required property var modelData; width: parent.width; value: modelData }
                    }
                }
            }
        }
    }
})QML")
        .arg(json(values));
}

} // namespace

void appendWorkspaceChromeStates(GalleryStates& states) {
    const std::string longName = "Reception desk workstation in the east wing, second floor";

    // Host: mirroring with every tool; client: nothing shared, no end control.
    Inputs host;
    host.workspaceSnapshot = workspace(DesktopWorkspaceRole::host, longName);
    host.screenSnapshot = ScreenSnapshot{};
    host.screenSnapshot->phase = ScreenPhase::active;
    auto& c = host.featureSnapshot.capabilities;
    c.canHostControl = c.canReceiveFiles = c.canSendClipboard = c.canHostSignaturePad = true;
    host.featureSnapshot.control.phase = ControlPhase::active;
    Inputs client;
    client.workspaceSnapshot =
        workspace(DesktopWorkspaceRole::client, longName, WorkspacePlatform::macOS);
    client.featureSnapshot.capabilities.canRequestControl = true;
    Inputs spoofed;
    spoofed.workspaceSnapshot = workspace(DesktopWorkspaceRole::host, "Eve\u202Egnp.exe");
    const QVariantList stripValues{
        HomeViewBridge::infoStripMap(
            HomeView().workspaceInfoStrip(*host.workspaceSnapshot, host)),
        HomeViewBridge::infoStripMap(
            HomeView().workspaceInfoStrip(*client.workspaceSnapshot, client)),
        HomeViewBridge::infoStripMap(
            HomeView().workspaceInfoStrip(*spoofed.workspaceSnapshot, spoofed)),
    };

    // One tab; all five with a waiting file offer (pulsing); the same with the files selected.
    HomeView view;
    Inputs bare;
    bare.workspaceSnapshot = workspace(DesktopWorkspaceRole::host, "Studio");
    Inputs five = host;
    five.cameraSnapshot.phase = CameraPhase::active;
    five.hasWorkspaceService = true;
    five.featureSnapshot.files.phase = FilePhase::offered;
    QVariantList dockValues{HomeViewBridge::dockMap(view.workspaceDock(bare)),
                            HomeViewBridge::dockMap(view.workspaceDock(five))};
    view.setWorkspaceSurface(HomeView::WorkspaceSurface::fileTransfer);
    dockValues.push_back(HomeViewBridge::dockMap(view.workspaceDock(five)));

    // The pill's main titles as the view chooses them.
    QVariantList pills;
    const auto pill = [&](const std::function<void(HomeView::Inputs&)>& set) {
        HomeView::Inputs in;
        in.serviceAvailability = ServiceAvailability::discoverable;
        set(in);
        const HomeView pillView;
        const auto value = HomeView::titlebarStatusPill(pillView.statusPillInput(in),
                                                                  pillView.statusTitle(in), false);
        pills.push_back(QVariantMap{{"title", QString::fromStdString(value.title)},
                                    {"toneColor", QString::fromStdString(value.toneColor)},
                                    {"background", QString::fromStdString(value.background)},
                                    {"backgroundOpacity", value.backgroundOpacity},
                                    {"textColor", QString::fromStdString(value.textColor)},
                                    {"dotBreathes", value.dotBreathes}});
    };
    const auto active = [](DesktopWorkspaceRole role, ScreenPhase phase, bool canStart = true) {
        return [=](HomeView::Inputs& in) {
            in.workspaceStatus = DesktopWorkspaceStatus::active;
            in.localRole = role;
            in.screenPhase = phase;
            in.canStartHostScreen = canStart;
        };
    };
    using Role = DesktopWorkspaceRole;
    using Phase = ScreenPhase;
    pill([](auto&) {});
    pill([](auto& in) { in.serviceAvailability = ServiceAvailability::starting; });
    pill([](auto& in) { in.workspaceStatus = DesktopWorkspaceStatus::incoming; });
    pill(active(Role::host, Phase::stopped));
    pill(active(Role::host, Phase::stopped, false));
    pill(active(Role::host, Phase::active));
    pill(active(Role::host, Phase::degraded));
    pill(active(Role::client, Phase::active));
    pill([](auto& in) { in.workspaceStatus = DesktopWorkspaceStatus::recovering; });
    pill([&](auto& in) {
        active(Role::host, Phase::active)(in);
        HomeSheetState state;
        state.workspaceSnapshot = host.workspaceSnapshot;
        state.featureSnapshot.files.phase = FilePhase::offered;
        in.sheets = state;
    });

    // The client's page as the flow draws it, the strip above and the dock below.
    Inputs viewing = client;
    viewing.screenSnapshot = ScreenSnapshot{};
    viewing.screenSnapshot->phase = ScreenPhase::active;
    viewing.screenSnapshot->offer = ScreenOfferFrame{};
    viewing.featureSnapshot.capabilities.canReceiveFiles = true;
    viewing.featureSnapshot.files.phase = FilePhase::offered;
    HomeView pageView;
    const QVariantMap pageValues{
        {"flow", QVariantMap{{"kind", "active"}}},
        {"active", HomeViewBridge::activePageMap(
                       pageView.activeWorkspace(*viewing.workspaceSnapshot, false))},
        {"client", HomeViewBridge::clientPageMap(
                       pageView.clientWorkspaceMain(*viewing.workspaceSnapshot, viewing))},
        {"strip", HomeViewBridge::infoStripMap(
                      HomeView().workspaceInfoStrip(*viewing.workspaceSnapshot, viewing))},
        {"dock", HomeViewBridge::dockMap(pageView.workspaceDock(viewing))},
    };
    const QString activePage = QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1100; height: 900; visible: true; title: "Workspace"
    Rectangle {
        anchors.fill: parent
        TessalyTokens.appearance: TessalyTokens.Light
        color: TessalyTokens.canvas
        WorkspaceFlowPage {
            anchors.fill: parent
            view: QtObject {
                property var workspace: %1
                signal viewerFrameChanged()
                function viewerFrame() { return null }
            }
        }
    }
})QML")
                                   .arg(json(pageValues));

    states.insert(states.end(), {
                                    {"workspace-active-page-strip-dock", {activePage, always}},
                                    // At the smallest window the page scrolls between them.
                                    {"workspace-active-page-900x540",
                                     {QString(activePage).replace(QStringLiteral("width: 1100; height: 900;"),
                                                                  QStringLiteral("width: 900; height: 540;")),
                                      always}},
                                    {"workspace-strip-host-client-1100", {strips(stripValues, 1100), always}},
                                    {"workspace-strip-host-client-820", {strips(stripValues, 820), always}},
                                    {"workspace-dock-one-five-pulsing", {docks(dockValues), always}},
                                    {"workspace-pill-titles",
                                     {QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 700; height: 300; visible: true; title: "Pill titles"
    TessalyTokens.appearance: TessalyTokens.Light
    color: TessalyTokens.surface
    Grid {
        x: 24; y: 24; columns: 3; columnSpacing: 24; rowSpacing: 18
        Repeater {
            model: %1
            HomeStatusPill { required property var modelData; value: modelData }
        }
    }
})QML")
                                          .arg(json(pills)),
                                      always}},
                                });
}

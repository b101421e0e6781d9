#include "WorkspaceStates.hpp"

#include "App/Bridge/HomeViewBridge.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace quandrel;
using Inputs = HomeView::WorkspaceInputs;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

bool always(QQuickWindow&) {
    return true;
}

DesktopWorkspaceSnapshot workspace(DesktopWorkspaceStatus status, DesktopWorkspaceRole role,
                                      const std::string& peer = "Anna\u2019s tablet") {
    DesktopWorkspaceSnapshot snapshot;
    snapshot.status = status;
    snapshot.localRole = role;
    snapshot.peer = WorkspacePeer("tablet-1", peer, WorkspacePlatform::iPadOS);
    snapshot.requiresPairing = true;
    return snapshot;
}

// The flow page over a view that holds `workspace`, in one appearance.
QString page(const QVariantMap& workspaceMap, bool dark, int width = 1100, int height = 760) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: %2; height: %3; visible: true; title: "Workspace"
    Rectangle {
        anchors.fill: parent
        TessalyTokens.appearance: %4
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
        .arg(json(workspaceMap))
        .arg(width)
        .arg(height)
        .arg(dark ? QStringLiteral("TessalyTokens.Dark") : QStringLiteral("TessalyTokens.Light"));
}

QString fullscreen(const QVariantMap& viewer) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1100; height: 700; visible: true; title: "Full screen"
    ClientFullscreenViewer { anchors.fill: parent; value: %1 }
})QML")
        .arg(json(viewer));
}

// The home at full screen: the viewer over the title band and a notice left under it.
QString fullscreenInHome(const QVariantMap& viewer) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1100; height: 700; visible: true; title: "Zorvalis"
    color: TessalyTokens.canvas
    HomeView {
        anchors.fill: parent
        reduceMotion: true
        view: QtObject {
            property string idleSurface: "home"
            property var idleHome: ({ title: "Bring your devices together.", summary: "", share: {}, tools: [] })
            property var waiting: ({ steps: [] })
            property var browse: ({ rows: [] })
            property var root: ({ contentEnabled: true, pill: { title: "Connected" },
                settingsButton: { icon: "sliders", size: 16, toolTip: "Settings" },
                layers: [ { kind: "notice", zIndex: 16, order: 11, frameWidth: 520, focused: true },
                          { kind: "clientFullscreenViewer", zIndex: 30, order: 12, focused: false } ] })
            property var focusedSheet: ({ kind: "notice", width: 520, eyebrow: "Zorvalis", title: "Attention",
                detail: "Control cannot be requested for the current screen.",
                buttons: [ { action: "noticeOK", title: "OK", style: "primary", shortcut: "return" } ] })
            property var workspace: ({ fullscreen: %1 })
            signal viewerFrameChanged()
            function viewerFrame() { return null }
            function playHomeEntrance() {}
        }
    }
})QML")
        .arg(json(viewer));
}

QVariantMap flowState(const DesktopWorkspaceSnapshot& snapshot, bool interrupted = false) {
    HomeView view;
    Inputs in;
    in.workspaceSnapshot = snapshot;
    in.broadcastControlInterrupted = interrupted;
    return {{"flow", HomeViewBridge::workspaceFlowMap(view.workspaceFlow(in))}};
}

QVariantMap clientState(const Inputs& in) {
    HomeView view;
    return {{"flow", QVariantMap{{"kind", "active"}}},
            {"active", HomeViewBridge::activePageMap(view.activeWorkspace(*in.workspaceSnapshot, false))},
            {"client", HomeViewBridge::clientPageMap(view.clientWorkspaceMain(*in.workspaceSnapshot, in))}};
}

Inputs client(std::optional<ViewerPhase> phase, const std::string& peer = "Anna\u2019s tablet") {
    Inputs in;
    in.workspaceSnapshot = workspace(DesktopWorkspaceStatus::active, DesktopWorkspaceRole::client, peer);
    in.screenSnapshot = ScreenSnapshot{};
    in.screenSnapshot->phase = ScreenPhase::active;
    in.screenSnapshot->offer = ScreenOfferFrame{};
    if (phase) {
        in.viewerSnapshot = ViewerSnapshot{};
        in.viewerSnapshot->phase = *phase;
    }
    in.featureSnapshot.capabilities.canRequestControl = true;
    in.featureSnapshot.control.phase = ControlPhase::active;
    return in;
}

} // namespace

void appendWorkspaceStates(GalleryStates& states) {
    auto approval = workspace(DesktopWorkspaceStatus::incoming, DesktopWorkspaceRole::host);
    approval.pairingChallenge = "482913";
    auto waiting = workspace(DesktopWorkspaceStatus::awaitingHostApproval, DesktopWorkspaceRole::client);
    waiting.requiresPairing = false;
    const auto continues = workspace(DesktopWorkspaceStatus::recovering, DesktopWorkspaceRole::client);
    const auto pending = workspace(DesktopWorkspaceStatus::active, DesktopWorkspaceRole::none);
    HomeView view;
    Inputs pendingIn;
    pendingIn.workspaceSnapshot = pending;
    const QVariantMap pendingMap{
        {"flow", QVariantMap{{"kind", "active"}}},
        {"active", HomeViewBridge::activePageMap(view.activeWorkspace(pending, false))}};

    auto failed = client(ViewerPhase::failed);
    failed.viewerSnapshot->lastError = "Screen capture permission denied";
    // This computer's camera shown on the host, with its Stop beside the screen's actions,
    // at the window's smallest size.
    auto cameraShared = client(ViewerPhase::rendering, "Studio");
    cameraShared.workspaceSnapshot->endpoint = WorkspaceEndpointContract(
        "host-1", "tcp", "target", "framing", {std::string(ProtocolConstants::Capabilities::cameraVirtualReceive)});
    cameraShared.hasWorkspaceService = true;
    cameraShared.ownCameraAvailable = true;
    cameraShared.ownCameraOperationHeld = true;
    cameraShared.cameraSnapshot.phase = CameraPhase::active;
    auto withoutControl = client(ViewerPhase::rendering);
    withoutControl.featureSnapshot = FeatureSnapshot::inactive();

    states.insert(
        states.end(),
        {
            {"workspace-flow-approval-code", {page(flowState(approval), false), always}},
            {"workspace-flow-approval-code-dark", {page(flowState(approval), true), always}},
            {"workspace-flow-waiting-no-code", {page(flowState(waiting), false), always}},
            {"workspace-flow-screen-continues", {page(flowState(continues, true), false), always}},
            {"workspace-connection-status", {page(pendingMap, false), always}},
            {"workspace-client-waiting", {page(clientState(client(std::nullopt)), false), always}},
            {"workspace-client-preparing",
             {page(clientState(client(ViewerPhase::connecting)), false), always}},
            {"workspace-client-failed", {page(clientState(failed), true), always}},
            {"workspace-client-camera-shared", {page(clientState(cameraShared), false, 900, 620), always}},
            {"workspace-fullscreen-control",
             {fullscreen(HomeViewBridge::fullscreenViewerMap(
                  HomeView::clientFullscreenViewer(client(ViewerPhase::rendering)))),
              always}},
            {"workspace-fullscreen-no-control",
             {fullscreen(HomeViewBridge::fullscreenViewerMap(
                  HomeView::clientFullscreenViewer(withoutControl))),
              always}},
            {"workspace-fullscreen-in-home",
             {fullscreenInHome(HomeViewBridge::fullscreenViewerMap(
                  HomeView::clientFullscreenViewer(client(ViewerPhase::rendering)))),
              always}},
            {"workspace-fullscreen-override-name",
             {fullscreen(
                  HomeViewBridge::fullscreenViewerMap(HomeView::clientFullscreenViewer(
                      client(ViewerPhase::rendering, "Eve\u202Egnp.exe")))),
              always}},
        });
}

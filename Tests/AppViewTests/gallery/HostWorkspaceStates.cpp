#include "HostWorkspaceStates.hpp"

#include "App/Bridge/HomeViewBridge.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

namespace {

using namespace quandrel;
using Inputs = HomeView::WorkspaceInputs;
using Phase = ScreenPhase;
using Mode = ScreenMode;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// Drawn once the page's entrance has finished.
bool settled(QQuickWindow& window) {
    const auto* page = window.contentItem()->findChild<QQuickItem*>(QStringLiteral("workspace.host"));
    return page != nullptr && page->opacity() >= 1.0;
}

// The active page on the host's overview over a view holding the host page.
QString page(const Inputs& in, bool dark, int width = 1180) {
    HomeView view;
    const QVariantMap workspace{
        {"flow", QVariantMap{{"kind", "active"}}},
        {"active", HomeViewBridge::activePageMap(view.activeWorkspace(*in.workspaceSnapshot, false))}};
    const auto host = HomeViewBridge::hostPageMap(view.hostWorkspaceMain(*in.workspaceSnapshot, in));
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: %4; height: 780; visible: true; title: "Workspace"
    Rectangle {
        anchors.fill: parent
        TessalyTokens.appearance: %3
        color: TessalyTokens.canvas
        WorkspaceFlowPage {
            anchors.fill: parent
            view: QtObject {
                property var workspace: %1
                property var hostWorkspace: %2
                signal viewerFrameChanged()
                function viewerFrame() { return null }
            }
        }
    }
})QML")
        .arg(json(workspace))
        .arg(json(host))
        .arg(dark ? QStringLiteral("TessalyTokens.Dark") : QStringLiteral("TessalyTokens.Light"))
        .arg(width);
}

ScreenSnapshot screen(Phase phase, Mode mode) {
    ScreenSnapshot s;
    s.phase = phase;
    s.preferences = mode == Mode::extend
                        ? ScreenPreferences(mode, ScreenResolution{1920, 1080}, 60)
                        : ScreenPreferences(mode, std::nullopt, 60);
    return s;
}

ScreenOfferFrame offer(const char* mode, ScreenRelativePlacement placement) {
    ScreenOfferFrame o;
    o.screenOperationID = "screen-op-1";
    o.mode = mode;
    o.placement = placement;
    return o;
}

Inputs host(std::optional<ScreenSnapshot> snapshot = std::nullopt) {
    Inputs in;
    in.workspaceSnapshot = DesktopWorkspaceSnapshot{};
    in.workspaceSnapshot->status = DesktopWorkspaceStatus::active;
    in.workspaceSnapshot->localRole = DesktopWorkspaceRole::host;
    in.workspaceSnapshot->peer = WorkspacePeer("tablet-1", "Anna\u2019s tablet", WorkspacePlatform::iPadOS);
    in.hasWorkspaceService = true;
    in.canStartHostScreen = true;
    in.availableScreenModes = {Mode::mirror, Mode::extend};
    in.screenSnapshot = std::move(snapshot);
    if (in.screenSnapshot) {
        in.screenModeBinding = in.screenSnapshot->preferences.mode();
    }
    return in;
}

ShareLivenessDecision stalled(double seconds) {
    ShareLivenessDecision d;
    d.state = ShareLivenessState::stalled;
    d.observation = ShareLivenessObservation{120, 10, 0};
    d.timeSinceLastAdvance = seconds;
    return d;
}

} // namespace

void appendHostWorkspaceStates(GalleryStates& states) {
    Inputs noService = host();
    noService.hasWorkspaceService = false;
    noService.canStartHostScreen = false;
    Inputs blocked = host();
    blocked.canStartHostScreen = false;
    blocked.incomingMediaBlocksHostScreen = true;
    auto startingSnapshot = screen(Phase::starting, Mode::mirror);
    startingSnapshot.offer = offer("mirror", ScreenRelativePlacement::unknown);
    auto activeSnapshot = screen(Phase::active, Mode::extend);
    activeSnapshot.offer = offer("extend", ScreenRelativePlacement::right);
    Inputs degraded = host(screen(Phase::degraded, Mode::extend));
    degraded.screenSnapshot->offer = offer("extend", ScreenRelativePlacement::above);
    degraded.shareLiveness = stalled(4.4);
    auto failedSnapshot = screen(Phase::failed, Mode::mirror);
    failedSnapshot.lastError = "Screen Recording permission was denied";
    Inputs continuation = host();
    continuation.cameraSnapshot.phase = CameraPhase::active;
    continuation.cameraSnapshot.sourceKind = CameraSourceKind::screen;
    continuation.cameraUsesDirectOutput = true;

    states.insert(states.end(), {
        {"workspace-host-stopped", {page(host(), false), settled}},
        {"workspace-host-stopped-dark", {page(host(), true), settled}},
        {"workspace-host-no-service", {page(noService, false), settled}},
        {"workspace-host-incoming-blocked", {page(blocked, false), settled}},
        {"workspace-host-starting", {page(host(startingSnapshot), false), settled}},
        {"workspace-host-active-extend", {page(host(activeSnapshot), false), settled}},
        {"workspace-host-active-extend-dark", {page(host(activeSnapshot), true), settled}},
        {"workspace-host-active-extend-900", {page(host(activeSnapshot), false, 900), settled}},
        {"workspace-host-degraded-stalled", {page(degraded, false), settled}},
        {"workspace-host-failed", {page(host(failedSnapshot), false), settled}},
        {"workspace-host-receive-continuation", {page(continuation, false), settled}},
    });
}

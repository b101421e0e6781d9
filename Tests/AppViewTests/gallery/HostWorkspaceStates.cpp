#include "HostWorkspaceStates.hpp"

#include "QuandrelMacApp/Bridge/MacUnifiedHomeViewBridge.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>

namespace {

using namespace quandrel;
using Inputs = MacUnifiedHomeView::WorkspaceInputs;
using Phase = MacUnifiedScreenPhase;
using Mode = MacUnifiedScreenMode;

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
    MacUnifiedHomeView view;
    const QVariantMap workspace{
        {"flow", QVariantMap{{"kind", "active"}}},
        {"active", MacUnifiedHomeViewBridge::activePageMap(view.activeWorkspace(*in.workspaceSnapshot, false))}};
    const auto host = MacUnifiedHomeViewBridge::hostPageMap(view.hostWorkspaceMain(*in.workspaceSnapshot, in));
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

MacUnifiedScreenSnapshot screen(Phase phase, Mode mode) {
    MacUnifiedScreenSnapshot s;
    s.phase = phase;
    s.preferences = mode == Mode::extend
                        ? MacUnifiedScreenPreferences(mode, MacUnifiedScreenResolution{1920, 1080}, 60)
                        : MacUnifiedScreenPreferences(mode, std::nullopt, 60);
    return s;
}

MacUnifiedScreenOfferFrame offer(const char* mode, AppleScreenRelativePlacement placement) {
    MacUnifiedScreenOfferFrame o;
    o.screenOperationID = "screen-op-1";
    o.mode = mode;
    o.placement = placement;
    return o;
}

Inputs host(std::optional<MacUnifiedScreenSnapshot> snapshot = std::nullopt) {
    Inputs in;
    in.workspaceSnapshot = MacDesktopWorkspaceSnapshot{};
    in.workspaceSnapshot->status = MacDesktopWorkspaceStatus::active;
    in.workspaceSnapshot->localRole = MacDesktopWorkspaceRole::host;
    in.workspaceSnapshot->peer = MacWorkspacePeer("tablet-1", "Anna\u2019s tablet", MacWorkspacePlatform::iPadOS);
    in.hasWorkspaceService = true;
    in.canStartHostScreen = true;
    in.availableScreenModes = {Mode::mirror, Mode::extend};
    in.screenSnapshot = std::move(snapshot);
    if (in.screenSnapshot) {
        in.screenModeBinding = in.screenSnapshot->preferences.mode();
    }
    return in;
}

MacShareLivenessDecision stalled(double seconds) {
    MacShareLivenessDecision d;
    d.state = MacShareLivenessState::stalled;
    d.observation = MacShareLivenessObservation{120, 10, 0};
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
    startingSnapshot.offer = offer("mirror", AppleScreenRelativePlacement::unknown);
    auto activeSnapshot = screen(Phase::active, Mode::extend);
    activeSnapshot.offer = offer("extend", AppleScreenRelativePlacement::right);
    Inputs degraded = host(screen(Phase::degraded, Mode::extend));
    degraded.screenSnapshot->offer = offer("extend", AppleScreenRelativePlacement::above);
    degraded.shareLiveness = stalled(4.4);
    auto failedSnapshot = screen(Phase::failed, Mode::mirror);
    failedSnapshot.lastError = "Screen Recording permission was denied";
    Inputs continuation = host();
    continuation.cameraSnapshot.phase = MacUnifiedCameraPhase::active;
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

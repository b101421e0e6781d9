#include "SignatureCameraPanelStates.hpp"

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

// The panels at the task page's column width; the main window always draws light.
QString page(const QString& component, const QVariantMap& value) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 900; height: 420; visible: true; title: "Task panels"
    Rectangle {
        anchors.fill: parent
        TessalyTokens.appearance: TessalyTokens.Light
        color: StudioStyle.surface
        %1 {
            x: 24; y: 24; width: parent.width - 48
            value: %2
        }
    }
})QML")
        .arg(component, json(value));
}

Inputs host() {
    Inputs in;
    DesktopWorkspaceSnapshot w;
    w.status = DesktopWorkspaceStatus::active;
    w.localRole = DesktopWorkspaceRole::host;
    w.peer = WorkspacePeer("tablet-1", "Anna\u2019s tablet", WorkspacePlatform::iPadOS);
    in.workspaceSnapshot = w;
    in.screenSnapshot = ScreenSnapshot{};
    in.screenSnapshot->phase = ScreenPhase::stopped;
    in.featureSnapshot.capabilities.canHostSignaturePad = true;
    in.hasWorkspaceService = true;
    in.cameraUsesDirectOutput = true;
    return in;
}

QVariantMap signature(SignaturePadPhase phase, bool offer, bool sharing = false) {
    auto in = host();
    in.featureSnapshot.signaturePad.phase = phase;
    if (offer) {
        in.featureSnapshot.signaturePad.offer = SignaturePadOfferFrame{};
    }
    if (sharing) {
        in.screenSnapshot->phase = ScreenPhase::active;
    }
    return HomeViewBridge::slotValue(
               HomeSignaturePadPlace::panelsValue(
                   HomeSignaturePadSection::signaturePanels(in, !offer && !sharing)))
        .toMap();
}

QVariantMap camera(CameraPhase phase, CameraSourceKind source = CameraSourceKind::camera) {
    auto in = host();
    in.cameraSnapshot.phase = phase;
    in.cameraSnapshot.sourceKind = source;
    HomeView view;
    return HomeViewBridge::slotValue(
               HomeCameraPlace::panelsValue(view.camera().cameraPanels(in)))
        .toMap();
}

} // namespace

void appendSignatureCameraPanelStates(GalleryStates& states) {
    using Phase = SignaturePadPhase;
    const QString sign = QStringLiteral("SignatureTaskPanels");
    const QString cam = QStringLiteral("CameraTaskPanels");
    states.insert(
        states.end(),
        {
            {"task-signature-select", {page(sign, signature(Phase::unavailable, false)), always}},
            {"task-signature-sharing-on", {page(sign, signature(Phase::unavailable, false, true)), always}},
            {"task-signature-confirm",
             {page(sign, signature(Phase::waitingClientConfirmation, true)), always}},
            {"task-signature-ready", {page(sign, signature(Phase::ready, true)), always}},
            {"task-signature-signing", {page(sign, signature(Phase::signing, true)), always}},
            {"task-signature-stopping", {page(sign, signature(Phase::stopping, true)), always}},
            {"task-signature-completed", {page(sign, signature(Phase::completed, false)), always}},
            {"task-signature-cancelled", {page(sign, signature(Phase::cancelled, false)), always}},
            {"task-signature-failed", {page(sign, signature(Phase::failed, false)), always}},
            {"task-camera-step-start", {page(cam, camera(CameraPhase::idle)), always}},
            {"task-camera-step-allow", {page(cam, camera(CameraPhase::requested)), always}},
            {"task-camera-step-use", {page(cam, camera(CameraPhase::active)), always}},
            {"task-camera-screen-source",
             {page(cam, camera(CameraPhase::active, CameraSourceKind::screen)), always}},
        });
}

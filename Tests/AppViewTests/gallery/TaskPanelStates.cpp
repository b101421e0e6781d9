#include "TaskPanelStates.hpp"

#include "App/Bridge/HomeViewBridge.hpp"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace quandrel;
using Inputs = HomeView::TaskInputs;

QString json(const QVariantMap& map) {
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

bool always(QQuickWindow&) {
    return true;
}

DesktopWorkspaceSnapshot activeWorkspace() {
    auto snapshot = DesktopWorkspaceSnapshot::idle("mac-host", 7, WorkspaceOutcome::none);
    snapshot.status = DesktopWorkspaceStatus::active;
    snapshot.localRole = DesktopWorkspaceRole::host;
    snapshot.hostDeviceID = "mac-host";
    snapshot.clientDeviceID = "tablet-1";
    snapshot.requestID = "request-1";
    snapshot.sessionID = "workspace-1";
    snapshot.connectionInstanceID = "connection-1";
    snapshot.peer = WorkspacePeer("tablet-1", "Anna\u2019s tablet", WorkspacePlatform::iPadOS);
    return snapshot;
}

Inputs active() {
    Inputs in;
    in.workspaceSnapshot = activeWorkspace();
    in.hasWorkspaceService = true;
    in.maximumFileTransferBytes = 1'073'741'824;
    in.canObserveLocalClipboard = true;
    in.fileReceiveRoot = "/home/anna/Downloads/Quandrel";
    in.homeDirectory = "/home/anna";
    auto& capabilities = in.featureSnapshot.capabilities;
    capabilities.canSendClipboard = true;
    capabilities.canSendClipboardImage = true;
    capabilities.canPullClipboard = true;
    capabilities.canSendFiles = true;
    in.serviceCanPullClipboard = true;
    return in;
}

// Both appearances side by side, each with the page as the active workspace draws it.
QString taskPage(const QString& body, int height) {
    return QStringLiteral(R"QML(
import QtQuick
import QtQuick.Window
import Quandrel.Views
import Quandrel.Kit
Window {
    width: 1640; height: %2; visible: true; title: "Task"
    color: "#7f7f7f"
    Row {
        Repeater {
            model: [TessalyTokens.Light, TessalyTokens.Dark]
            delegate: Rectangle {
                required property int modelData
                TessalyTokens.appearance: modelData
                width: 820; height: %2
                color: TessalyTokens.canvas
                Item {
                    x: 30; y: 30; width: 760; height: parent.height - 60
                    %1
                }
            }
        }
    }
})QML")
        .arg(body)
        .arg(height);
}

QString clipboardPage(const Inputs& in) {
    const auto card = HomeView::taskWorkspace(WorkspacePageKind::clipboard, {});
    return taskPage(QStringLiteral("TaskWorkspacePage { width: parent.width; card: %1; value: %2 }")
                        .arg(json(HomeViewBridge::taskCardMap(card)))
                        .arg(json(HomeViewBridge::slotValue(
                            HomeClipboardPlace::panelsValue(HomeClipboardSection::clipboardPanels(in)))
                                      .toMap())),
                    330);
}

QString filesPage(const Inputs& in) {
    return taskPage(QStringLiteral(R"QML(FileTransferCenter {
                        width: parent.width; title: "File transfer"
                        panels: Component { FileTaskPanels { value: %1 } }
                    })QML")
                        .arg(json(HomeViewBridge::slotValue(
                                      HomeFilesPlace::panelsValue(HomeFilesSection::filePanels(in)))
                                      .toMap())),
                    340);
}

} // namespace

void appendTaskPanelStates(GalleryStates& states) {
    {
        Inputs in = active();
        in.pasteboardHasImage = true;
        in.pasteboardHasText = true;
        in.canSendClipboardContent = true;
        states.push_back({"task-clipboard-image", {clipboardPage(in), always}});
    }
    {
        Inputs in = active();
        in.pasteboardHasText = true;
        in.canSendClipboardContent = true;
        states.push_back({"task-clipboard-text", {clipboardPage(in), always}});
    }
    {
        Inputs in = active();
        states.push_back({"task-clipboard-empty", {clipboardPage(in), always}});
    }
    {
        Inputs in = active();
        in.pasteboardHasText = true;
        in.featureSnapshot.clipboard.phase = ClipboardPhase::sent;
        in.cancellableClipboardOwner = OperationOwner(activeWorkspace(), "clip-1");
        in.serviceCanPullClipboard = false;
        states.push_back({"task-clipboard-sending", {clipboardPage(in), always}});
    }
    {
        Inputs in = active();
        in.pasteboardHasText = true;
        in.canSendClipboardContent = true;
        in.featureSnapshot.capabilities.canPullClipboard = false;
        in.serviceCanPullClipboard = false;
        states.push_back({"task-clipboard-no-pull", {clipboardPage(in), always}});
    }
    states.push_back({"task-files-idle", {filesPage(active()), always}});
    {
        Inputs in = active();
        in.featureSnapshot.files.phase = FilePhase::failed;
        in.featureSnapshot.files.kind = FileMessageKind::of(FileMessageKind::Case::sendFailed);
        states.push_back({"task-files-problem", {filesPage(in), always}});
    }
    {
        Inputs in = active();
        in.featureSnapshot.files.phase = FilePhase::completed;
        in.featureSnapshot.files.operationID = "files-1";
        in.featureSnapshot.files.kind = FileMessageKind::receivedAndVerified(
            {ReceivedFile("/home/anna/Downloads/Quandrel/Quarterly report.pdf", 2'400'000),
             ReceivedFile("/home/anna/Downloads/Quandrel/site-photo.jpg", 850'000),
             ReceivedFile("/home/anna/Downloads/Quandrel/invoice\u202Efdp.exe", 12'000)});
        states.push_back({"task-files-received-three", {filesPage(in), always}});
    }
    {
        Inputs in = active();
        in.featureSnapshot.capabilities.canSendFiles = false;
        in.featureSnapshot.files.kind =
            FileMessageKind::of(FileMessageKind::Case::cancelledByPeer);
        states.push_back({"task-files-no-send", {filesPage(in), always}});
    }
}

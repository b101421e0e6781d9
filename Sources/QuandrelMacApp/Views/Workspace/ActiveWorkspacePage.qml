import QtQuick
import QtQuick.Controls
import Quandrel.Kit
import Quandrel.Views

// The active workspace: the page of the selected tab in a centred column of at most
// 1024 points that scrolls: the information strip above it, the dock below.
Item {
    id: activeRoot

    property var view: null
    property var value: ({})
    property var client: ({})
    property var host: view ? view.hostWorkspace : ({})
    // The strip and the dock come with the view's workspace values.
    readonly property var workspaceValues: view && view.workspace ? view.workspace : ({})

    objectName: "workspace.active"

    Flickable {
        id: scroll
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.bottomMargin: 20
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 8, activeRoot.value.fillsVisibleHeight ? height : 0)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            y: 4
            width: Math.min(activeRoot.value.columnMaximumWidth || 1024, scroll.width - 72)
            x: (scroll.width - width) / 2
            spacing: 12

            // ---- The information strip above the page (Q) ----
            WorkspaceInfoStrip {
                width: parent.width
                visible: !!activeRoot.workspaceValues.strip
                value: activeRoot.workspaceValues.strip || ({})
                view: activeRoot.view
            }

            Loader {
                objectName: activeRoot.value.pageIdentifier || "workspace.overview"
                width: parent.width
                // Hidden while empty, so a task page sits right under the strip.
                visible: sourceComponent !== emptyPage
                sourceComponent: activeRoot.value.page === "clientOverview" ? clientPage
                               : activeRoot.value.page === "hostOverview" ? hostPage
                               : activeRoot.value.page === "connectionStatus" ? statusCard : emptyPage
            }
            // The task pages: the file centre and the focused task workspaces.
            Loader {
                width: parent.width
                active: activeRoot.value.page === "fileTransfer" || activeRoot.value.page === "clipboard"
                        || activeRoot.value.page === "signature" || activeRoot.value.page === "camera"
                visible: active
                sourceComponent: activeRoot.value.page === "fileTransfer" ? filesTaskPage : focusedTaskPage
            }

            // ---- The dock below the page (Q) ----
            WorkspaceDock {
                width: parent.width
                visible: !!activeRoot.workspaceValues.dock
                value: activeRoot.workspaceValues.dock || ({})
                view: activeRoot.view
            }
        }
    }

    Component {
        id: clientPage
        ClientWorkspacePage {
            value: activeRoot.client
            view: activeRoot.view
        }
    }
    Component {
        id: hostPage
        HostWorkspacePage {
            value: activeRoot.host
            view: activeRoot.view
        }
    }
    Component {
        id: statusCard
        WorkspaceCard {
            objectName: "workspace.connectionStatus"
            title: activeRoot.value.statusTitle || ""
            icon: activeRoot.value.statusIcon || "warning"
            Text {
                width: parent ? parent.width : 0
                topPadding: 12
                bottomPadding: 12
                text: activeRoot.value.statusDetail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                color: TessalyTokens.muted
            }
        }
    }
    Component {
        id: filesTaskPage
        FileTransferCenter {
            readonly property var task: activeRoot.view ? activeRoot.view.taskPanels || ({}) : ({})
            width: parent ? parent.width : 560
            title: task.card ? task.card.title || "" : ""
            controls: activeRoot.view ? activeRoot.view.fileControls : ({})
            panels: task.filesShowPanels ? filePanels : null
            onActivated: action => activeRoot.view.pressFiles(action)
        }
    }
    Component {
        id: filePanels
        FileTaskPanels {
            view: activeRoot.view
            value: activeRoot.view ? activeRoot.view.taskPanels.files : ({})
        }
    }
    Component {
        id: focusedTaskPage
        TaskWorkspacePage {
            readonly property var task: activeRoot.view ? activeRoot.view.taskPanels || ({}) : ({})
            width: parent ? parent.width : 720
            view: activeRoot.view
            card: task.card || ({})
            // The clipboard's map from here; the others' from the property named after them.
            value: card.panels === "clipboard" ? task.clipboard || ({})
                 : activeRoot.view && card.panels ? activeRoot.view[card.panels + "Panels"] || ({}) : ({})
        }
    }
    Component {
        id: emptyPage
        Item { implicitHeight: 0 }
    }
}

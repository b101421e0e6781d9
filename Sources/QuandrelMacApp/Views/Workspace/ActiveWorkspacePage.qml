import QtQuick
import QtQuick.Controls
import Quandrel.Kit
import Quandrel.Views

// The active workspace: the page of the selected tab in a centred column of at most
// 1024 points that scrolls, the information strip above it and the dock below. The
// host's and focused pages are not drawn yet: their places stay empty.
Item {
    id: activeRoot

    property var view: null
    property var value: ({})
    property var client: ({})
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
                sourceComponent: activeRoot.value.page === "clientOverview" ? clientPage
                               : activeRoot.value.page === "connectionStatus" ? statusCard : emptyPage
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
        id: emptyPage
        Item { implicitHeight: 0 }
    }
}

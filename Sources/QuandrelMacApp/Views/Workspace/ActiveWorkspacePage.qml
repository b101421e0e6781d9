import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The active workspace: the page of the selected tab in a centred column of at most
// 1024 points that scrolls. The strip, the dock and the host's and focused pages
// are not drawn yet: their places stay empty.
Item {
    id: active

    property var view: null
    property var value: ({})
    property var client: ({})

    objectName: "workspace.active"

    Flickable {
        id: scroll
        anchors.fill: parent
        anchors.topMargin: 22
        anchors.bottomMargin: 20
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 8, active.value.fillsVisibleHeight ? height : 0)
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            y: 4
            width: Math.min(active.value.columnMaximumWidth || 1024, scroll.width - 72)
            x: (scroll.width - width) / 2
            spacing: 12

            Loader {
                objectName: active.value.pageIdentifier || "workspace.overview"
                width: parent.width
                sourceComponent: active.value.page === "clientOverview" ? clientPage
                               : active.value.page === "connectionStatus" ? statusCard : emptyPage
            }
        }
    }

    Component {
        id: clientPage
        ClientWorkspacePage {
            value: active.client
            view: active.view
        }
    }
    Component {
        id: statusCard
        WorkspaceCard {
            objectName: "workspace.connectionStatus"
            title: active.value.statusTitle || ""
            icon: active.value.statusIcon || "warning"
            Text {
                width: parent ? parent.width : 0
                topPadding: 12
                bottomPadding: 12
                text: active.value.statusDetail || ""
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

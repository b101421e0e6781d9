import QtQuick
import Quandrel.Kit

// A task page's side panel: free content at the top, the caller's actions pinned
// to the bottom right, in a rounded inset box that fills the space it is given.
Rectangle {
    id: panel

    default property alias content: contentColumn.data
    property alias actions: actionsRow.data
    readonly property alias actionsItem: actionsRow
    // The room under the actions; a panel without actions on a short page takes less.
    property real bottomInset: 24

    implicitWidth: Math.max(contentColumn.implicitWidth, actionsRow.implicitWidth) + 24
    implicitHeight: contentColumn.implicitHeight + 12 + actionsRow.implicitHeight + bottomInset
    radius: 12
    color: StudioStyle.inset
    border.width: 1
    border.color: StudioStyle.border

    Column {
        id: contentColumn
        x: 12
        y: 12
        width: panel.width - 24
        spacing: 0
    }
    Row {
        id: actionsRow
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 8
    }
}

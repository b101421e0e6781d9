import QtQuick
import Quandrel.Kit

// The card's two decision controls side by side, centred in the full width.
Item {
    id: decisions

    property Item primary
    property Item secondary

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    onPrimaryChanged: if (primary) primary.parent = row
    onSecondaryChanged: if (secondary) secondary.parent = row

    Row {
        id: row
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
    }
    Component.onCompleted: {
        // Primary first, whatever order the properties were set in.
        if (primary && secondary) {
            secondary.parent = null
            secondary.parent = row
        }
    }
}

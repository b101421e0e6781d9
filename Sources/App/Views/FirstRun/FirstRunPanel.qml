import QtQuick
import Quandrel.Kit

// The white bordered panel; its content stacks from the top leading corner.
Rectangle {
    id: panel

    default property alias content: inner.data
    property alias spacing: inner.spacing

    implicitHeight: inner.implicitHeight + 44
    height: implicitHeight
    radius: 12
    color: StudioStyle.surface
    border.width: 1
    border.color: StudioStyle.tileLine

    Column {
        id: inner
        x: 22
        y: 22
        width: panel.width - 44
    }
}

import QtQuick
import Quandrel.Kit

// The settings window's root view: the settings surface inside a hairline frame.
Rectangle {
    id: root

    required property var view

    color: StudioStyle.canvas
    border.color: StudioStyle.border

    SettingsView {
        anchors.fill: parent
        anchors.margins: 1
        view: root.view
    }
}

import QtQuick
import Quandrel.Kit

// The settings window's root view: the settings pages, tinted with the accent.
Rectangle {
    id: root

    property string title
    signal closeRequested()

    color: TessalyTokens.canvas
    border.color: TessalyTokens.line

    MacUnifiedSettingsView {
        anchors.fill: parent
        anchors.margins: 1
        title: root.title
        onCloseRequested: root.closeRequested()
    }
}

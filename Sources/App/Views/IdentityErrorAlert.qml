import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// The identity error: covers the window while the error stands; its only
// button quits, so dismissing cannot clear it.
Item {
    id: root

    property bool shown: false
    property string title
    property string message
    property string quitTitle

    signal quitRequested()

    objectName: "identityErrorAlert"
    visible: shown
    // The alert opens with the keyboard on its only button.
    onShownChanged: if (shown)
        Qt.callLater(quitButton.forceActiveFocus)
    Component.onCompleted: if (shown)
        Qt.callLater(quitButton.forceActiveFocus)

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
        }
    }

    Rectangle {
        anchors.centerIn: parent
        width: 420
        height: content.implicitHeight + 48
        radius: 14
        color: TessalyTokens.surface
        border.color: TessalyTokens.line
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.title
        Accessible.description: root.message

        ColumnLayout {
            id: content
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12
            Text {
                Layout.fillWidth: true
                text: root.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 17
                font.bold: true
                color: TessalyTokens.ink
            }
            Text {
                objectName: "identityErrorAlert.message"
                Layout.fillWidth: true
                text: root.message
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: TessalyTokens.muted
            }
            TessalyButton {
                id: quitButton
                role: "primary"
                minimumHeight: 36
                objectName: "identityErrorAlert.quit"
                Layout.alignment: Qt.AlignRight
                text: root.quitTitle
                onClicked: root.quitRequested()
            }
        }
    }
}

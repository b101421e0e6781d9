import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Quandrel.Kit

// A one-button alert: a sheet over its host window, or a window of its own.
Window {
    id: window

    property string messageText
    property string informativeText
    property string buttonTitle
    property bool critical: true
    property bool asSheet: false

    signal dismissed()

    objectName: "alert"
    title: messageText
    width: 440
    height: column.implicitHeight + 48
    minimumWidth: 440
    maximumWidth: 440
    visible: false
    flags: Qt.Dialog
    color: TessalyTokens.surface

    onClosing: close => { close.accepted = false; window.dismissed() }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignTop
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: window.critical ? TessalyTokens.dangerSoft : TessalyTokens.accentSoft
            border.color: window.critical ? TessalyTokens.dangerLine : TessalyTokens.accentLine
            Text {
                anchors.centerIn: parent
                text: "!"
                font.pixelSize: 20
                font.bold: true
                color: window.critical ? TessalyTokens.danger : TessalyTokens.accent
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
        }

        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 10
            Text {
                objectName: "alert.message"
                Layout.fillWidth: true
                text: window.messageText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 15
                font.bold: true
                color: TessalyTokens.ink
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Text {
                objectName: "alert.informative"
                Layout.fillWidth: true
                text: window.informativeText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            TessalyButton {
                role: "primary"
                minimumHeight: 36
                objectName: "alert.button"
                Layout.alignment: Qt.AlignRight
                text: window.buttonTitle
                onClicked: window.dismissed()
            }
        }
    }
}

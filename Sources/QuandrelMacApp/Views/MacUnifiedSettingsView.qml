import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quandrel.Kit

// The settings pages (least form): the sections' column and an empty page;
// it starts on the application section.
Item {
    id: root

    property string title
    property string section: "app"
    signal closeRequested()

    objectName: "settings.view"

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.preferredWidth: 200
            Layout.fillHeight: true
            color: TessalyTokens.soft
            Text {
                x: 20
                y: 24
                text: root.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                color: TessalyTokens.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Button {
                objectName: "settings.close"
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 16
                text: "\u2715"
                flat: true
                Accessible.name: root.title
                onClicked: root.closeRequested()
            }
        }
    }
}

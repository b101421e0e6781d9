import QtQuick
import Quandrel.Kit

// A small rounded label under a step, with an accent dot in front when asked.
Rectangle {
    id: chip

    property string text
    property color fill: TessalyTokens.accentSoft
    property color ink: TessalyTokens.ink
    property bool showsDot: false

    implicitWidth: content.implicitWidth + 20
    implicitHeight: content.implicitHeight + 8
    radius: 10
    color: fill
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: content
        x: 10
        y: 4
        spacing: 6
        Rectangle {
            visible: chip.showsDot
            anchors.verticalCenter: label.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: TessalyTokens.accent
        }
        Text {
            id: label
            text: chip.text
            textFormat: Text.PlainText
            color: chip.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            font.weight: Font.DemiBold
        }
    }
}

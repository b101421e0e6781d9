import QtQuick
import Quandrel.Kit

// A diagram node's number on a mint disc; a larger dark disc behind it cuts a gap
// into any line drawn under the node, without taking space.
Item {
    id: node

    property int number

    width: 22
    height: 22
    Accessible.ignored: true

    Rectangle {
        x: -4
        y: -4
        width: 30
        height: 30
        radius: 15
        color: StudioStyle.hero
    }
    Rectangle {
        anchors.fill: parent
        radius: 11
        color: StudioStyle.mint
    }
    Text {
        anchors.centerIn: parent
        text: String(node.number)
        textFormat: Text.PlainText
        font.family: TessalyKit.fontFamily
        font.pixelSize: 12
        font.weight: Font.Bold
        color: StudioStyle.hero
        Accessible.ignored: true
    }
}

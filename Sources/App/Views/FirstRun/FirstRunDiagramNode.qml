import QtQuick
import Quandrel.Kit

// One node of a diagram: its number, symbol, title and, when given, caption,
// centred line by line.
Column {
    id: node

    property int number
    property string symbol
    property real symbolSize: 34
    property string title
    property var caption: undefined
    readonly property bool hasCaption: caption !== undefined && caption !== null
    // The width the node's texts take on one line each.
    readonly property real idealWidth: Math.max(22, symbolSize, titleText.implicitWidth,
                                                hasCaption ? captionText.implicitWidth : 0)

    spacing: 6
    Accessible.ignored: true

    FirstRunNodeNumber {
        anchors.horizontalCenter: parent.horizontalCenter
        number: node.number
    }
    Symbol {
        anchors.horizontalCenter: parent.horizontalCenter
        name: node.symbol
        size: node.symbolSize
        weight: Font.Light
        color: StudioStyle.mint
    }
    Text {
        id: titleText
        width: node.width
        horizontalAlignment: Text.AlignHCenter
        text: node.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 14
        font.weight: Font.DemiBold
        color: StudioStyle.heroText
        Accessible.ignored: true
    }
    Text {
        id: captionText
        visible: node.hasCaption
        width: node.width
        horizontalAlignment: Text.AlignHCenter
        text: node.hasCaption ? node.caption : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        color: StudioStyle.heroMuted
        Accessible.ignored: true
    }
}

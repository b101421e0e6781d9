import QtQuick
import Quandrel.Kit

// One explained point: the symbol on a dark tile, then its title and detail.
Row {
    id: point

    property string symbol
    property string title
    property string detail

    spacing: 12

    Rectangle {
        width: 36
        height: 36
        radius: 9
        color: StudioStyle.hero
        Accessible.ignored: true
        Symbol {
            anchors.centerIn: parent
            name: point.symbol
            size: 16
            weight: Font.DemiBold
            color: StudioStyle.mint
        }
    }
    Column {
        width: Math.max(0, point.width - 36 - point.spacing)
        spacing: 2
        Text {
            width: parent.width
            text: point.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: TessalyTokens.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        Text {
            width: parent.width
            text: point.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            color: TessalyTokens.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
    }
}

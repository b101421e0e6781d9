import QtQuick
import Quandrel.Kit

// A panel's heading: the caller's glyph on a dark 36-point tile beside the title
// and an optional one-line explanation.
Row {
    id: header

    property string heading
    property var detail: undefined
    default property alias icon: tile.data

    spacing: 12

    Rectangle {
        id: tile
        objectName: "panelHeader.tile"
        width: 36
        height: 36
        radius: 8
        color: StudioStyle.hero
        Accessible.ignored: true
    }
    Column {
        width: header.width > 0 ? header.width - 48 : implicitWidth
        spacing: 2
        Text {
            width: parent.width
            text: header.heading
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.ink
            font.family: TessalyKit.fontFamily
            font.pixelSize: 17
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: header.heading
        }
        Text {
            objectName: "panelHeader.detail"
            visible: header.detail !== undefined && header.detail !== null
            width: parent.width
            text: visible ? header.detail : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: TessalyTokens.muted
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
    }
}

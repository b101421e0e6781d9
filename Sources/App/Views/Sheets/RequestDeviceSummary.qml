import QtQuick
import Quandrel.Kit
import Quandrel.Views

// Who the request is with: the home's computer tile, the peer's name and a status
// line, on a soft rounded panel.
Rectangle {
    id: summary

    property string peerName
    property string detail
    // The computer tile: symbol, tile, symbolSize, cornerRadius.
    property var icon: ({ symbol: "pc", tile: 46, symbolSize: 23, cornerRadius: 8 })

    width: parent ? parent.width : 532
    height: Math.max(tile.height, names.implicitHeight) + 24
    radius: 12
    color: Qt.rgba(TessalyTokens.surface.r, TessalyTokens.surface.g, TessalyTokens.surface.b, 0.86)
    border.width: 1
    border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.5)
    Accessible.role: Accessible.StaticText
    Accessible.name: peerName + ", " + detail

    HomeComputerIcon {
        id: tile
        objectName: "requestSheet.deviceTile"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        value: summary.icon || ({})
    }
    Column {
        id: names
        x: tile.x + tile.width + 14
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - x - 20
        spacing: 3
        Text {
            objectName: "requestSheet.peerName"
            width: parent.width
            text: summary.peerName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: TessalyTokens.ink
        }
        Text {
            objectName: "requestSheet.peerDetail"
            width: parent.width
            text: summary.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            color: TessalyTokens.muted
        }
    }
}

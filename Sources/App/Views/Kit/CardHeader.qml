import QtQuick
import Quandrel.Kit

// A card's header: icon tile, eyebrow and title, and optionally the wordmark.
Item {
    id: header

    property string symbol
    property string eyebrow
    property string title
    property color iconTint: TessalyTokens.accent
    property color iconFill: TessalyTokens.accentSoft
    property color eyebrowTint: TessalyTokens.muted
    property real tileSize: TessalyTokens.cardFamily.main.tileSize
    property real titleSize: TessalyTokens.cardFamily.main.titleSize
    property real eyebrowSize: TessalyTokens.cardFamily.main.eyebrowSize
    property bool showsWordmark: false
    readonly property var tile: TessalyKit.headerTile(tileSize)

    implicitWidth: tileBox.width + 12 + column.implicitWidth + 8 + (showsWordmark ? wordmark.implicitWidth : 0)
    implicitHeight: Math.max(tileSize, column.height, showsWordmark ? wordmark.implicitHeight + 2 : 0)

    Rectangle {
        id: tileBox
        objectName: "cardHeader.tile"
        width: header.tileSize
        height: header.tileSize
        radius: header.tile.cornerRadius
        color: header.iconFill
        Accessible.ignored: true

        Symbol {
            anchors.centerIn: parent
            name: header.symbol
            size: header.tile.symbolSize
            weight: Font.DemiBold
            color: header.iconTint
        }
    }

    // At least as tall as the tile; the text centred within that height.
    Item {
        id: column
        x: tileBox.width + 12
        width: Math.max(0, header.width - x - 8 - (header.showsWordmark ? wordmark.implicitWidth : 0))
        height: Math.max(header.tileSize, texts.implicitHeight)
        implicitWidth: Math.max(eyebrowText.implicitWidth, titleText.implicitWidth)

        Column {
            id: texts
            width: parent.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1

            Text {
                id: eyebrowText
                objectName: "cardHeader.eyebrow"
                visible: header.eyebrow !== ""
                width: parent.width
                text: header.eyebrow
                textFormat: Text.PlainText
                color: header.eyebrowTint
                font.family: TessalyKit.fontFamily
                font.pixelSize: Math.round(header.eyebrowSize)
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Text {
                id: titleText
                objectName: "cardHeader.title"
                width: parent.width
                text: header.title
                textFormat: Text.PlainText
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: Math.round(header.titleSize)
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap // a long name without spaces breaks anywhere
                // The header is what a screen reader announces the card by.
                Accessible.role: Accessible.Heading
                Accessible.name: text
                Accessible.ignored: text === ""
            }
        }
    }

    CardWordmark {
        id: wordmark
        objectName: "cardHeader.wordmark"
        visible: header.showsWordmark
        anchors.right: parent.right
        y: 2
    }
}

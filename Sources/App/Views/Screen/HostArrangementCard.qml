import QtQuick
import QtQuick.Layouts
import Quandrel.Kit

// Where the extended display lay beside the main display when the share started:
// the title and its explanation, and the picture of the two displays when the
// offer recorded a placement. Outlined only; it has no fill of its own.
Item {
    id: card

    property var value: ({})
    // Lower tiles, on a page with little height.
    property bool compact: false
    readonly property var v: value || ({})
    readonly property var picture: v.picture || null
    readonly property color teal: TessalyTokens.dark ? "#40C8E0" : "#30B0C7"

    objectName: v.accessibilityIdentifier || "screen.topology.card"
    implicitHeight: row.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
    }

    // The picture's tiles side by side as wide as the wider title needs, so both titles stand
    // whole on one line; the picture at most 320 wide, the text beside it taking what is left.
    readonly property real textMinimum: 150
    readonly property real tileWidth: Math.max(firstTile.item ? firstTile.item.implicitWidth : 0,
                                               lastTile.item ? lastTile.item.implicitWidth : 0)
    readonly property real pictureNeed: !picture ? 0
        : picture.vertical ? tileWidth : 2 * tileWidth + 16 + 2 * picture.spacing
    // The card's width at which nothing of the picture is cut; the share card makes room for it.
    readonly property real neededWidth: picture ? 28 + textMinimum + 16 + Math.min(320, pictureNeed) : 0

    RowLayout {
        id: row
        x: 14
        y: 10
        width: card.width - 28
        spacing: 16

        ColumnLayout {
            objectName: "screen.topology.text"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "screen.topology.title"
                Layout.fillWidth: true
                text: card.v.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                text: card.v.detail || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: TessalyTokens.muted
                font.family: TessalyKit.fontFamily
                font.pixelSize: TessalyTokens.fontSize.caption
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // The picture: the extended display on its side, the arrow pointing to it.
        GridLayout {
            objectName: "screen.topology.picture"
            visible: !!card.picture
            Layout.alignment: Qt.AlignCenter
            Layout.fillWidth: false
            Layout.preferredWidth: Math.max(0, Math.min(320, card.pictureNeed,
                                                        row.width - row.spacing - card.textMinimum))
            flow: card.picture && card.picture.vertical ? GridLayout.TopToBottom : GridLayout.LeftToRight
            rows: card.picture && card.picture.vertical ? 3 : 1
            columns: card.picture && card.picture.vertical ? 1 : 3
            rowSpacing: card.picture ? card.picture.spacing : 6
            columnSpacing: card.picture ? card.picture.spacing : 10

            Loader {
                id: firstTile
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                sourceComponent: tile
                property var tileValue: card.picture ? card.picture.first : ({})
            }
            Symbol {
                objectName: "screen.topology.arrow"
                Layout.alignment: Qt.AlignCenter
                name: card.picture ? card.picture.arrowSymbol : ""
                size: 16
                color: TessalyTokens.muted
            }
            Loader {
                id: lastTile
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                sourceComponent: tile
                property var tileValue: card.picture ? card.picture.last : ({})
            }
        }
    }

    Component {
        id: tile
        Rectangle {
            id: tileBox
            readonly property var t: parent ? parent.tileValue || ({}) : ({})
            readonly property color tint: t.tint === "teal" ? card.teal : CommercialStyle.accent
            implicitWidth: tileRow.implicitWidth + 20
            implicitHeight: Math.max(card.compact ? 30 : 48, tileRow.implicitHeight + 12)
            radius: 8
            color: Qt.rgba(tint.r, tint.g, tint.b, 0.10)
            border.width: 1
            border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
            RowLayout {
                id: tileRow
                anchors.centerIn: parent
                width: Math.min(implicitWidth, tileBox.width - 20)
                spacing: 8
                TessalyWorkspaceIcon {
                    name: "display"
                    size: 16
                    color: tileBox.tint
                }
                // Read in order, the two tiles tell which side the extended display is on.
                Text {
                    objectName: "screen.topology.tile.title"
                    Layout.fillWidth: true
                    text: tileBox.t.title || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    // Cut only where the window leaves the card less than it needs.
                    elide: Text.ElideRight
                    color: TessalyTokens.ink
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}

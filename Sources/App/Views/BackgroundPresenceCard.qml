import QtQuick
import Quandrel.Kit

// The look both background cards wear: a rounded surface with the accent rail at
// its top, a thin accent border and a soft shadow below.
Item {
    id: card

    default property alias content: inside.data
    // Off where nothing can blend the shadow over what lies beneath the card.
    property bool castsShadow: true

    // The shadow: the card's shape blurred 26 wide, 8 below it, in the shadow ink at 20 %.
    // Canvases, so that the software renderer draws it as well as the GPU does. The blur is
    // painted once, in nine pieces of a tile whose shape is wide enough for its edges not
    // to meet: the corners stay, the edges and the middle stretch, and a change of the
    // card's size paints nothing.
    Item {
        id: shadow
        objectName: "backgroundPresenceCard.shadow"
        readonly property real blur: 26
        readonly property real offsetY: 8
        // How far the blur reaches past the shape; a corner piece spans it on both sides of the edge.
        readonly property int reach: 2 * blur
        readonly property int corner: 2 * reach
        readonly property real cardRadius: 16
        readonly property color ink: Qt.rgba(TessalyTokens.shadowInk.r, TessalyTokens.shadowInk.g,
                                              TessalyTokens.shadowInk.b, 0.2)
        readonly property real stretchX: width - 2 * corner
        readonly property real stretchY: height - 2 * corner
        x: -reach
        y: -reach + offsetY
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        visible: card.castsShadow && stretchX >= 0 && stretchY >= 0

        // One piece: the part of the tile from (fromX, fromY), `across` by `down` points wide.
        component Piece: Canvas {
            id: piece
            property int fromX
            property int fromY
            property int across: 1
            property int down: 1
            property real scaleX: 1
            property real scaleY: 1
            readonly property color ink: shadow.ink
            width: across
            height: down
            transform: Scale { xScale: piece.scaleX; yScale: piece.scaleY }
            onInkChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                // The shape lies off the canvas; only its shadow falls on it.
                const away = 4 * shadow.corner
                ctx.shadowColor = piece.ink
                ctx.shadowBlur = shadow.blur
                ctx.shadowOffsetX = away
                ctx.shadowOffsetY = 0
                ctx.fillStyle = "black"
                ctx.beginPath()
                ctx.roundedRect(shadow.reach - piece.fromX - away, shadow.reach - piece.fromY,
                                2 * shadow.reach + 1, 2 * shadow.reach + 1, shadow.cardRadius, shadow.cardRadius)
                ctx.fill()
            }
        }
        Piece { across: shadow.corner; down: shadow.corner }
        Piece {
            x: shadow.corner
            fromX: shadow.corner
            down: shadow.corner
            scaleX: shadow.stretchX
        }
        Piece {
            x: shadow.width - shadow.corner
            fromX: shadow.corner + 1
            across: shadow.corner
            down: shadow.corner
        }
        Piece {
            y: shadow.corner
            fromY: shadow.corner
            across: shadow.corner
            scaleY: shadow.stretchY
        }
        Piece {
            x: shadow.corner
            y: shadow.corner
            fromX: shadow.corner
            fromY: shadow.corner
            scaleX: shadow.stretchX
            scaleY: shadow.stretchY
        }
        Piece {
            x: shadow.width - shadow.corner
            y: shadow.corner
            fromX: shadow.corner + 1
            fromY: shadow.corner
            across: shadow.corner
            scaleY: shadow.stretchY
        }
        Piece {
            y: shadow.height - shadow.corner
            fromY: shadow.corner + 1
            across: shadow.corner
            down: shadow.corner
        }
        Piece {
            x: shadow.corner
            y: shadow.height - shadow.corner
            fromX: shadow.corner
            fromY: shadow.corner + 1
            down: shadow.corner
            scaleX: shadow.stretchX
        }
        Piece {
            x: shadow.width - shadow.corner
            y: shadow.height - shadow.corner
            fromX: shadow.corner + 1
            fromY: shadow.corner + 1
            across: shadow.corner
            down: shadow.corner
        }
    }
    Rectangle {
        id: surface
        anchors.fill: parent
        radius: 16
        color: TessalyTokens.surface
        clip: true
        // The rail, its ends following the rounded corners: a rounded gradient cut to the rail's height.
        Item {
            width: parent.width
            height: TessalyTokens.cardFamily.railHeight
            clip: true
            Rectangle {
                width: parent.width
                height: 2 * surface.radius
                radius: surface.radius
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: TessalyTokens.accent }
                    GradientStop { position: 1; color: TessalyTokens.viewerAccent }
                }
            }
        }
    }
    Item {
        id: inside
        anchors.fill: parent
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "transparent"
        border.width: 1
        border.color: TessalyTokens.accentLine
        Accessible.ignored: true
    }
}

import QtQuick
import Quandrel.Kit

// The look both background cards wear: a rounded surface with the accent rail at
// its top, a thin accent border and a soft shadow below.
Item {
    id: card

    default property alias content: inside.data

    // The shadow: the card's shape blurred 26 wide, 8 below it, in the shadow ink at 20 %.
    // Painted on a canvas so that the software renderer draws it as well as the GPU does;
    // the canvas reaches past the card by what the blur and the offset need.
    Canvas {
        id: shadow
        objectName: "backgroundPresenceCard.shadow"
        readonly property real blur: 26
        readonly property real offsetY: 8
        readonly property real reach: 2 * blur
        readonly property color ink: Qt.rgba(TessalyTokens.shadowInk.r, TessalyTokens.shadowInk.g,
                                              TessalyTokens.shadowInk.b, 0.2)
        x: -reach
        y: -reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach + offsetY
        visible: card.width > 0 && card.height > 0
        onInkChanged: requestPaint()
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.shadowColor = shadow.ink
            ctx.shadowBlur = shadow.blur
            ctx.shadowOffsetX = 0
            ctx.shadowOffsetY = shadow.offsetY
            // The shape itself lies under the opaque surface; only its shadow shows.
            ctx.fillStyle = TessalyTokens.surface
            ctx.beginPath()
            ctx.roundedRect(shadow.reach, shadow.reach, card.width, card.height, 16, 16)
            ctx.fill()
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

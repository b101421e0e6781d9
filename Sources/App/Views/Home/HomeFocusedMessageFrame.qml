import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// The common frame of the main window's focused messages: fills the layer and hangs
// a card of `cardWidth` from its top edge, centred, 40 points clear of either side.
// Square top corners, 18-point bottom ones, the window background, a hairline in
// the separator colour at 55 %, a large soft shadow. The content is inset 24 and
// stretched to the card's width; the card's height follows it. Purely visual: no
// state, keys or accessibility of its own.
Item {
    id: frame

    property real cardWidth: 580
    readonly property real topInset: 0
    readonly property real sideInset: 40
    readonly property real contentPadding: 24
    readonly property real bottomRadius: 18
    default property alias content: contentSlot.data
    readonly property alias card: card
    readonly property alias contentItem: contentSlot

    Item {
        id: card
        objectName: "focusedMessageFrame.card"
        // Centred in the room the side insets leave; never wider than asked.
        width: frame.cardWidth
        x: frame.sideInset + (frame.width - 2 * frame.sideInset - width) / 2
        y: frame.topInset
        height: contentSlot.childrenRect.height + 2 * frame.contentPadding

        // The software renderer draws no effects: there the card goes without its shadow.
        readonly property bool effects: GraphicsInfo.api !== GraphicsInfo.Software
        Shape {
            id: cardShape
            anchors.fill: parent
            visible: !card.effects
            ShapePath {
                id: fillPath
                strokeWidth: -1
                fillColor: TessalyTokens.canvas
                startX: 0
                startY: 0
                PathLine { x: card.width; y: 0 }
                PathLine { x: card.width; y: card.height - frame.bottomRadius }
                PathArc {
                    x: card.width - frame.bottomRadius
                    y: card.height
                    radiusX: frame.bottomRadius
                    radiusY: frame.bottomRadius
                }
                PathLine { x: frame.bottomRadius; y: card.height }
                PathArc {
                    x: 0
                    y: card.height - frame.bottomRadius
                    radiusX: frame.bottomRadius
                    radiusY: frame.bottomRadius
                }
                PathLine { x: 0; y: 0 }
            }
        }
        DropShadow {
            objectName: "focusedMessageFrame.shadow"
            visible: card.effects
            anchors.fill: cardShape
            source: cardShape
            color: Qt.rgba(0, 0, 0, 0.20)
            radius: 38
            samples: 77
            horizontalOffset: 0
            verticalOffset: 22
            transparentBorder: true
        }
        Shape {
            objectName: "focusedMessageFrame.outline"
            anchors.fill: parent
            ShapePath {
                strokeWidth: 1
                strokeColor: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.55)
                fillColor: "transparent"
                capStyle: ShapePath.FlatCap
                joinStyle: ShapePath.MiterJoin
                startX: 0.5
                startY: 0
                PathLine { x: card.width - 0.5; y: 0 }
                PathLine { x: card.width - 0.5; y: card.height - frame.bottomRadius }
                PathArc {
                    x: card.width - frame.bottomRadius
                    y: card.height - 0.5
                    radiusX: frame.bottomRadius - 0.5
                    radiusY: frame.bottomRadius - 0.5
                }
                PathLine { x: frame.bottomRadius; y: card.height - 0.5 }
                PathArc {
                    x: 0.5
                    y: card.height - frame.bottomRadius
                    radiusX: frame.bottomRadius - 0.5
                    radiusY: frame.bottomRadius - 0.5
                }
                PathLine { x: 0.5; y: 0 }
            }
        }
        // Inside the 24-point inset nothing reaches the rounded corners, so the
        // card needs no clip of its own.
        Item {
            id: contentSlot
            objectName: "focusedMessageFrame.content"
            x: frame.contentPadding
            y: frame.contentPadding
            width: card.width - 2 * frame.contentPadding
            height: childrenRect.height
        }
    }
}

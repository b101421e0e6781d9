import QtQuick
import Quandrel.Kit

// The look both background cards wear: a rounded surface with the accent rail at
// its top, a thin accent border and a soft shadow below.
Item {
    id: card

    default property alias content: inside.data

    // The shadow, drawn as a few widening translucent outlines below the card.
    Repeater {
        model: 6
        delegate: Rectangle {
            required property int index
            x: -index * 2
            y: 8 - index * 2 + 2
            width: card.width + index * 4
            height: card.height + index * 4
            radius: 16 + index * 2
            color: "transparent"
            border.width: 2
            border.color: Qt.rgba(TessalyTokens.shadowInk.r, TessalyTokens.shadowInk.g, TessalyTokens.shadowInk.b,
                                  0.2 * (6 - index) / 21)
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

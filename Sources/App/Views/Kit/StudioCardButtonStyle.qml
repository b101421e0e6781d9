import QtQuick
import Quandrel.Kit

// The studio tile's background: the hero card or a tool tile, with the hover the
// card owns and the pressed state of its button.
Rectangle {
    id: tile

    property bool primary: false
    property bool hovered: false
    property bool pressed: false
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property var look: TessalyKit.studioCardLook(primary, hovered, pressed, enabled, reduceMotion)

    color: look.fill
    radius: look.cornerRadius
    border.width: look.borderWidth
    border.color: look.border
    opacity: look.opacity

    Behavior on color {
        enabled: tile.look.hoverDuration > 0 && !tile.pressed
        ColorAnimation {
            duration: tile.look.hoverDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: TessalyKit.easeOutCurve
        }
    }
    Behavior on border.color {
        enabled: tile.look.hoverDuration > 0
        ColorAnimation {
            duration: tile.look.hoverDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: TessalyKit.easeOutCurve
        }
    }
}

import QtQuick
import Quandrel.Kit

// Shows its content slightly faded until the first real frame is there, then eases
// it to full opacity (at once under Reduce Motion).
Item {
    id: reveal

    property bool active: false
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property var look: TessalyKit.firstFrameReveal(active, reduceMotion)

    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
    opacity: look.opacity

    Behavior on opacity {
        enabled: reveal.look.duration > 0
        NumberAnimation {
            duration: reveal.look.duration
            easing.type: Easing.Bezier
            easing.bezierCurve: TessalyKit.easeOutCurve
        }
    }
}

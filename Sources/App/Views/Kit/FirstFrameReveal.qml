import QtQuick
import Quandrel.Kit

// Shows its content slightly faded until the first real frame is there, then eases
// it to full opacity. Only a change of `active` moves; under Reduce Motion nothing
// moves and the content is fully opaque.
Item {
    id: reveal

    property bool active: false
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property alias ease: ease

    function settle(animated) {
        const look = TessalyKit.firstFrameReveal(active, reduceMotion)
        ease.stop()
        if (animated && look.duration > 0) {
            ease.to = look.opacity
            ease.duration = look.duration
            ease.start()
        } else {
            opacity = look.opacity
        }
    }

    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
    onActiveChanged: settle(true)
    onReduceMotionChanged: settle(false)
    Component.onCompleted: settle(false)

    NumberAnimation {
        id: ease
        target: reveal
        property: "opacity"
        easing.type: Easing.Bezier
        easing.bezierCurve: TessalyKit.easeOutCurve
    }
}

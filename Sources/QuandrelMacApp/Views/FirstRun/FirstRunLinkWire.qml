import QtQuick
import Quandrel.Kit

// The line between two nodes with its travelling dot: one repeating animation,
// left end to right end while fading, run by the scene graph alone. While motion
// is reduced the dot rests, opaque, in the middle. Coming on screen, a change of
// the reduce-motion setting or of the width starts it anew from the left end.
Item {
    id: wire

    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property var start: FirstRunKit.wireDot(width, reduceMotion, false)
    readonly property var end: FirstRunKit.wireDot(width, reduceMotion, true)
    readonly property bool travelling: travel.running
    readonly property alias dotX: dot.x
    readonly property alias dotOpacity: dot.opacity

    function stop() {
        travel.stop()
        dot.x = wire.start.x
        dot.opacity = wire.start.opacity
    }
    function restart() {
        stop()
        if (!wire.reduceMotion && wire.visible && wire.width > 0)
            travel.start()
    }

    height: 8
    Accessible.ignored: true
    onReduceMotionChanged: restart()
    onVisibleChanged: restart()
    onWidthChanged: restart()
    Component.onCompleted: restart()

    Rectangle {
        y: 3
        width: wire.width
        height: 2
        radius: 1
        color: MacStudioStyle.drawingLine
    }
    Rectangle {
        id: dot
        objectName: "firstRun.wire.dot"
        width: 8
        height: 8
        radius: 4
        color: MacStudioStyle.mint
    }
    ParallelAnimation {
        id: travel
        loops: Animation.Infinite
        NumberAnimation {
            target: dot
            property: "x"
            from: wire.start.x
            to: wire.end.x
            duration: FirstRunKit.wirePassMilliseconds
            easing.type: Easing.InOutQuad
        }
        NumberAnimation {
            target: dot
            property: "opacity"
            from: wire.start.opacity
            to: wire.end.opacity
            duration: FirstRunKit.wirePassMilliseconds
            easing.type: Easing.InOutQuad
        }
    }
}

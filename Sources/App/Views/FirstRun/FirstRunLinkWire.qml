import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The line between two nodes with its travelling dot: one repeating animation,
// left end to right end while fading, run by the scene graph alone. While motion
// is reduced the dot rests, opaque, in the middle. Coming on screen, a change of
// the reduce-motion setting or of the width starts it anew from the left end; it
// rests while its window is hidden or minimized.
Item {
    id: wire

    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property bool travelling: travel.running
    readonly property bool shown: Window.window !== null && Window.window.visible
                                  && Window.window.visibility !== Window.Minimized
                                  && Window.window.visibility !== Window.Hidden
    readonly property alias dotX: dot.x
    readonly property alias dotOpacity: dot.opacity

    // Without animation: the dot back where it rests (the left end, or the middle).
    function stop() {
        travel.stop()
        const rest = FirstRunKit.wireDot(wire.width, wire.reduceMotion, false)
        dot.x = rest.x
        dot.opacity = rest.opacity
    }
    function restart() {
        stop()
        if (wire.reduceMotion || !wire.visible || !wire.shown || wire.width <= 0)
            return
        const arrived = FirstRunKit.wireDot(wire.width, false, true)
        glide.from = dot.x
        glide.to = arrived.x
        fade.from = dot.opacity
        fade.to = arrived.opacity
        travel.start()
    }

    height: 8
    Accessible.ignored: true
    onReduceMotionChanged: restart()
    onVisibleChanged: restart()
    onShownChanged: restart()
    onWidthChanged: restart()
    Component.onCompleted: restart()

    Rectangle {
        y: 3
        width: wire.width
        height: 2
        radius: 1
        color: StudioStyle.drawingLine
    }
    Rectangle {
        id: dot
        objectName: "firstRun.wire.dot"
        width: 8
        height: 8
        radius: 4
        color: StudioStyle.mint
    }
    ParallelAnimation {
        id: travel
        loops: Animation.Infinite
        NumberAnimation {
            id: glide
            target: dot
            property: "x"
            duration: FirstRunKit.wirePassMilliseconds
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
        NumberAnimation {
            id: fade
            target: dot
            property: "opacity"
            duration: FirstRunKit.wirePassMilliseconds
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
        }
    }
}

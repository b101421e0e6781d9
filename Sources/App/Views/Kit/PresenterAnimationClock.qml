import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The time the QR page's animated elements are drawn at: seconds since
// 2001-01-01 00:00 UTC, read from the wall clock on every frame, so elements of a
// kind stay in phase wherever they are. It runs only while switched on and shown
// in an exposed window; paused, `t` keeps its last value and nothing is drawn.
Item {
    id: clock

    property bool switchedOn: false
    property real t: StudioKit.clockTime()
    readonly property bool shown: visible && Window.window !== null && Window.window.visible
                                  && Window.window.visibility !== Window.Minimized
                                  && Window.window.visibility !== Window.Hidden
    readonly property bool running: StudioKit.clockRunning(switchedOn, shown)
    readonly property int frames: frameAnimation.currentFrame

    FrameAnimation {
        id: frameAnimation
        running: clock.running
        onTriggered: clock.t = StudioKit.clockTime()
    }
}

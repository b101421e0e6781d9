import QtQuick
import QtQuick.Window
import Quandrel.Kit

// Laid over a control: a mint glow breathing inside a steady accent ring while
// `active`; a still glow at 0.5 with Reduce Motion; nothing when inactive. Takes
// no clicks. Only the glow's opacity moves, and only while its window is shown.
Item {
    id: pulse

    property bool active: false
    property bool reduceMotion: TessalyTokens.reduceMotion
    readonly property var look: StudioKit.pulse(active, reduceMotion)
    property real phase: 0
    readonly property real glowOpacity: glow.opacity
    readonly property bool shown: Window.window !== null && Window.window.visible
                                  && Window.window.visibility !== Window.Minimized
                                  && Window.window.visibility !== Window.Hidden

    anchors.fill: parent
    visible: look.showsOverlays
    Accessible.ignored: true

    Rectangle {
        id: glow
        objectName: "studioPulse.glow"
        anchors.fill: parent
        radius: 12
        color: StudioStyle.mint
        opacity: pulse.look.breathes ? pulse.look.glowOff + (pulse.look.glowOn - pulse.look.glowOff) * pulse.phase
                                     : pulse.look.glowOn
    }
    Rectangle {
        objectName: "studioPulse.ring"
        anchors.fill: parent
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: CommercialStyle.accent
    }
    SequentialAnimation {
        running: pulse.look.breathes && pulse.visible && pulse.shown
        loops: Animation.Infinite
        NumberAnimation {
            target: pulse
            property: "phase"
            from: 0
            to: 1
            duration: pulse.look.duration
            easing.type: Easing.Bezier
            easing.bezierCurve: StudioKit.easeInOutCurve
        }
        NumberAnimation {
            target: pulse
            property: "phase"
            to: 0
            duration: pulse.look.duration
            easing.type: Easing.Bezier
            easing.bezierCurve: StudioKit.easeInOutCurve
        }
        onRunningChanged: if (!running) pulse.phase = 0
    }
}

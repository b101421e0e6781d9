import QtQuick
import QtQuick.Shapes
import QtQuick.Window
import Quandrel.Kit

// The studio's pale canvas with a diagonal band of light drifting 70 points to
// either side, 14 s each way. Reduce Motion, increased contrast or `animate` off park
// it at the left end; increased contrast removes it. Only the band's offset moves:
// the band is drawn once into a texture, moved a few times a second (a soft band
// that slow shows no steps), and only while its window is shown and active. A
// renderer that draws in software repaints the whole window for every step: there
// the band stays still, as with Reduce Motion.
Item {
    id: backdrop

    property bool animate: true
    property bool reduceMotion: TessalyTokens.reduceMotion
    property bool increasedContrast: TessalyTokens.increasedContrast
    property bool continuousMotion: StudioKit.continuousMotion && GraphicsInfo.api !== GraphicsInfo.Software
    readonly property var rule: StudioKit.backdrop(animate, reduceMotion, increasedContrast)
    readonly property size gradientSize: StudioKit.backdropGradientSize(width, height)
    // Where the band is now (the gallery sets an end).
    property alias bandOffset: band.shift
    readonly property bool windowActive: Window.window !== null && Window.window.visible && Window.active
                                         && Window.window.visibility !== Window.Minimized
                                         && Window.window.visibility !== Window.Hidden
    readonly property bool drifting: rule.motionAllowed && continuousMotion && visible
    // Seconds into the drift; kept while the window is inactive, so it resumes in place.
    property real driftSeconds: 0

    clip: true
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        color: StudioStyle.canvas
    }
    Shape {
        id: band
        objectName: "studioBackdrop.band"
        property real shift: -backdrop.rule.offset
        visible: backdrop.rule.showsBand
        layer.enabled: true
        width: backdrop.gradientSize.width
        height: backdrop.gradientSize.height
        x: Math.round((backdrop.width - width) / 2 + shift)
        y: (backdrop.height - height) / 2
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: band.width
                y2: band.height
                GradientStop { position: 0; color: StudioKit.backdropStops[0].color }
                GradientStop { position: 0.24; color: StudioKit.backdropStops[1].color }
                GradientStop { position: 0.5; color: StudioKit.backdropStops[2].color }
                GradientStop { position: 0.76; color: StudioKit.backdropStops[3].color }
                GradientStop { position: 1; color: StudioKit.backdropStops[4].color }
            }
            PathLine { x: band.width; y: 0 }
            PathLine { x: band.width; y: band.height }
            PathLine { x: 0; y: band.height }
            PathLine { x: 0; y: 0 }
        }
    }
    Timer {
        id: drift
        property real last: 0
        interval: StudioKit.backdropStepMilliseconds
        repeat: true
        running: backdrop.drifting && backdrop.windowActive
        onRunningChanged: last = Date.now()
        onTriggered: {
            const now = Date.now()
            // A late tick (a busy machine) moves on by no more than two steps.
            backdrop.driftSeconds += Math.min(Math.max(now - last, 0), 2 * interval) / 1000
            last = now
            band.shift = StudioKit.backdropDriftOffset(backdrop.driftSeconds)
        }
    }
    // Stopped or hidden: back at the left end at once, and the drift starts there again.
    onDriftingChanged: {
        driftSeconds = 0
        band.shift = -rule.offset
    }
}

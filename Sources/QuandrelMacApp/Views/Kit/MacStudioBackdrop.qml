import QtQuick
import QtQuick.Shapes
import Quandrel.Kit

// The studio's pale canvas with a diagonal band of light drifting 70 points to
// either side, 14 s each way. Reduce Motion, increased contrast or `animate` off park
// it at the left end; increased contrast removes it. Only the band's offset moves.
Item {
    id: backdrop

    property bool animate: true
    property bool reduceMotion: TessalyTokens.reduceMotion
    property bool increasedContrast: TessalyTokens.increasedContrast
    readonly property var rule: MacStudioKit.backdrop(animate, reduceMotion, increasedContrast)
    readonly property size gradientSize: MacStudioKit.backdropGradientSize(width, height)
    // Where the band is now (the gallery sets an end).
    property alias bandOffset: band.shift
    readonly property bool drifting: drift.running

    clip: true
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        color: MacStudioStyle.canvas
    }
    Shape {
        id: band
        objectName: "studioBackdrop.band"
        property real shift: -backdrop.rule.offset
        visible: backdrop.rule.showsBand
        width: backdrop.gradientSize.width
        height: backdrop.gradientSize.height
        x: (backdrop.width - width) / 2 + shift
        y: (backdrop.height - height) / 2
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: band.width
                y2: band.height
                GradientStop { position: 0; color: MacStudioKit.backdropStops[0].color }
                GradientStop { position: 0.24; color: MacStudioKit.backdropStops[1].color }
                GradientStop { position: 0.5; color: MacStudioKit.backdropStops[2].color }
                GradientStop { position: 0.76; color: MacStudioKit.backdropStops[3].color }
                GradientStop { position: 1; color: MacStudioKit.backdropStops[4].color }
            }
            PathLine { x: band.width; y: 0 }
            PathLine { x: band.width; y: band.height }
            PathLine { x: 0; y: band.height }
            PathLine { x: 0; y: 0 }
        }
    }
    SequentialAnimation {
        id: drift
        running: backdrop.rule.motionAllowed && backdrop.visible
        loops: Animation.Infinite
        NumberAnimation {
            target: band
            property: "shift"
            to: backdrop.rule.offset
            duration: backdrop.rule.driftDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: MacStudioKit.easeInOutCurve
        }
        NumberAnimation {
            target: band
            property: "shift"
            to: -backdrop.rule.offset
            duration: backdrop.rule.driftDuration
            easing.type: Easing.Bezier
            easing.bezierCurve: MacStudioKit.easeInOutCurve
        }
        // Stopped (or hidden): back at the left end at once.
        onRunningChanged: if (!running) band.shift = -backdrop.rule.offset
    }
}

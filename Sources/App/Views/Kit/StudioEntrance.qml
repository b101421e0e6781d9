import QtQuick
import Quandrel.Kit

// Fades its one child in and lets it rise 32 points into place, staggered by its
// index in the row. The caller flips `hidden`.
Item {
    id: entrance

    property int index: 0
    property bool hidden: false
    default property Item content
    readonly property var look: StudioKit.entrance(index, hidden)
    readonly property real offsetY: slide.y

    implicitWidth: content ? content.implicitWidth : 0
    implicitHeight: content ? content.implicitHeight : 0
    onContentChanged: {
        if (content) {
            content.parent = entrance
            content.anchors.fill = entrance
        }
    }
    opacity: look.opacity
    transform: Translate {
        id: slide
        y: entrance.look.offsetY
        Behavior on y {
            SequentialAnimation {
                PauseAnimation { duration: entrance.look.delay }
                NumberAnimation {
                    duration: entrance.look.slideDuration
                    easing.type: Easing.Bezier
                    easing.bezierCurve: StudioKit.slideCurve
                }
            }
        }
    }
    Behavior on opacity {
        SequentialAnimation {
            PauseAnimation { duration: entrance.look.delay }
            NumberAnimation {
                duration: entrance.look.fadeDuration
                easing.type: Easing.Bezier
                easing.bezierCurve: TessalyKit.easeOutCurve
            }
        }
    }
}

import QtQuick
import Quandrel.Kit

// One focused layer of the home's stack, by kind. `value` is its layer while it is
// present (null otherwise): its stacking index and row order place it, and the
// Loader draws `sheet` (the kind's sheet component) while it shows or fades out.
// Focused sheets come in from the top edge with a fade and leave with a fade; the
// viewer scales down from 1.01; Reduce Motion fades only.
Item {
    id: slot

    required property string kind
    property var value: null
    property Component sheet: null
    property bool reduceMotion: false
    property real duration: 0.18
    readonly property bool present: value !== null && value !== undefined
    readonly property bool isViewer: kind === "clientFullscreenViewer"
    readonly property alias loader: loader
    property int stackIndex: 0

    objectName: "home.layer." + kind
    visible: opacity > 0
    opacity: present ? 1 : 0
    // Later rows draw above earlier ones of the same index.
    z: stackIndex
    onValueChanged: if (value)
        stackIndex = value.zIndex * 100 + value.order

    Behavior on opacity {
        enabled: !slot.isViewer || !slot.reduceMotion
        NumberAnimation {
            duration: slot.duration * 1000
            easing.type: Easing.OutCubic
        }
    }

    Loader {
        id: loader
        anchors.fill: parent
        active: slot.present || slot.opacity > 0
        // A layer fading out is only drawn: it takes no input.
        enabled: slot.present
        sourceComponent: slot.sheet
        // The move from the top edge plays on insertion only.
        transform: [
            Translate {
                id: shift
                y: 0
            },
            Scale {
                id: zoom
                origin.x: loader.width / 2
                origin.y: loader.height / 2
                xScale: 1
                yScale: 1
            }
        ]
        onLoaded: {
            if (slot.reduceMotion || slot.duration <= 0)
                return;
            if (slot.isViewer) {
                zoom.xScale = 1.01;
                zoom.yScale = 1.01;
                zoomIn.restart();
            } else {
                shift.y = -slot.height;
                moveIn.restart();
            }
        }
    }
    NumberAnimation {
        id: moveIn
        target: shift
        property: "y"
        to: 0
        duration: slot.duration * 1000
        easing.type: Easing.OutCubic
    }
    ParallelAnimation {
        id: zoomIn
        NumberAnimation { target: zoom; property: "xScale"; to: 1; duration: 180; easing.type: Easing.OutCubic }
        NumberAnimation { target: zoom; property: "yScale"; to: 1; duration: 180; easing.type: Easing.OutCubic }
    }
}

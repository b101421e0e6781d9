import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The casting window: the bezel with the picture and the drawn camera, and the
// "…" button in the strip under it. The window moves and resizes itself (C++);
// everything here follows the surface's look.
Window {
    id: window

    required property QtObject surface
    readonly property real dockHeight: 32

    objectName: "casting.window"
    title: surface.title
    flags: Qt.Window | Qt.FramelessWindowHint
    minimumWidth: 160
    minimumHeight: 160
    visible: false
    // Without a compositor nothing here can be see-through: the strip and the
    // corners outside the bezel take the viewer's canvas.
    color: TessalyTokens.viewerCanvas

    Rectangle {
        id: bezel
        objectName: "casting.bezel"
        x: 0
        y: 0
        width: window.width
        height: Math.max(0, window.height - window.dockHeight)
        color: Qt.rgba(13 / 255, 18 / 255, 22 / 255, 1)
        radius: window.surface.cornerRadius
        border.width: window.surface.borderWidth
        border.color: TessalyDesktop.increasedContrast ? "white" : Qt.rgba(0.38, 0.38, 0.38, 1)

        CastingVideoItem {
            id: video
            objectName: "casting.video"
            x: window.surface.insetLeading
            y: window.surface.insetTop
            width: Math.max(0, bezel.width - window.surface.insetLeading + window.surface.insetTrailing)
            height: Math.max(0, bezel.height - window.surface.insetTop + window.surface.insetBottom)
            Accessible.role: Accessible.Graphic
            Accessible.name: window.surface.frameName
            Accessible.description: window.surface.frameHelp
        }
        CastingCornerMask {
            x: video.x
            y: video.y
            width: video.width
            height: video.height
            radius: window.surface.pictureCornerRadius
            color: bezel.color
        }
        CastingHardwareItem {
            // 0 top, 1 trailing, 2 bottom, 3 leading
            readonly property int edge: window.surface.decorationEdge
            readonly property real rail: window.surface.rail
            objectName: "casting.hardware"
            visible: window.surface.decoration && window.surface.decorationShown
            x: edge === 1 ? bezel.width - rail : 0
            y: edge === 2 ? bezel.height - rail : 0
            width: edge === 1 || edge === 3 ? rail : bezel.width
            height: edge === 0 || edge === 2 ? rail : bezel.height
            notch: window.surface.notch
            tablet: window.surface.tablet
            angle: window.surface.decorationAngle
        }
    }

    Rectangle {
        id: more
        objectName: "casting.more"
        width: 52
        height: 28
        x: Math.round((window.width - width) / 2)
        y: window.height - 2 - height
        radius: 14
        color: Qt.rgba(0.1, 0.1, 0.1, 0.94)
        Accessible.role: Accessible.Button
        Accessible.name: window.surface.moreText
        Accessible.onPressAction: area.open()

        Text {
            anchors.centerIn: parent
            text: "\u2026"
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        MouseArea {
            id: area
            function open() {
                window.surface.showControls(more.mapToGlobal(more.width, more.height / 2))
            }
            anchors.fill: parent
            hoverEnabled: true
            onClicked: open()
        }
    }
}

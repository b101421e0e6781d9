import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Quandrel.Kit

// The main window's title band, the top 52 points of its content (the window
// manager's frame keeps the window buttons and the title). The brand sits at the
// leading side, the caller's controls at the trailing side, a divider below. A
// drag on the brand or the empty band moves the window; the trailing controls take
// their own clicks. Always light. Full screen hides band and divider.
Item {
    id: chrome

    default property alias trailing: trailingRow.data
    readonly property var metrics: StudioKit.titlebar
    readonly property alias overlay: overlay
    readonly property alias divider: divider

    function updateImmersive() {
        const window = Window.window
        if (window)
            StudioKit.setImmersiveTitlebar(window.visibility === Window.FullScreen, window)
    }

    TessalyTokens.appearance: TessalyTokens.Light
    implicitHeight: metrics.bandHeight
    height: metrics.bandHeight

    Component.onCompleted: updateImmersive()
    Connections {
        target: chrome.Window.window
        function onVisibilityChanged() { chrome.updateImmersive() }
    }

    Rectangle {
        id: overlay
        objectName: chrome.metrics.overlay
        anchors.fill: parent
        color: TessalyTokens.surface

        // Under the brand and the empty band: the window manager moves the window from
        // the press on, so the window follows the pointer's whole travel; a click already
        // released when its press is handled starts no move.
        MouseArea {
            objectName: "titlebar.mover"
            anchors.fill: parent
            // Not accepted: the window manager takes the pointer, so no grab may stay
            // behind to swallow the next click.
            onPressed: mouse => {
                StudioKit.startSystemMoveWhilePressed(chrome.Window.window)
                mouse.accepted = false
            }
        }

        Row {
            id: brand
            objectName: chrome.metrics.brand
            x: chrome.metrics.brandLeading
            y: chrome.metrics.brandTop
            width: chrome.metrics.brandWidth
            height: chrome.metrics.brandHeight
            spacing: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: chrome.metrics.productName

            Item {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                Rectangle {
                    id: iconShape
                    anchors.fill: parent
                    radius: 8
                    visible: false
                }
                DropShadow {
                    objectName: "titlebar.brandShadow"
                    anchors.fill: parent
                    source: iconShape
                    color: Qt.rgba(0, 0, 0, 0.14)
                    radius: 6
                    samples: 13
                    verticalOffset: 3
                    cached: true
                }
                AppIcon {
                    anchors.fill: parent
                }
            }
            Text {
                objectName: "titlebar.productName"
                anchors.verticalCenter: parent.verticalCenter
                text: chrome.metrics.productName
                textFormat: Text.PlainText
                color: TessalyTokens.ink
                font.family: TessalyKit.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                maximumLineCount: 1
                Accessible.ignored: true
            }
        }
        Item {
            id: trailingArea
            objectName: chrome.metrics.trailing
            anchors.right: parent.right
            anchors.rightMargin: chrome.metrics.trailingInset
            y: chrome.metrics.trailingTop
            width: chrome.metrics.trailingWidth
            height: chrome.metrics.trailingHeight
            Row {
                id: trailingRow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: chrome.metrics.trailingSpacing
            }
        }
    }
    Rectangle {
        id: divider
        objectName: chrome.metrics.divider
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, chrome.metrics.dividerOpacity)
    }
}

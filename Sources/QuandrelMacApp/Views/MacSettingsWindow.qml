import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The settings window: frameless, fixed 760 x 480, moved by dragging its
// background. The shell places it over the main window and moves it with it.
Window {
    id: window

    required property var content

    objectName: "settings"
    title: content ? content.title : "Settings"
    width: 760
    height: 480
    minimumWidth: 760
    maximumWidth: 760
    minimumHeight: 480
    maximumHeight: 480
    visible: false
    flags: Qt.Window | Qt.FramelessWindowHint
    color: TessalyTokens.canvas

    DragHandler {
        target: null
        onActiveChanged: if (active) window.startSystemMove()
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.content.close()
    }

    MacSettingsWindowContent {
        anchors.fill: parent
        title: window.title
        onCloseRequested: window.content.close()
    }
}

import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The settings window: frameless, fixed 760 x 480, moved by dragging its
// background. The shell places it over the main window, makes it the main
// window's transient and moves it with it.
// Like the main window it always draws in the light appearance.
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
    // A dialog, so that X11 window managers are told it belongs to the main window
    // (WM_TRANSIENT_FOR: kept above it, no task bar entry of its own); Qt sets the
    // hint only for dialog-like windows.
    flags: Qt.Dialog | Qt.FramelessWindowHint
    TessalyTokens.appearance: TessalyTokens.Light
    color: StudioStyle.canvas

    // Each time the window comes on screen the surface runs its show steps.
    onVisibleChanged: if (visible) window.content.shown()

    DragHandler {
        target: null
        onActiveChanged: if (active) window.startSystemMove()
    }

    // The content goes before the window at the end: nothing reads it once it is gone.
    Loader {
        anchors.fill: parent
        active: window.content !== null
        sourceComponent: SettingsWindowContent { view: window.content }
    }
}

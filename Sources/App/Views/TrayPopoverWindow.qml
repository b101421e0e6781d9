import QtQuick
import QtQuick.Window
import Quandrel.Kit

// The tray popover's window: frameless, beside the tray icon, closed by a click
// outside it (the port watches for that). A tool window rather than a popup, so
// that screen readers list it among the application's windows.
Window {
    id: window

    // A BackgroundViewBridge: `presentation` and `act(action)`.
    property QtObject bridge

    // The port places the window at least this tall (within the work area).
    readonly property real fittingHeight: content.implicitHeight

    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: 420
    height: 168
    color: TessalyTokens.canvas
    title: TessalyKit.appName

    // The port calls it once the window is shown and asked for the keyboard.
    function focusFirst() {
        return content.focusFirst()
    }

    TrayPopover {
        id: content
        anchors.fill: parent
        focus: true
        presentation: window.bridge ? window.bridge.presentation : ({})
        onAct: action => window.bridge.act(action)
        onChoosePurpose: direct => window.bridge.choosePurpose(direct)
    }
}

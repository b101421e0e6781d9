import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The host's screen buttons (Start sharing, Stop screen, …) with the progress of a
// change under way. `value` is the bridge's `hostWorkspace.share`.
Row {
    id: actions

    property var value: ({})
    property var view: null
    readonly property var v: value || ({})

    objectName: "screen.actions"
    spacing: 10
    Accessible.role: Accessible.Grouping
    BusyIndicator {
        visible: !!actions.v.progressText
        // Spins only where it can be seen.
        running: visible && Window.window !== null && Window.window.visible && Window.window.visibility !== Window.Minimized
        width: 20
        height: 20
        anchors.verticalCenter: parent.verticalCenter
    }
    Text {
        objectName: "screen.progress"
        visible: !!actions.v.progressText
        anchors.verticalCenter: parent.verticalCenter
        text: actions.v.progressText || ""
        textFormat: Text.PlainText
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
    }
    Repeater {
        model: actions.v.buttons || []
        TessalyButton {
            objectName: modelData.identifier
            role: modelData.role
            minimumHeight: 32
            enabled: !!modelData.enabled
            text: modelData.title
            onClicked: if (actions.view) actions.view.pressHostPage("screen", modelData.action)
        }
    }
    Text {
        objectName: "screen.window-return.note"
        visible: text.length > 0
        width: Math.min(implicitWidth, 420)
        anchors.verticalCenter: parent.verticalCenter
        text: actions.v.windowReturnNote || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: TessalyTokens.muted
        font.family: TessalyKit.fontFamily
        font.pixelSize: 12
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        Accessible.ignored: !visible
    }
}

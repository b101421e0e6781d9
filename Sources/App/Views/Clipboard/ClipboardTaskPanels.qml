import QtQuick
import Quandrel.Kit
import Quandrel.Views

// The clipboard task: send what is on this computer's clipboard (and cancel a send
// under way), or ask the other device for what is on its own. Both panels take
// the taller one's height.
Row {
    id: panels

    property var view: null
    property var value: ({})
    readonly property var v: value || ({})
    readonly property real panelHeight: Math.max(sendPanel.implicitHeight, getPanel.implicitHeight)

    objectName: "workspace.clipboard.panels"
    // The studio surfaces keep one palette; their texts follow it in either appearance.
    TessalyTokens.appearance: TessalyTokens.Light
    width: parent ? parent.width : 720
    spacing: 12

    function press(action) {
        if (panels.view)
            panels.view.pressTask(action)
    }

    StudioActionPanel {
        id: sendPanel
        objectName: "workspace.clipboard.send"
        width: (panels.width - panels.spacing) / 2
        height: panels.panelHeight

        Column {
            width: parent.width
            spacing: 10
            StudioPanelHeader {
                width: parent.width
                heading: panels.v.sendHeading || ""
                detail: panels.v.sendDetail
                TessalyWorkspaceIcon {
                    anchors.centerIn: parent
                    name: "clipboard"
                    size: 18
                    color: StudioStyle.mint
                }
            }
            Text {
                objectName: "workspace.clipboard.kind"
                visible: panels.v.kindText !== undefined && panels.v.kindText !== null
                width: parent.width
                text: visible ? panels.v.kindText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: TessalyTokens.accentDeep
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        actions: [
            TaskPanelButton {
                model: panels.v.send
                // Disabled with nothing to send: the line above says so (while a send is
                // under way, Cancel stands beside it).
                disabledReason: panels.v.cancel ? "" : (panels.v.kindText || "")
                onActivated: action => panels.press(action)
            },
            TaskPanelButton {
                visible: !!panels.v.cancel
                model: panels.v.cancel || ({})
                onActivated: action => panels.press(action)
            }
        ]
    }

    StudioActionPanel {
        id: getPanel
        objectName: "workspace.clipboard.pull"
        width: (panels.width - panels.spacing) / 2
        height: panels.panelHeight

        Column {
            width: parent.width
            spacing: 10
            StudioPanelHeader {
                width: parent.width
                heading: panels.v.getHeading || ""
                detail: panels.v.getDetail
                StudioDrawing {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    drawing: "icon"
                    glyph: "share"
                    lineWidth: 1.75
                    color: StudioStyle.mint
                    Accessible.ignored: true
                }
            }
            Text {
                objectName: "workspace.clipboard.get.unavailable"
                visible: panels.v.getUnavailable !== undefined && panels.v.getUnavailable !== null
                width: parent.width
                text: visible ? panels.v.getUnavailable : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: TessalyTokens.accentDeep
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        actions: [
            TaskPanelButton {
                model: panels.v.get
                onActivated: action => panels.press(action)
            }
        ]
    }
}

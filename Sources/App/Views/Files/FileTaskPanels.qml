import QtQuick
import Quandrel.Kit
import Quandrel.Views

// The file task: send files (the limit and the last transfer's result) and receive
// them (the folder, the safety line and what the last transfer brought). Both
// panels take the taller one's height.
Row {
    id: panels

    property var view: null
    property var value: ({})
    readonly property var v: value || ({})
    readonly property var result: v.result || null
    readonly property var receiveResult: v.receiveResult || null
    readonly property real panelHeight: Math.max(sendPanel.implicitHeight, receivePanel.implicitHeight)

    objectName: "workspace.files.panels"
    // The studio surfaces keep one palette; their texts follow it in either appearance.
    TessalyTokens.appearance: TessalyTokens.Light
    width: parent ? parent.width : 720
    spacing: 12

    // How a transfer ended: its title, and for a problem what became of it.
    component FileResultLine: Column {
        property var line: null

        visible: line !== null
        spacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: line ? (line.problem ? line.title + ". " + line.detail : line.title) : ""
        Text {
            width: parent.width
            text: parent.line ? parent.line.title : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: parent.line && parent.line.problem ? CommercialStyle.attention : TessalyTokens.accentDeep
        }
        Text {
            visible: !!(parent.line && parent.line.problem)
            width: parent.width
            text: visible ? parent.line.detail : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 12
            color: TessalyTokens.muted
        }
    }

    function press(action) {
        if (panels.view)
            panels.view.pressTask(action)
    }

    StudioActionPanel {
        id: sendPanel
        objectName: "workspace.files.send"
        width: (panels.width - panels.spacing) / 2
        height: panels.panelHeight

        Column {
            width: parent.width
            spacing: 10
            StudioPanelHeader {
                width: parent.width
                heading: panels.v.sendHeading || ""
                detail: panels.v.sendDetail
                StudioDrawing {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    drawing: "icon"
                    glyph: "files"
                    lineWidth: 1.75
                    color: StudioStyle.mint
                    Accessible.ignored: true
                }
            }
            Text {
                objectName: "workspace.files.limit"
                width: parent.width
                text: panels.v.limitLine || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 12
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            FileResultLine {
                objectName: "workspace.files.result"
                width: parent.width
                line: panels.result
            }
        }

        actions: [
            TaskPanelButton {
                visible: !!panels.v.choose
                model: panels.v.choose || ({})
                onActivated: action => panels.press(action)
            }
        ]
    }

    StudioActionPanel {
        id: receivePanel
        objectName: "workspace.files.receive"
        width: (panels.width - panels.spacing) / 2
        height: panels.panelHeight

        Column {
            width: parent.width
            spacing: 8
            StudioPanelHeader {
                width: parent.width
                heading: panels.v.receiveHeading || ""
                detail: panels.v.receiveFolder
                TessalyWorkspaceIcon {
                    anchors.centerIn: parent
                    name: "folder"
                    size: 18
                    color: StudioStyle.mint
                }
            }
            FileResultLine {
                objectName: "workspace.files.receive.result"
                width: parent.width
                line: panels.receiveResult
            }
            Text {
                objectName: "workspace.files.safety"
                visible: text.length > 0
                width: parent.width
                text: panels.v.safety || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 12
                color: TessalyTokens.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: text.length === 0
            }
            Column {
                objectName: "workspace.files.received"
                visible: panels.v.receivedSummary !== undefined && panels.v.receivedSummary !== null
                width: parent.width
                spacing: 2
                Text {
                    objectName: "workspace.files.received.summary"
                    width: parent.width
                    text: parent.visible ? panels.v.receivedSummary : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 12
                    color: TessalyTokens.accentDeep
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                TextEdit {
                    objectName: "workspace.files.received.names"
                    width: parent.width
                    text: parent.visible ? (panels.v.receivedNames || "") : ""
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.Wrap
                    readOnly: true
                    selectByMouse: true
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    color: TessalyTokens.ink
                    selectionColor: TessalyTokens.accentSoft
                    selectedTextColor: TessalyTokens.ink
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        actions: [
            TaskPanelButton {
                model: panels.v.receiveAction
                onActivated: action => panels.press(action)
            }
        ]
    }
}

import QtQuick
import QtQuick.Controls
import Quandrel.Kit

// The current file operation and its actions: the refused selection's warning,
// title and detail, the received files, the progress bar and one action row.
// `controls` is the bridge's map; file names arrive in display form.
Column {
    id: controls

    property var controls: ({})
    readonly property var received: controls.received || null

    signal activated(string action)

    width: parent ? parent.width : 480
    spacing: 10

    Rectangle {
        objectName: "workspace.files.selection.warning"
        visible: controls.controls.selectionWarning !== undefined && controls.controls.selectionWarning !== null
        width: controls.width
        height: warning.implicitHeight + 24
        radius: 8
        color: Qt.rgba(1.0, 0.58, 0.0, 0.08)
        Accessible.role: Accessible.StaticText
        Accessible.name: (controls.controls.warningTitle || "") + ". " + (controls.controls.selectionWarning || "")
        Column {
            id: warning
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12
            Row {
                spacing: 6
                MacSymbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 14
                    color: "#ff9500"
                }
                Text {
                    text: controls.controls.warningTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                }
            }
            Text {
                width: parent.width
                text: controls.controls.selectionWarning || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                color: TessalyTokens.ink
            }
        }
    }
    Text {
        objectName: "workspace.files.title"
        width: controls.width
        text: controls.controls.title || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: TessalyTokens.ink
    }
    Text {
        objectName: "workspace.files.detail"
        width: controls.width
        text: controls.controls.detail || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.family: TessalyKit.fontFamily
        font.pixelSize: 11
        color: TessalyTokens.muted
    }
    Column {
        objectName: "workspace.files.received"
        visible: controls.received !== null
        width: controls.width
        spacing: 8
        Text {
            width: parent.width
            text: controls.received ? controls.received.summary : ""
            textFormat: Text.PlainText
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            color: TessalyTokens.ink
        }
        Repeater {
            model: controls.received ? controls.received.fileNames : []
            delegate: TextEdit {
                required property string modelData
                width: controls.width
                text: modelData
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                color: TessalyTokens.ink
            }
        }
        TextEdit {
            width: parent.width
            text: controls.received ? controls.received.savedLocation : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 11
            color: TessalyTokens.muted
        }
        SheetButton {
            model: ({ action: "filesReveal", title: controls.received ? controls.received.revealTitle : "",
                      style: "bordered", identifier: "workspace.files.reveal" })
            onActivated: action => controls.activated(action)
        }
    }
    ProgressBar {
        objectName: "workspace.files.progress"
        visible: controls.controls.progress !== undefined && controls.controls.progress !== null
        width: controls.width
        from: 0
        to: 100
        value: controls.controls.progress || 0
    }
    Flow {
        objectName: "workspace.files.actions"
        width: controls.width
        spacing: 12
        Repeater {
            model: controls.controls.actions || []
            delegate: SheetButton {
                required property var modelData
                model: modelData
                onActivated: action => controls.activated(action)
            }
        }
    }
}

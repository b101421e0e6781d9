import QtQuick
import QtQuick.Controls
import Quandrel.Kit
import Quandrel.Views

// The current file operation and its actions: the refused selection's warning,
// title and detail, the received files, the progress bar and one action row.
// `controls` is the bridge's map; file names arrive in display form.
Column {
    id: fileControls

    property var controls: ({})
    readonly property var received: fileControls.controls && fileControls.controls.received ? fileControls.controls.received : null

    signal activated(string action)

    width: parent ? parent.width : 480
    spacing: 10

    Rectangle {
        objectName: "workspace.files.selection.warning"
        visible: fileControls.controls.selectionWarning !== undefined && fileControls.controls.selectionWarning !== null
        width: fileControls.width
        height: warning.implicitHeight + 24
        radius: 8
        color: Qt.rgba(1.0, 0.58, 0.0, 0.08)
        Accessible.role: Accessible.StaticText
        Accessible.name: (fileControls.controls.warningTitle || "") + ". " + (fileControls.controls.selectionWarning || "")
        Column {
            id: warning
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 12
            Row {
                spacing: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 14
                    color: "#ff9500"
                }
                Text {
                    text: fileControls.controls.warningTitle || ""
                    textFormat: Text.PlainText
                    font.family: TessalyKit.fontFamily
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: TessalyTokens.ink
                }
            }
            Text {
                width: parent.width
                text: fileControls.controls.selectionWarning || ""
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
        width: fileControls.width
        text: fileControls.controls.title || ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: TessalyTokens.ink
    }
    Text {
        objectName: "workspace.files.detail"
        width: fileControls.width
        text: fileControls.controls.detail || ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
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
        visible: fileControls.received !== null
        width: fileControls.width
        spacing: 8
        Text {
            width: parent.width
            text: fileControls.received ? fileControls.received.summary : ""
            textFormat: Text.PlainText
            font.family: TessalyKit.fontFamily
            font.pixelSize: 13
            color: TessalyTokens.ink
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: text.length === 0
        }
        Repeater {
            model: fileControls.received ? fileControls.received.fileNames : []
            delegate: TextEdit {
                required property string modelData
                width: fileControls.width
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
            text: fileControls.received ? fileControls.received.savedLocation : ""
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.family: TessalyKit.fontFamily
            font.pixelSize: 11
            color: TessalyTokens.muted
        }
        SheetButton {
            model: ({ action: "filesReveal", title: fileControls.received ? fileControls.received.revealTitle : "",
                      style: "bordered", identifier: "workspace.files.reveal" })
            onActivated: action => fileControls.activated(action)
        }
    }
    // Drawn from the tokens, not by the desktop's style: the same bar in every appearance,
    // in the window and in the gallery.
    Rectangle {
        id: progress
        objectName: "workspace.files.progress"
        readonly property real value: Math.max(0, Math.min(100, fileControls.controls.progress || 0))
        visible: fileControls.controls.progress !== undefined && fileControls.controls.progress !== null
        width: fileControls.width
        height: 6
        radius: 3
        color: Qt.rgba(TessalyTokens.line.r, TessalyTokens.line.g, TessalyTokens.line.b, 0.9)
        Accessible.role: Accessible.ProgressBar
        Accessible.name: Math.round(value) + "%"
        Rectangle {
            objectName: "workspace.files.progress.fill"
            width: parent.width * progress.value / 100
            height: parent.height
            radius: parent.radius
            color: TessalyTokens.accent
        }
    }
    Flow {
        objectName: "workspace.files.actions"
        width: fileControls.width
        spacing: 12
        Repeater {
            model: fileControls.controls.actions || []
            delegate: SheetButton {
                required property var modelData
                model: modelData
                widthLimit: fileControls.width
                onActivated: action => fileControls.activated(action)
            }
        }
    }
}

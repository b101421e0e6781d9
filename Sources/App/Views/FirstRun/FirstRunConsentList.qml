import QtQuick
import Quandrel.Kit

// One list of the consent page: its upper-case title, then one bulleted row per entry.
Column {
    id: list

    property var values: ({})

    objectName: values.identifier || ""
    spacing: 4
    Accessible.role: Accessible.List
    Accessible.name: values.title || ""

    Text {
        width: list.width
        bottomPadding: 2
        text: list.values.title || ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: TessalyKit.fontFamily
        font.pixelSize: 11
        font.weight: Font.Bold
        font.letterSpacing: 0.6
        color: StudioStyle.toolInk
    }
    Repeater {
        model: list.values.entries || []
        delegate: Row {
            required property string modelData
            objectName: modelData
            width: list.width
            spacing: 6
            Accessible.role: Accessible.ListItem
            Accessible.name: modelData
            Text {
                id: bullet
                text: "\u2022"
                textFormat: Text.PlainText
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                color: StudioStyle.toolInk
                Accessible.ignored: true
            }
            Text {
                width: parent.width - bullet.width - parent.spacing
                text: parent.modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: TessalyKit.fontFamily
                font.pixelSize: 13
                color: TessalyTokens.ink
                Accessible.ignored: true
            }
        }
    }
}

import QtQuick
import Quandrel.Kit

// A table of label and value rows in a soft framed box, divided by lines.
// `facts`: a list of { label, value }.
Rectangle {
    id: box

    property var facts: []

    implicitWidth: 320
    implicitHeight: rows.implicitHeight
    color: TessalyTokens.soft
    radius: 12
    border.width: 1
    border.color: TessalyTokens.line

    Column {
        id: rows
        x: 14
        width: box.width - 28

        Repeater {
            model: box.facts
            delegate: Column {
                id: row
                required property var modelData
                required property int index
                width: rows.width

                Rectangle {
                    objectName: "cardFacts.divider"
                    visible: TessalyKit.factDividerAbove(row.index)
                    width: parent.width
                    height: 1
                    color: TessalyTokens.line
                }
                Item {
                    width: parent.width
                    height: Math.max(labelText.height, valueText.height) + 16

                    Text {
                        id: labelText
                        y: 8
                        width: 60
                        text: row.modelData.label
                        textFormat: Text.PlainText
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                    Text {
                        id: valueText
                        x: 76
                        // Both on the first baseline.
                        y: 8 + labelText.baselineOffset - baselineOffset
                        width: parent.width - x
                        text: row.modelData.value
                        textFormat: Text.PlainText
                        color: TessalyTokens.ink
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }
}

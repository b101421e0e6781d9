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

                    FontMetrics {
                        id: labelMetrics
                        font: labelText.font
                    }
                    Text {
                        id: labelText
                        objectName: "cardFacts.label"
                        // 60 wide, or as wide as the label's longest word (up to a third of
                        // the row), so no word is cut; longer labels wrap between words.
                        function widestWord() {
                            let widest = 0
                            for (const word of String(row.modelData.label || "").split(/\s+/))
                                widest = Math.max(widest, Math.ceil(labelMetrics.advanceWidth(word)))
                            return widest
                        }
                        y: 8
                        width: Math.max(60, Math.min(widestWord(), Math.floor(parent.width / 3)))
                        text: row.modelData.label
                        textFormat: Text.PlainText
                        color: TessalyTokens.muted
                        font.family: TessalyKit.fontFamily
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: 3
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                    Text {
                        id: valueText
                        objectName: "cardFacts.value"
                        x: labelText.width + 16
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
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.ignored: text.length === 0
                    }
                }
            }
        }
    }
}
